#include "simulateddevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace DeviceCommands;

// The documents as their readers take them: every command a document gives to be run stands in a block
// tagged `sh` with a line before it that says how it is checked, and each one that can run here is run as
// the document says, at the top of a copy of the checkout or on the simulated board, and must end with the
// status the line gives. The links between the documents lead somewhere, and every code the preview gives
// has its row in the release engineer's guide.
class tst_Documents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCommandIsMarked();
    void runsInTheCheckout_data();
    void runsInTheCheckout();
    void runsOnTheSimulatedBoard_data();
    void runsOnTheSimulatedBoard();
    void othersAreCheckedByCi();
    void linksLeadToFiles();
    void everyFindingCodeIsExplained();

private:
    void addExampleRows(const QString &where);
    // Waits for the started example and checks that it ended and printed as its document says.
    void verifyRunAsDocumented(QProcess &process);

    // The board whose copy each example on the simulated board gets: the tool, its state files and the
    // journal of an update whose Apt_Get section failed in three starts.
    QTemporaryDir m_board;
};

namespace {

const QString kSourceDir = QStringLiteral(SOURCE_DIR);
const QString kInTheCheckout = QStringLiteral("in the checkout");
const QString kOnTheBoard = QStringLiteral("on the simulated board");
const QString kCheckedByCi = QStringLiteral("checked by CI");
const QString kNotRun = QStringLiteral("not run");
// An example runs in seconds; the bound only ends one that hangs, on however busy a machine.
constexpr int kExampleLimitMs = 10 * 60 * 1000;

struct Example
{
    QString document; // relative to the source tree
    int line = 0;     // of its block's first command
    QString where;    // one of the four kinds above
    int exitCode = 0;
    QString prints;
    QString command;

    QString name() const { return QStringLiteral("%1:%2").arg(document).arg(line); }
};

// The examples that need what no test here can give, and the stage of CI (or the test) that runs each
// instead: where it is and what in there shows it.
struct CheckedElsewhere
{
    const char *command;
    const char *why;
    QList<QPair<const char *, const char *>> evidence; // file of the source tree, text it holds
};

const QList<CheckedElsewhere> &checkedElsewhere()
{
    static const QList<CheckedElsewhere> examples{
        {"bash scripts/test.sh",
         "the test command itself, which runs this test; CI runs it first",
         {{".ci/run", "bash scripts/test.sh"}}},
        {"cmake -S . -B build -G Ninja && cmake --build build",
         "it builds the tree this test belongs to; the test command configures and builds it so, with "
         "a build type",
         {{"scripts/test.sh", "cmake -S \"$root\" -B \"$build\" -G Ninja"},
          {"scripts/test.sh", "cmake --build \"$build\""}}},
        {"bash scripts/setup-board-build.sh\ncmake --preset board && cmake --build build-board",
         "it installs the cross compiler and the arm64 Qt; the board build's stage of CI runs both",
         {{"scripts/test-board-build.sh", "scripts/setup-board-build.sh"},
          {"scripts/test-board-build.sh", "cmake --preset board"},
          {"scripts/test-board-build.sh", "cmake --build \"$build\""}}},
        {"bash scripts/test-board-build.sh\nbash scripts/test-board-vm.sh",
         "the board build with its emulated tests and the emulated board: they install packages, and take "
         "most of CI's time",
         {{".ci/run", "bash scripts/test-board-build.sh"}, {".ci/run", "bash scripts/test-board-vm.sh"}}},
        {"bash scripts/board/setup-host.sh\nbash scripts/board/build-rootfs.sh\n"
         "bash tests/board/run-board-tests.sh build-board/src/update_check",
         "host packages installed as root, and the board build booted on the emulated board",
         {{"scripts/test-board-vm.sh", "scripts/board/setup-host.sh"},
          {"tests/board/run-board-tests.sh", "build-rootfs.sh"},
          {"scripts/test-board-vm.sh", "tests/board/run-board-tests.sh\" \"$build/src/update_check\""}}},
        {"journalctl -t update_check\njournalctl -t update_check UPDATE_CHECK_EVENT=failure",
         "the board's own journald; a scenario of the board tests lists the update's entries and its "
         "failures",
         {{"tests/board/run-board-tests.sh", "journalctl -t update_check -o json"},
          {"tests/board/run-board-tests.sh", "journalctl -t update_check UPDATE_CHECK_EVENT=failure"}}},
        {"DESTDIR=\"$PWD/board-image\" cmake --install build-board\n"
         "DESTDIR=\"$PWD/board-image\" cmake --install build-board --component sample-payload",
         "the board build; its install_layout test installs it so, with and without the sample payload",
         {{"tests/install/CheckInstallLayout.cmake", "--install ${BUILD_DIR} --prefix ${PREFIX}"},
          {"tests/install/CheckInstallLayout.cmake", "--component sample-payload"}}},
        {"bash scripts/benchmark.sh\nbash scripts/benchmark-preview.sh",
         "minutes of measurements, which mean something only on a machine at rest; the test command runs "
         "them after the tests",
         {{"scripts/test.sh", "scripts/benchmark.sh"}, {"scripts/test.sh", "scripts/benchmark-preview.sh"}}},
        {"/usr/lib/qt6/bin/lupdate -no-obsolete -locations none src -ts i18n/*.ts",
         "run here it would rewrite the checkout's translations; tst_translations runs lupdate so over the "
         "sources, into a file of its own",
         {{"tests/tst_translations.cpp", "QStringLiteral(\"-no-obsolete\"), QStringLiteral(\"-locations\"),"},
          {"tests/CMakeLists.txt", "lupdate PATHS /usr/lib/qt6/bin"}}},
    };
    return examples;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every Markdown file of the source tree, outside hidden folders and build trees.
QStringList documentsIn(const QString &folder)
{
    QStringList documents;
    const QDir dir(folder);
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.isDir() && !entry.isSymLink()) {
            if (!QFileInfo::exists(entry.filePath() + QStringLiteral("/CMakeCache.txt")))
                documents << documentsIn(entry.filePath());
        } else if (entry.isFile() && entry.suffix() == QLatin1String("md")) {
            documents << entry.filePath();
        }
    }
    return documents;
}

