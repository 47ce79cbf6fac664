#include "simulateddevice.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace DeviceCommands;

// `update_check --journal` on journals that the tool itself wrote on the simulated device: what a service
// engineer reads after a failed or interrupted update, and what the next start will do.
class tst_JournalReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failingPackageInstallOverThreeStarts();
    void onlyTheLastStartsWithTheirCommandsListed();
    void jsonIsTheSameSummary();
    void copiedJournalWithDamagedLines();
    void powerCutDuringTheKernelInstall();
    void windowLinesWithTheEnglishBeside();
    void colourOnATerminalOnly_data();
    void colourOnATerminalOnly();

private:
    // Filled by initTestCase and then only read. A test that started an update on it would add a
    // fourth start and upset the counts in the others.
    SimulatedDevice m_device;
    // What the reader said after each of the three starts.
    QStringList m_afterStart;
};

namespace {

const QString kAptFailure = QStringLiteral("E: Unable to locate package avahi-daemon");

// The statuses the reader ends with, by the board's state.
constexpr int kNothingToDo = 0;
constexpr int kWillTryAgain = 3;
constexpr int kGivenUp = 4;

// A missing file reads as empty, so in readJournal a file that is absent both before and after the
// run counts as unchanged.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The reader in the sandbox, as on the board: it must end by itself, run no command and leave every file.
QString readJournal(SimulatedDevice &device, const QStringList &arguments, int status)
{
    const QByteArray result = readAll(device.resultFilePath());
    const QByteArray config = readAll(device.configPath());
    const QByteArray journal = readAll(device.journalPath());
    device.clearCommands();
    const SimulatedDevice::Run run = device.run(QStringList{"--journal"} + arguments);
    [&] {
        QVERIFY2(run.finished, qPrintable(run.debugOutput));
        QCOMPARE(run.exitCode, status);
        QCOMPARE(device.commands(), QList<QStringList>());
        QCOMPARE(readAll(device.resultFilePath()), result);
        QCOMPARE(readAll(device.configPath()), config);
        QCOMPARE(readAll(device.journalPath()), journal);
    }();
    return run.standardOutput;
}

// Of the five sections only Apt_Get is due, so a start has one section that can fail and the
// others must be told as not due.
QJsonObject configWithAptGetDue()
{
    QJsonObject config;
    for (const QString name : {"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"})
        config.insert(
            name, QJsonObject{{"NeedUpdate", name == QLatin1String("Apt_Get")}, {"BeforeVersion", "1.1.6"}});
    return config;
}

void verifySays(const QString &text, const QString &expected)
{
    // Passing both texts to one arg call fills the two places in a single pass, so a "%1" inside
    // the expected text is not taken for a place to fill. A failure returns to the caller, which
    // goes on with its next check.
    QVERIFY2(text.contains(expected), qPrintable(QStringLiteral("\"%1\" not in:\n%2").arg(expected, text)));
}

// The text without its colours' escape sequences.
QString withoutColour(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*m")));
}

// A section that is not listed gives an empty object, so the caller's comparison of its outcome
// fails instead of crashing.
QJsonObject sectionOf(const QJsonObject &start, const QString &name)
{
    for (const QJsonValue &section : start.value("sections").toArray()) {
        if (section.toObject().value("section") == name)
            return section.toObject();
    }
    return {};
}

} // namespace

void tst_JournalReport::initTestCase()
{
    QVERIFY(m_device.isValid());
    m_device.writeConfig(configWithAptGetDue());
    m_device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    m_device.setSudoRules({rule(aptInstall("avahi-daemon"), {{"exit", 100}, {"stderr", kAptFailure + "\n"}}),
                           rebootEndsTool()});
    for (int start = 1; start <= 3; ++start) {
        const SimulatedDevice::Run run = m_device.run({"-r", "1"});
        QVERIFY2(run.finished, qPrintable(run.debugOutput));
        m_afterStart << readJournal(m_device, {}, start < 3 ? kWillTryAgain : kGivenUp);
        QVERIFY(!QTest::currentTestFailed());
    }
}