QStringList documents()
{
    QStringList relative;
    for (const QString &path : documentsIn(kSourceDir))
        relative << QDir(kSourceDir).relativeFilePath(path);
    return relative;
}

const QRegularExpression &markerPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"re(^<!-- example: (?:(in the checkout|on the simulated board), exits (\d+)(?:, prints "((?:[^"\\]|\\.)*)")?)re"
        R"re(|(checked by CI)|(not run): (.+)) -->$)re"));
    return pattern;
}

QString unescaped(QString text)
{
    return text.replace(QLatin1String("\\\""), QLatin1String("\""))
        .replace(QLatin1String("\\\\"), QLatin1String("\\"));
}

struct Reading
{
    QList<Example> examples;
    QStringList problems;
};

// The fenced blocks of one document: each has a tag, each `sh` block its example line right before it, and
// every example line a block of commands right after it. An indented block of code would hide a command
// from all of this, so there is none.
void read(const QString &document, Reading &reading)
{
    const QStringList lines = readText(kSourceDir + QLatin1Char('/') + document).split(QLatin1Char('\n'));
    const auto problem = [&](int index, const QString &what) {
        reading.problems << QStringLiteral("%1:%2: %3").arg(document).arg(index + 1).arg(what);
    };
    static const QRegularExpression listItem(QStringLiteral(R"(^\s*(-|\d+\.) )"));
    int markerLine = -1;
    QRegularExpressionMatch marker;
    QString previous; // the last line that is not blank
    bool lastWasBlank = true;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.trimmed().isEmpty()) {
            lastWasBlank = true;
            continue;
        }
        const bool opensBlock = line.startsWith(QLatin1String("```"));
        if (markerLine >= 0 && !opensBlock)
            problem(markerLine, QStringLiteral("an example's line with no block of commands after it"));
        if (opensBlock) {
            const QString tag = line.mid(3).trimmed();
            if (tag.isEmpty())
                problem(i, QStringLiteral("a fenced block without a tag (sh for commands, text for output)"));
            const int opening = i;
            QStringList body;
            for (++i; i < lines.size() && !lines.at(i).startsWith(QLatin1String("```")); ++i)
                body << lines.at(i);
            if (i == lines.size())
                problem(opening, QStringLiteral("a fenced block that never ends"));
            if (tag == QLatin1String("sh") && markerLine < 0)
                problem(opening, QStringLiteral("a block of commands without its example line before it"));
            if (tag != QLatin1String("sh") && markerLine >= 0)
                problem(markerLine, QStringLiteral("an example's line before a block tagged ") + tag);
            if (tag == QLatin1String("sh") && markerLine >= 0) {
                Example example;
                example.document = document;
                example.line = opening + 2;
                example.command = body.join(QLatin1Char('\n')).trimmed();
                if (!marker.captured(1).isEmpty()) {
                    example.where = marker.captured(1);
                    example.exitCode = marker.captured(2).toInt();
                    example.prints = unescaped(marker.captured(3));
                } else {
                    example.where = marker.captured(4).isEmpty() ? kNotRun : kCheckedByCi;
                }
                reading.examples << example;
            }
            markerLine = -1;
        } else if (line.startsWith(QLatin1String("<!-- example:"))) {
            marker = markerPattern().match(line);
            if (marker.hasMatch())
                markerLine = i;
            else
                problem(i, QStringLiteral("an example's line that says no way of checking it: ") + line);
        } else if (lastWasBlank &&
                   (line.startsWith(QLatin1String("    ")) || line.startsWith(QLatin1Char('\t'))) &&
                   !listItem.match(previous).hasMatch()) {
            problem(i, QStringLiteral("an indented block; a fenced block with a tag says what it holds"));
        }
        previous = line;
        lastWasBlank = false;
    }
    if (markerLine >= 0)
        problem(markerLine, QStringLiteral("an example's line with no block of commands after it"));
}

const Reading &reading()
{
    static const Reading all = [] {
        Reading reading;
        for (const QString &document : documents())
            read(document, reading);
        return reading;
    }();
    return all;
}

QList<Example> examplesTo(const QString &where)
{
    QList<Example> found;
    for (const Example &example : reading().examples) {
        if (example.where == where)
            found << example;
    }
    return found;
}

bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (!QFile::copy(entry.filePath(), to + QLatin1Char('/') + entry.fileName()))
            return false;
    }
    return true;
}

// A checkout of its own for an example: the source tree's entries linked in, `build` the build this test
// belongs to, and a home and a temporary folder that go with it.
bool makeCheckout(const QString &folder)
{
    for (const QFileInfo &entry :
         QDir(kSourceDir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.fileName() == QLatin1String("build") || entry.fileName() == QLatin1String(".git"))
            continue;
        if (!QFile::link(entry.filePath(), folder + QLatin1Char('/') + entry.fileName()))
            return false;
    }
    return QFile::link(QStringLiteral(BINARY_DIR), folder + QStringLiteral("/build")) &&
           QDir().mkpath(folder + QStringLiteral("/home")) && QDir().mkpath(folder + QStringLiteral("/tmp"));
}

// The built tool is started only on the simulated board; an example in the checkout that names it would
// start it on this machine.
bool startsTheToolBare(const QString &command)
{
    return command.contains(QLatin1String("src/update_check")) ||
           command.contains(QLatin1String("libexec/update_check/update_check"));
}

QStringList bashRunning(const QString &command)
{
    return {QStringLiteral("-e"), QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"),
            command};
}

} // namespace