void tst_JournalReport::failingPackageInstallOverThreeStarts()
{
    const QString last = m_afterStart.last();
    qInfo().noquote() << "update_check --journal after three starts:\n" << last;
    verifySays(last, "; 3 starts.");
    for (int start = 1; start <= 3; ++start) {
        const QString told =
            last.section(QStringLiteral("\nStart %1 at ").arg(start), 1).section("\nStart ", 0, 0);
        verifySays(told, "From version 1.1.1; update downloaded");
        verifySays(told, "Due: Apt_Get\n");
        verifySays(told, "Kernel: not due (NeedUpdate is not true)");
        verifySays(told, "Apt_Get: failed (took ");
        verifySays(told, " s)\n    installing the system package avahi-daemon: exit 100: " + kAptFailure);
        verifySays(told, QStringLiteral("Failed attempt %1 of 3").arg(start));
        verifySays(told, "Ended: started the camera application");
        // Counted, not listed.
        verifySays(told, "Commands: ");
        QVERIFY2(!told.contains("sudo sync"), qPrintable(told));
    }
    verifySays(m_afterStart.at(0), "The next start will try Apt_Get (from version 1.1.1): attempt 2 of 3.");
    verifySays(m_afterStart.at(1), "The next start will try Apt_Get (from version 1.1.1): attempt 3 of 3.");
    verifySays(last, "The tool will not try again: Apt_Get failed in 3 starts");
    verifySays(last, "then run \"update_check --retry\" as the desktop user");

    // The result file names the reason beside the exit status, after the text that readers know.
    QCOMPARE(
        m_device.readResultFile().value("FailedItems").toArray(),
        (QJsonArray{"Failed: sudo apt-get -y install avahi-daemon -o DPkg::Lock::Timeout=300 (exit 100): " +
                    kAptFailure}));
}

void tst_JournalReport::onlyTheLastStartsWithTheirCommandsListed()
{
    const QString told = readJournal(m_device, {"--last", "1", "--verbose"}, kGivenUp);

    verifySays(told, "; 3 starts, 1 of them shown.");
    verifySays(told, "\nStart 3 at ");
    QVERIFY(!told.contains("\nStart 2 at "));
    verifySays(told, "    sudo sync: exit 0 (5 times)\n");
    verifySays(told, "    sudo apt-get -y install avahi-daemon -o DPkg::Lock::Timeout=300: exit 100\n");
}

void tst_JournalReport::jsonIsTheSameSummary()
{
    const QString json = readJournal(m_device, {"--json"}, kGivenUp);
    QJsonParseError error;
    const QJsonObject summary = QJsonDocument::fromJson(json.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);

    QCOMPARE(summary.value("schemaVersion"), QJsonValue(1));
    QCOMPARE(summary.value("damagedLines"), QJsonValue(0));
    const QJsonArray starts = summary.value("starts").toArray();
    QCOMPARE(starts.size(), 3);
    const QString text = m_afterStart.last();
    for (int i = 0; i < starts.size(); ++i) {
        const QJsonObject start = starts.at(i).toObject();
        QCOMPARE(start.value("number"), QJsonValue(i + 1));
        QCOMPARE(start.value("fromVersion"), QJsonValue("1.1.1"));
        QCOMPARE(start.value("failedAttempt"), QJsonValue(i + 1));
        QCOMPARE(start.value("retry"), QJsonValue(i < 2));
        QCOMPARE(start.value("ending").toObject().value("kind"), QJsonValue("cameraApplication"));
        QVERIFY(!start.contains("commandList"));
        const QJsonObject aptGet = sectionOf(start, "Apt_Get");
        QCOMPARE(aptGet.value("outcome"), QJsonValue("failed"));
        const QJsonObject failure = aptGet.value("failures").toArray().first().toObject();
        QCOMPARE(failure.value("what"), QJsonValue("installing the system package avahi-daemon"));
        QCOMPARE(failure.value("status"), QJsonValue("exit 100"));
        QCOMPARE(failure.value("lastOutputLine"), QJsonValue(kAptFailure));
        QCOMPARE(sectionOf(start, "Lib").value("outcome"), QJsonValue("notDue"));
        verifySays(text, QStringLiteral("Commands: %1, of which %2 syncs; %3 failed")
                             .arg(start.value("commands").toInt())
                             .arg(start.value("syncs").toInt())
                             .arg(start.value("failedCommands").toInt()));
        QVERIFY(start.value("syncs").toInt() >= 15);
    }
    const QJsonObject next = summary.value("nextStart").toObject();
    QCOMPARE(next.value("kind"), QJsonValue("givenUp"));
    verifySays(text, next.value("text").toString());
}