void tst_Documents::initTestCase()
{
    QVERIFY2(reading().examples.size() > 10, qPrintable(QString::number(reading().examples.size())));
    QVERIFY(!examplesTo(kInTheCheckout).isEmpty());
    QVERIFY(!examplesTo(kOnTheBoard).isEmpty());

    SimulatedDevice device;
    QVERIFY(device.isValid());
    QJsonObject config;
    for (const QString name : {"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"})
        config.insert(
            name, QJsonObject{{"NeedUpdate", name == QLatin1String("Apt_Get")}, {"BeforeVersion", "1.1.6"}});
    device.writeConfig(config);
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    device.setSudoRules({rule(aptInstall("avahi-daemon"),
                              {{"exit", 100}, {"stderr", "E: Unable to locate package avahi-daemon\n"}}),
                         rebootEndsTool()});
    for (int start = 1; start <= 3; ++start) {
        const SimulatedDevice::Run run = device.run({"-r", "1"});
        QVERIFY2(run.finished, qPrintable(run.debugOutput));
    }
    QCOMPARE(device.readResultFile().value("FailedSections"), QJsonValue(QJsonArray{"Apt_Get"}));

    QVERIFY(m_board.isValid());
    const QString pellavo = SandboxRun::pellavoDir(m_board.path());
    QVERIFY(copyFolder(device.pellavoDir(), pellavo));
    QVERIFY(QFile::copy(device.configPath(), pellavo + QStringLiteral("/OTA_UpdateConfig.json")));
    QVERIFY(QFile::copy(QStringLiteral(UPDATE_CHECK_EXECUTABLE), pellavo + QStringLiteral("/update_check")));
}

void tst_Documents::everyCommandIsMarked()
{
    QVERIFY2(reading().problems.isEmpty(), qPrintable(reading().problems.join(QLatin1Char('\n'))));
    for (const Example &example : examplesTo(kInTheCheckout))
        QVERIFY2(!startsTheToolBare(example.command), qPrintable(example.name() + ": " + example.command));
}

void tst_Documents::addExampleRows(const QString &where)
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("prints");
    for (const Example &example : examplesTo(where))
        QTest::newRow(qPrintable(example.name())) << example.command << example.exitCode << example.prints;
}

void tst_Documents::verifyRunAsDocumented(QProcess &process)
{
    QFETCH(int, exitCode);
    QFETCH(QString, prints);
    const bool ended = process.waitForFinished(kExampleLimitMs);
    const QString output = QString::fromUtf8(process.readAll());
    if (!ended) {
        process.kill();
        process.waitForFinished();
        QFAIL(qPrintable("did not end:\n" + output));
    }
    qInfo().noquote() << output;
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(process.errorString()));
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(output.contains(prints), qPrintable(QStringLiteral("\"%1\" not printed").arg(prints)));
}

void tst_Documents::runsInTheCheckout_data()
{
    addExampleRows(kInTheCheckout);
}

void tst_Documents::runsInTheCheckout()
{
    QFETCH(QString, command);
    QVERIFY(!startsTheToolBare(command));
    QTemporaryDir checkout;
    QVERIFY(checkout.isValid());
    QVERIFY(makeCheckout(checkout.path()));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), checkout.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("TMPDIR"), checkout.filePath(QStringLiteral("tmp")));
    // As a reader's shell has it: the scripts' own build folders, and a virtual screen for the window.
    for (const char *name : {"BUILD_DIR", "BOARD_BUILD_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(checkout.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/bin/bash"), bashRunning(command));
    verifyRunAsDocumented(process);
}

void tst_Documents::runsOnTheSimulatedBoard_data()
{
    addExampleRows(kOnTheBoard);
}

// Inside the sandbox, on a copy of the board, in the home folder the sandbox gives it: entered inside, as
// the sandbox's mounts leave the folder it was started in read-only.
void tst_Documents::runsOnTheSimulatedBoard()
{
    QFETCH(QString, command);
    QTemporaryDir board;
    QVERIFY(board.isValid());
    QVERIFY(copyFolder(SandboxRun::pellavoDir(m_board.path()), SandboxRun::pellavoDir(board.path())));

    QProcess process;
    process.setProcessEnvironment(SandboxRun::environment(QString(), QString()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(
        QStringLiteral(SANDBOX_PROGRAM),
        QStringList{"--root", board.path(), "--fake-sudo", FAKE_SUDO_EXECUTABLE, "--", "/bin/bash"} +
            bashRunning(QStringLiteral("cd \"$HOME\"\n") + command));
    verifyRunAsDocumented(process);
}

// Each on the list, and what the list says of it still holds: the stage or test it names runs it.
void tst_Documents::othersAreCheckedByCi()
{
    QSet<QString> listed;
    for (const CheckedElsewhere &entry : checkedElsewhere()) {
        const QString command = QString::fromUtf8(entry.command);
        listed << command;
        qInfo().noquote() << QStringLiteral("not run here: %1\n  because: %2").arg(command, entry.why);
        for (const auto &[file, text] : entry.evidence) {
            QVERIFY2(
                readText(kSourceDir + QLatin1Char('/') + QString::fromUtf8(file))
                    .contains(QString::fromUtf8(text)),
                qPrintable(
                    QStringLiteral("%1 no longer holds %2, which runs \"%3\"").arg(file, text, command)));
        }
    }
    QSet<QString> used;
    for (const Example &example : examplesTo(kCheckedByCi)) {
        QVERIFY2(listed.contains(example.command),
                 qPrintable(QStringLiteral("%1: not on the list of what CI runs: %2")
                                .arg(example.name(), example.command)));
        used << example.command;
    }
    for (const QString &command : listed)
        QVERIFY2(used.contains(command), qPrintable("on the list, but in no document: " + command));
}

// A link to a file of the tree, from the folder of the document that holds it.
void tst_Documents::linksLeadToFiles()
{
    static const QRegularExpression link(QStringLiteral(R"(\]\(([^)#\s]+)(#[^)]*)?\))"));
    QStringList broken;
    int links = 0;
    for (const QString &document : documents()) {
        const QString folder = QFileInfo(kSourceDir + QLatin1Char('/') + document).absolutePath();
        for (const QRegularExpressionMatch &match :
             link.globalMatch(readText(kSourceDir + QLatin1Char('/') + document))) {
            const QString target = match.captured(1);
            if (target.contains(QLatin1String("://")))
                continue;
            ++links;
            if (!QFileInfo::exists(folder + QLatin1Char('/') + target))
                broken << document + QStringLiteral(": ") + target;
        }
    }
    QVERIFY2(links > 0, "no link between the documents found");
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
}

// The codes as the preview itself lists them, the rules of its SARIF log, against the table's rows.
void tst_Documents::everyFindingCodeIsExplained()
{
    QProcess preview;
    preview.setStandardInputFile(QProcess::nullDevice());
    preview.start(QStringLiteral(PREVIEW_EXECUTABLE),
                  {QStringLiteral("--app"), QStringLiteral(SAMPLE_PAYLOAD_DIR), QStringLiteral("--from"),
                   QStringLiteral("1.1.1"), QStringLiteral("--format"), QStringLiteral("sarif")});
    QVERIFY2(preview.waitForFinished(kExampleLimitMs), qPrintable(preview.errorString()));
    const QJsonObject sarif = QJsonDocument::fromJson(preview.readAllStandardOutput()).object();
    const QJsonArray rules = sarif.value(QStringLiteral("runs"))[0]["tool"]["driver"]["rules"].toArray();
    QSet<QString> codes;
    for (const QJsonValue &rule : rules)
        codes << rule["id"].toString();
    QVERIFY2(codes.size() > 20, qPrintable(preview.readAllStandardError()));

    const QString guide = readText(kSourceDir + QStringLiteral("/docs/release-guide.md"));
    const QString table =
        guide.section(QStringLiteral("\n## Findings\n"), 1).section(QStringLiteral("\n## "), 0, 0);
    static const QRegularExpression row(QStringLiteral(R"(^\| ((?:`[a-z0-9-]+`(?:, )?)+) \|)"),
                                        QRegularExpression::MultilineOption);
    QSet<QString> explained;
    for (const QRegularExpressionMatch &match : row.globalMatch(table)) {
        for (const QRegularExpressionMatch &code :
             QRegularExpression(QStringLiteral("`([a-z0-9-]+)`")).globalMatch(match.captured(1)))
            explained << code.captured(1);
    }
    QCOMPARE(QSet<QString>(codes - explained), QSet<QString>());
    QCOMPARE(QSet<QString>(explained - codes), QSet<QString>());
}

QTEST_GUILESS_MAIN(tst_Documents)
#include "tst_documents.moc"