// Copied off the board without its state files, with a line damaged in the middle and a last line cut off
// by a power cut: the lines around them are read, the damaged ones counted, and the next start told from
// what the journal last recorded of the state files.
void tst_JournalReport::copiedJournalWithDamagedLines()
{
    QTemporaryDir copy;
    QVERIFY(copy.isValid());
    const QString path = copy.filePath("update_check.journal");
    QList<QByteArray> lines = readAll(m_device.journalPath()).split('\n');
    lines.insert(2, R"({"event":"log","text":"half a li)");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lines.join('\n') + QByteArray(24, '\0') + R"({"event":"comm)");
    file.close();

    const QString told = readJournal(m_device, {path}, kGivenUp);

    verifySays(told, "Journal: " + path + "; 3 starts; 2 damaged lines passed over.");
    verifySays(told, " s)\n    installing the system package avahi-daemon: exit 100: " + kAptFailure);
    verifySays(told, "What the next start will do (from the journal's last record of OTAMessage.result): The "
                     "tool will not try again");
}

// The power goes while dpkg installs the kernel: that start has no ending, its kernel section was cut off
// while it ran, and the next start installs the kernel and reboots.
void tst_JournalReport::powerCutDuringTheKernelInstall()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = device.appDir() + "/Kernel/linux-image-legacy-rockchip-rk3588_2.0_arm64.deb";
    writeDebianPackage(package, "linux-image-legacy-rockchip-rk3588", "2.0");
    QJsonObject config = configWithAptGetDue();
    config.insert("Apt_Get", QJsonObject{{"NeedUpdate", false}, {"BeforeVersion", "1.1.6"}});
    config.insert("Kernel", QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}});
    device.writeConfig(config);
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    device.setSudoRules({rule(kernelInstallPrefix(), {{"endCaller", true}})});
    device.run({"-r", "1"});

    const QString cut = readJournal(device, {}, kWillTryAgain);
    verifySays(cut, "Kernel: interrupted while it ran: left for the next start");
    verifySays(cut, "Ended: no ending recorded: cut off by a power cut or a kill, or still running");
    verifySays(cut, "The next start will try Kernel (from version 1.1.1): attempt 1 of 3.");

    device.setSudoRules({rebootEndsTool()});
    QVERIFY(device.run({"-r", "1"}).finished);
    const QString told = readJournal(device, {}, kNothingToDo);
    const QString first = told.section("\nStart 1 at ", 1).section("\nStart 2 at ", 0, 0);
    const QString second = told.section("\nStart 2 at ", 1);
    verifySays(first, "Ended: cut off by a power cut or a kill: no ending recorded");
    verifySays(second, "Kernel: done");
    verifySays(second, "Ended: rebooted the board");
    verifySays(told, "Nothing is due any more: the next start records the update as finished");
}

// With --verbose each start tells the lines its window showed, as it showed them, with the engineer's English
// beside those it said in words of its own: here the last start's, on a board whose window speaks German.
void tst_JournalReport::windowLinesWithTheEnglishBeside()
{
    QTemporaryDir copy;
    QVERIFY(copy.isValid());
    const QString path = copy.filePath("update_check.journal");
    // As the last start's process wrote it, at the moment of its last event.
    const QJsonObject last = m_device.journalEvents().last();
    const QJsonObject german{{"event", "log"},
                             {"text", "Nicht fertig: Systempakete.\x1b[2J"},
                             {"english", "Not completed: Apt_Get."},
                             {"time", last.value("time")},
                             {"toolPid", last.value("toolPid")}};
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(readAll(m_device.journalPath()) + QJsonDocument(german).toJson(QJsonDocument::Compact) + '\n');
    file.close();

    const QString told = readJournal(m_device, {path, "--start", "3", "--verbose"}, kGivenUp);
    // A line the window showed in the engineer's words has no English under it.
    verifySays(told, "  The window showed:\n    Start checking...\n    ");
    verifySays(told, "    Nicht fertig: Systempakete.\\x1b[2J\n      in English: Not completed: Apt_Get.\n");
    QVERIFY(!readJournal(m_device, {path, "--start", "3"}, kGivenUp).contains("The window showed"));

    const QJsonObject start =
        QJsonDocument::fromJson(
            readJournal(m_device, {path, "--start", "3", "--verbose", "--json"}, kGivenUp).toUtf8())
            .object()
            .value("starts")
            .toArray()
            .first()
            .toObject();
    const QJsonArray lines = start.value("windowLines").toArray();
    QCOMPARE(lines.first(), QJsonValue(QJsonObject{{"text", "Start checking..."}}));
    QCOMPARE(lines.last(), QJsonValue(QJsonObject{{"text", "Nicht fertig: Systempakete.\x1b[2J"},
                                                  {"english", "Not completed: Apt_Get."}}));
}

void tst_JournalReport::colourOnATerminalOnly_data()
{
    QTest::addColumn<bool>("onATerminal");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("noColor"); // empty counts as not set
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("colour");

    QTest::newRow("a terminal") << true << "xterm-256color"
                                << "" << QStringList{} << true;
    QTest::newRow("the board's console") << true << "linux"
                                         << "" << QStringList{} << true;
    QTest::newRow("--verbose on a terminal") << true << "xterm"
                                             << "" << QStringList{"--verbose"} << true;
    QTest::newRow("NO_COLOR") << true << "xterm"
                              << "1" << QStringList{} << false;
    QTest::newRow("--no-color") << true << "xterm"
                                << "" << QStringList{"--no-color"} << false;
    QTest::newRow("TERM=dumb") << true << "dumb"
                               << "" << QStringList{} << false;
    QTest::newRow("a pipe") << false << "xterm"
                            << "" << QStringList{} << false;
    QTest::newRow("--json on a terminal") << true << "xterm"
                                          << "" << QStringList{"--json"} << false;
}

// The reader on an engineer's terminal colours its section words and headings, and nothing else changes:
// without the colours the text is the one a pipe gets. Anywhere else, or when asked not to, no escape
// sequence at all.
void tst_JournalReport::colourOnATerminalOnly()
{
    QFETCH(bool, onATerminal);
    QFETCH(QString, term);
    QFETCH(QString, noColor);
    QFETCH(QStringList, options);
    QFETCH(bool, colour);

    const QStringList plainOptions = options.filter(QRegularExpression("^--(verbose|json)$"));
    const QString plain = readJournal(m_device, plainOptions, kGivenUp);
    m_device.setEnvironmentValue("TERM", term);
    m_device.setEnvironmentValue("NO_COLOR", noColor);
    // A pager would wait for keys on the terminal.
    m_device.setEnvironmentValue("PAGER", "");
    m_device.setStandardOutputOnATerminal(onATerminal);
    const QString shown = readJournal(m_device, options, kGivenUp);
    m_device.setStandardOutputOnATerminal(false);

    QVERIFY(!plain.contains(QChar(0x1b)));
    if (!colour) {
        QVERIFY2(!shown.contains(QChar(0x1b)), qPrintable(shown));
        QCOMPARE(shown, plain);
        return;
    }
    verifySays(shown, "Apt_Get: \x1b[31mfailed\x1b[0m (took ");
    verifySays(shown, "\x1b[1m\nStart 3 at ");
    verifySays(shown, "\x1b[1mWhat the next start will do\x1b[0m");
    QCOMPARE(withoutColour(shown), plain);
}

QTEST_GUILESS_MAIN(tst_JournalReport)
#include "tst_journalreport.moc"
