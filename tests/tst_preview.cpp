/*
 * Runs the preview program as a child process on small payloads and checks its exit status, its
 * JSON report and its text on standard output and standard error. A test builds a payload in a
 * temporary folder, or names the sample payload itself, passes it with a version or a result file
 * through a helper that waits for the end, and then parses the report into findings, starts and a
 * verdict to compare. Two sets of payloads feed the data-driven tests: whole fixtures with their
 * expected findings, and copies of the sample with one mistake put in. Tests that change a payload
 * work on a copy, because the sample folder is shared by the tests that pass it directly. The last
 * tests preview several versions at once and look at how findings are merged across them.
 */
#include "fixturefiles.h"
#include "shardedtest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

// The preview as a release engineer runs it, on small payloads. It runs the tool only through its
// sandbox, so these tests never start the tool themselves.
class tst_Preview : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each data row and not just once per function, so rows are shared
    // out among the shards here and the tests need no line for it.
    void init() { SKIP_ROW_OF_OTHER_SHARD(); }
    void judgesPayload_data();
    void judgesPayload();
    void jsonFollowsItsDocumentedShape();
    void reportsLoopAtStartLimit();
    void flagsFileNames_data();
    void flagsFileNames();
    void refusesBadUsage_data();
    void refusesBadUsage();
    void runsNothingWithoutSandbox();
    void judgesStartsByTheToolsSignsOfLife_data();
    void judgesStartsByTheToolsSignsOfLife();
    void namesEachMistakeOnce_data();
    void namesEachMistakeOnce();
    void foldsWhatFollowsFromAMistake_data();
    void foldsWhatFollowsFromAMistake();
    void readsNothingOfTheHost_data();
    void readsNothingOfTheHost();
    void printsCompilerStyleLines();
    void showsLiveProgressOnATerminal();
    void failsOnWarningsWhenAsked();
    void explainsItself();
    void saysEachLineOnce();
    void saysWhatEachStartRanAndLeft_data();
    void saysWhatEachStartRanAndLeft();
    void showsTheWindowOnTheDisplay_data();
    void showsTheWindowOnTheDisplay();
    void leavesNoTemporaryBoard_data();
    void leavesNoTemporaryBoard();
    void previewsEveryPathOnce();
    void previewsEachVersionGiven();
    void tellsTheHighestBoundaryDoingNothing_data();
    void tellsTheHighestBoundaryDoingNothing();
};

namespace {

// What one finished run left behind. The two streams are kept apart because the tests tell them
// apart: the report and the findings go to standard output, the progress lines and the usage text
// to standard error.
struct Outcome
{
    // Expected values in these tests are 0 (no finding that fails the run), 1 (an error, or a
    // warning under --fail-on warning), 2 (bad usage) and 3 (no sandbox). The -1 is none of them,
    // so it cannot match an expectation.
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// One finding as a pipeline would match it: severity, code and the file it concerns.
using FindingKey = QString;
using FindingKeys = QSet<FindingKey>;

Outcome runPreview(const QStringList &arguments,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                   const QString &program = QStringLiteral(PREVIEW_EXECUTABLE))
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // The preview bounds each start of the tool by what the tool does; a wall-clock limit here would fail
    // it on a busy machine. A preview that hangs is ended by the test's own watchdog.
    process.waitForFinished(-1);
    // QProcess gives a meaningful exit code only after a normal exit. A preview killed by a signal
    // is turned into -1 here, so that a crash does not pass for one of the expected failures.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// Writes all five sections, so that nothing is missing from the configuration and just NeedUpdate
// differs between fixtures. BeforeVersion is 1.1.5 throughout: a section marked here is due for a
// board at 1.1.1 and no longer due for one at 1.1.5. An empty list gives a complete configuration
// with nothing due.
QByteArray configWithDue(const QStringList &due)
{
    QJsonObject config;
    for (const char *section : {"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"})
        config.insert(section,
                      QJsonObject{{"NeedUpdate", due.contains(section)}, {"BeforeVersion", "1.1.5"}});
    return QJsonDocument(config).toJson();
}

// Copies the content of the sample folder into an existing folder: the "/." at the end of the
// source keeps cp from making a subfolder. The -a keeps modes and links as they are, which matters
// because execute bits, read permissions and links are among the things the preview judges.
void copySamplePayload(const QString &to)
{
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(SAMPLE_PAYLOAD_DIR "/."), to});
    // A failed QVERIFY would return from this helper alone and let the test go on with an empty
    // payload, so the whole program is ended instead. The first condition also covers a cp that
    // could not be started.
    if (!copy.waitForFinished() || copy.exitCode() != 0)
        qFatal("cannot copy the sample payload from %s", SAMPLE_PAYLOAD_DIR);
}

// The payloads of judgesPayload, two of them used by readsNothingOfTheHost as well. Some start
// from the sample; the kernel and legacy ones hold just the few files their finding is about, so
// that nothing else in the payload can add a finding.
enum class Fixture
{
    Sample,
    AutoModeJoined,
    AutoModeWithEquals,
    DanglingLinks,
    DueKernelWithoutPackage,
    LegacyWithVariant,
    LegacyWithoutVariant
};

// Fills an existing, empty folder with the payload of one fixture. The order within a case counts:
// the sample is copied first and then changed, since copying it later would put the original files
// back.
void build(Fixture fixture, const QString &dir)
{
    switch (fixture) {
    case Fixture::Sample:
        copySamplePayload(dir);
        break;
    // The two fixtures differ in one word of the Exec line, "-r1" or "-r=1", the joined ways to
    // write the option that other desktop entries here write as "-r 1". Both are expected to be
    // accepted without a finding.
    case Fixture::AutoModeJoined:
    case Fixture::AutoModeWithEquals:
        copySamplePayload(dir);
        // The sample does not mark AutoRun as due, so its desktop entry would not be installed.
        // This configuration makes AutoRun the one due section, which brings the changed entry
        // into use.
        writeFile(dir + "/OTA_UpdateConfig.json", configWithDue({"AutoRun"}));
        writeFile(
            dir + "/AutoRun/update_check.desktop",
            "[Desktop Entry]\nType=Application\nName=update_check\nExec=/usr/local/Pellavo/update_check " +
                QByteArray(fixture == Fixture::AutoModeJoined ? "-r1" : "-r=1") + "\n");
        break;
    case Fixture::DanglingLinks:
        copySamplePayload(dir);
        // Removes a file that the tool's table of links points at, so the links that would dangle
        // are those the update makes, not links in the payload. That is why the expected code is
        // lib-link-target-missing and not link-dangles.
        QFile::remove(dir + "/Lib/libqelv_rockchip_vpu.so.0");
        break;
    // The README is there to make the Kernel folder exist. Without it the payload would lack the
    // whole folder, and the finding would be about the folder instead of the package.
    case Fixture::DueKernelWithoutPackage:
        writeFile(dir + "/OTA_UpdateConfig.json", configWithDue({"Kernel"}));
        writeFile(dir + "/Kernel/README", "the package was forgotten\n");
        break;
    // Both legacy fixtures share a main configuration in which Lib is due but has no folder. With
    // the variant, which marks nothing, a board from 1.0.7 has nothing left to do and hands over.
    // Without it, the main configuration stays in force, Lib fails, and two errors are expected:
    // the missing variant and the missing folder. The fall-through is what keeps the two payloads
    // equal but for that one file.
    case Fixture::LegacyWithVariant:
        writeFile(dir + "/OTA_UpdateConfig_From107.json", configWithDue({}));
        Q_FALLTHROUGH();
    case Fixture::LegacyWithoutVariant:
        writeFile(dir + "/OTA_UpdateConfig.json", configWithDue({"Lib"}));
        // The legacy preparation installs start-up files even when AutoRun is not due, so these
        // bare payloads need a desktop entry as well.
        writeFile(dir + "/AutoRun/update_check.desktop", "[Desktop Entry]\n"
                                                         "Type=Application\n"
                                                         "Name=update_check\n"
                                                         "Exec=/usr/local/Pellavo/update_check -r 1\n");
        break;
    }
}

// Joins the three parts with spaces, for example "error link-absolute notes". The severity has to
// stay in front: flagsFileNames derives the expected exit status from whether the key starts with
// "error".
FindingKey keyOf(const QString &severity, const QString &code, const QString &file)
{
    return severity + QLatin1Char(' ') + code + QLatin1Char(' ') + file;
}

// The findings about the payload's files, less those folded under another as its echoes. Findings about
// the run name no file; they are checked where a fixture is about them.
FindingKeys payloadFindings(const QJsonObject &report)
{
    // A set ignores order and repeats, so a comparison with it proves which findings there are but
    // not how often each was said. Tests about saying something once count in the report itself.
    FindingKeys keys;
    for (const QJsonValue &value : report.value("findings").toArray()) {
        const QJsonObject finding = value.toObject();
        if (!finding.value("file").toString().isEmpty() && !finding.contains("echoOf"))
            keys << keyOf(finding.value("severity").toString(), finding.value("code").toString(),
                          finding.value("file").toString());
    }
    return keys;
}

// QSet has no fixed order; sorting makes two failure messages comparable by eye.
QString describe(const FindingKeys &keys)
{
    QStringList sorted(keys.begin(), keys.end());
    sorted.sort();
    return sorted.join(QStringLiteral("; "));
}

// Output that is not JSON gives a warning with both streams and an empty object, not a failure of
// its own. The test then fails at its next comparison, since every value read from an empty object
// is empty, and the warning above it in the log tells why.
QJsonObject parseReport(const Outcome &outcome)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(outcome.output, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s %s", qPrintable(error.errorString()), outcome.output.constData(),
                 outcome.errors.constData());
    return document.object();
}

// A key missing from the report arrives here as an undefined value, which is not an array, and is
// refused. An empty array is accepted, so a caller that needs content has to check for that
// itself.
bool isStringArray(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &item) { return item.isString(); });
}

// The counterpart for objects, with the same results for a missing key (false) and an empty array
// (true).
bool isObjectArray(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &item) { return item.isObject(); });
}

} // namespace

// Each row gives a payload, the version the board comes from, and the complete result: the
// outcome, the whole set of findings about files, and the exit status. A new check in the preview
// that fires on one of these payloads therefore shows up here as an unexpected finding.
void tst_Preview::judgesPayload_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<FindingKeys>("findings");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("the sample update passes its own checks") << Fixture::Sample << "1.1.1"
                                                             << "handsOver" << FindingKeys{} << 0;
    QTest::newRow("a library missing for the link table")
        << Fixture::DanglingLinks << "1.1.1"
        << "handsOverWithWorkDue"
        << FindingKeys{keyOf("error", "lib-link-target-missing", "Lib/libqelv_rockchip_vpu.so.0")} << 1;
    QTest::newRow("a due kernel without its package")
        << Fixture::DueKernelWithoutPackage << "1.1.1"
        << "handsOverWithWorkDue" << FindingKeys{keyOf("error", "kernel-package-missing", "Kernel/")} << 1;
    QTest::newRow("auto mode written -r1") << Fixture::AutoModeJoined << "1.1.1"
                                           << "handsOver" << FindingKeys{} << 0;
    QTest::newRow("auto mode written -r=1") << Fixture::AutoModeWithEquals << "1.1.1"
                                            << "handsOver" << FindingKeys{} << 0;
    // The sample's sections are due before 1.1.5, and a board at 1.1.5 is no longer before it.
    // Nothing runs, which is a warning and not an error, so the exit status stays 0.
    QTest::newRow("an update that does nothing from its version")
        << Fixture::Sample << "1.1.5"
        << "handsOver" << FindingKeys{keyOf("warning", "update-does-nothing", "OTA_UpdateConfig.json")} << 0;
    QTest::newRow("the legacy preparation with its configuration") << Fixture::LegacyWithVariant << "1.0.7"
                                                                   << "handsOver" << FindingKeys{} << 0;
    // Two independent errors are expected. The variant is missing, and the main configuration used
    // in its place marks Lib as due although the payload has no such folder.
    QTest::newRow("the legacy preparation without its configuration")
        << Fixture::LegacyWithoutVariant << "1.0.7"
        << "handsOverWithWorkDue"
        << FindingKeys{keyOf("error", "legacy-variant-missing", "OTA_UpdateConfig_From107.json"),
                       keyOf("error", "folder-missing", "Lib/")}
        << 1;
}

void tst_Preview::judgesPayload()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, from);
    QFETCH(QString, outcome);
    QFETCH(FindingKeys, findings);
    QFETCH(int, exitCode);
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    build(fixture, payload.path());

    // With --from the preview makes up the result file itself, so the fixture needs none.
    const Outcome run = runPreview({"--app", payload.path(), "--from", from, "--json"});
    const QJsonObject report = parseReport(run);

    QCOMPARE(report.value("verdict").toObject().value("outcome").toString(), outcome);
    const FindingKeys found = payloadFindings(report);
    // Equality is asked in both directions: a missing finding fails, and so does an extra one.
    // Both sets are printed because QCOMPARE would not show the content of this type.
    QVERIFY2(found == findings,
             qPrintable("found: " + describe(found) + "\nexpected: " + describe(findings)));
    QCOMPARE(run.exitCode, exitCode);
}

// Checks the names, types and some exact values of the report that a pipeline would read. It runs
// the sample from 1.1.1, whose course is known: the kernel and a reboot, the other three sections
// and a reboot, then the hand-over.
void tst_Preview::jsonFollowsItsDocumentedShape()
{
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    build(Fixture::Sample, payload.path());
    // The sample's own configuration is read and changed, not replaced, so that the due sections
    // and versions remain those of the sample. The file is closed before it is written again.
    QFile configFile(payload.filePath("OTA_UpdateConfig.json"));
    QVERIFY(configFile.open(QIODevice::ReadOnly));
    QJsonObject config = QJsonDocument::fromJson(configFile.readAll()).object();
    configFile.close();
    // toObject() returns a copy. The changed section has to be put back into the configuration,
    // and the configuration back into the file, or the limit of 300 would be lost.
    QJsonObject lib = config.value("Lib").toObject();
    lib.insert("TimeLimitSeconds", 300);
    config.insert("Lib", lib);
    writeFile(payload.filePath("OTA_UpdateConfig.json"), QJsonDocument(config).toJson());

    const QJsonObject report =
        parseReport(runPreview({"--app", payload.path(), "--from", "1.1.1", "--json", "--verbose"}));

    QCOMPARE(report.value("schemaVersion").toInt(), 3);
    QCOMPARE(report.value("payload").toString(), QFileInfo(payload.path()).absoluteFilePath());
    // The result file the preview made up from --from 1.1.1: the version given, and an update
    // marked as downloaded, without which there would be nothing to run.
    QCOMPARE(report.value("resultFile").toObject(),
             (QJsonObject{{"FromVersion", "1.1.1"}, {"OTADownloaded", true}}));
    const QJsonObject plan = report.value("plan").toObject();
    QVERIFY(plan.value("downloaded").isBool());
    QVERIFY(plan.value("legacyPreparation").isBool());
    QCOMPARE(plan.value("configFile").toString(), QStringLiteral("OTA_UpdateConfig.json"));
    // The order is the order in which sections run. The file just written has its keys sorted by
    // QJsonObject, with Apt_Get in front, so Kernel in first place shows that the order of the
    // file is not simply passed on. AutoRun is left out because it is not due.
    QCOMPARE(plan.value("dueSections").toArray(), (QJsonArray{"Kernel", "Apt_Get", "Driver", "Lib"}));
    // One entry for each due section, in the same order. The objects are compared whole, so the
    // entry of Apt_Get also proves that a section without a limit has no "seconds" key at all,
    // rather than a zero. Lib shows the 300 put into the configuration above, with its source.
    const QJsonArray limits = plan.value("timeLimits").toArray();
    QCOMPARE(limits.size(), 4);
    QCOMPARE(limits.first().toObject(),
             (QJsonObject{{"section", "Kernel"}, {"source", "default"}, {"seconds", 600}}));
    QCOMPARE(limits.at(1).toObject(), (QJsonObject{{"section", "Apt_Get"}, {"source", "default"}}));
    QCOMPARE(limits.last().toObject(),
             (QJsonObject{{"section", "Lib"}, {"source", "configuration"}, {"seconds", 300}}));

    // The kernel's reboot splits the work, hence three starts: two that end in a reboot and one
    // that hands over. The index i counts from 0 and the report's numbers from 1.
    const QJsonArray starts = report.value("starts").toArray();
    QCOMPARE(starts.size(), 3);
    const QStringList endings{"reboot", "reboot", "handOver"};
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const QJsonObject start = starts.at(i).toObject();
        QCOMPARE(start.value("number").toInt(), i + 1);
        QCOMPARE(start.value("ending").toString(), endings.at(i));
        QVERIFY(isStringArray(start.value("log")));
        QVERIFY(isObjectArray(start.value("journal")));
        QVERIFY(isObjectArray(start.value("stateChanges")));
        // Just the file and the key have a fixed type here. The values before and after depend on
        // the key that changed, so they are left out of this loop; one complete change is compared
        // further down.
        for (const QJsonValue &change : start.value("stateChanges").toArray()) {
            QVERIFY(change.toObject().value("file").isString());
            QVERIFY(change.toObject().value("key").isString());
        }
        // Each command is a list of arguments, not a joined line, and includes the leading "sudo".
        // Even the last start has commands, since the camera application is launched through sudo
        // too.
        const QJsonArray commands = start.value("commands").toArray();
        QVERIFY(!commands.isEmpty());
        for (const QJsonValue &command : commands) {
            QVERIFY(isStringArray(command));
            QCOMPARE(command.toArray().first().toString(), QStringLiteral("sudo"));
        }
    }
    // The steps are those the start planned, not those it got to: all four are listed although the
    // first start reboots after Kernel. The last one, Lib, still has its number of planned
    // commands.
    const QJsonArray firstSteps = starts.at(0).toObject().value("steps").toArray();
    QCOMPARE(firstSteps.size(), 4);
    QCOMPARE(firstSteps.first().toObject().value("section").toString(), QStringLiteral("Kernel"));
    QVERIFY(firstSteps.last().toObject().value("commands").toInt() > 0);
    // The reboot has to be the last command recorded in the start, as nothing may run after it.
    QCOMPARE(starts.at(0).toObject().value("commands").toArray().last().toArray(),
             (QJsonArray{"sudo", "reboot", "-nf"}));
    // The array is searched for one whole object, so all four members have to match and other
    // changes may stand beside it. The key is written with a dot here, "Kernel.NeedUpdate", while
    // findings write the same place as "/Kernel/NeedUpdate".
    QVERIFY(starts.at(0)
                .toObject()
                .value("stateChanges")
                .toArray()
                .contains(QJsonObject{{"file", "OTA_UpdateConfig.json"},
                                      {"key", "Kernel.NeedUpdate"},
                                      {"before", true},
                                      {"after", false}}));

    // Three starts make two reboots, because the last start hands over instead.
    const QJsonObject verdict = report.value("verdict").toObject();
    QCOMPARE(verdict.value("outcome").toString(), QStringLiteral("handsOver"));
    QCOMPARE(verdict.value("starts").toInt(), 3);
    QCOMPARE(verdict.value("reboots").toInt(), 2);
    QVERIFY(verdict.value("text").isString());
    QVERIFY(report.value("findings").isArray());
    QCOMPARE(report.value("errors").toInt(), 0);
    QCOMPARE(report.value("warnings").toInt(), 0);
    QCOMPARE(verdict.value("stillDue").toArray(), QJsonArray());
}

// The sample needs three starts. With a limit of one, the first start ends in its reboot and no
// further one follows, so the board has not handed over when the limit is reached. That is the
// outcome "loops", an error with exit status 1, and the report is still complete JSON.
void tst_Preview::reportsLoopAtStartLimit()
{
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    build(Fixture::Sample, payload.path());

    const Outcome run =
        runPreview({"--app", payload.path(), "--from", "1.1.1", "--max-starts", "1", "--json"});
    const QJsonObject report = parseReport(run);

    const QJsonObject verdict = report.value("verdict").toObject();
    QCOMPARE(verdict.value("outcome").toString(), QStringLiteral("loops"));
    QCOMPARE(verdict.value("starts").toInt(), 1);
    QCOMPARE(verdict.value("reboots").toInt(), 1);
    // Reads the findings directly instead of through payloadFindings, which drops findings that
    // name no file; this one is about the run. The count of 1 also shows that the work left undone
    // is not reported beside it.
    const QJsonArray findings = report.value("findings").toArray();
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings.first().toObject().value("code").toString(), QStringLiteral("start-limit-reached"));
    QCOMPARE(run.exitCode, 1);
}

// Each row puts one odd entry into a payload in which nothing is due. Name and target are bytes,
// because the first name could not be held by a QString without being changed.
void tst_Preview::flagsFileNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("linkTarget"); // empty: a plain file
    QTest::addColumn<QString>("finding");
    // The byte e9 opens a sequence of three bytes in UTF-8, and the dot after it cannot continue
    // one, so the name is invalid. JSON can hold only valid text, hence the replacement character
    // U+FFFD in the expected path.
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9.txt") << QByteArray()
                               << keyOf("error", "name-not-utf8", "caf\ufffd.txt");
    QTest::newRow("leading dash") << QByteArray("-rf") << QByteArray()
                                  << keyOf("warning", "name-starts-with-dash", "-rf");
    QTest::newRow("newline") << QByteArray("two\nlines") << QByteArray()
                             << keyOf("warning", "name-holds-newline", "two\nlines");
    // For the three link rows one finding each is expected. A link that is absolute or leaves its
    // folder is named as that, and not a second time as dangling, although nothing makes its
    // target exist.
    QTest::newRow("absolute link") << QByteArray("notes") << QByteArray("/home/builder/notes")
                                   << keyOf("error", "link-absolute", "notes");
    QTest::newRow("link out of its folder")
        << QByteArray("notes") << QByteArray("../notes") << keyOf("error", "link-escapes", "notes");
    QTest::newRow("link to nothing") << QByteArray("notes") << QByteArray("gone.txt")
                                     << keyOf("error", "link-dangles", "notes");
}

// Names that are written as bytes, since a Qt path would have to be valid UTF-8.
void tst_Preview::flagsFileNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, linkTarget);
    QFETCH(QString, finding);
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    // Nothing is due, so no section touches the odd file. It is the check of the payload that
    // finds it, and the verdict remains a hand-over even where the finding is an error.
    writeFile(payload.filePath("OTA_UpdateConfig.json"), configWithDue({}));
    // encodeName turns just the folder's path into bytes; the raw name is appended after that, and
    // the entry is made with system calls that take bytes as they are. O_EXCL below makes the
    // creation fail if the name should already exist.
    const QByteArray path = QFile::encodeName(payload.path()) + '/' + name;
    if (!linkTarget.isEmpty()) {
        QCOMPARE(::symlink(linkTarget.constData(), path.constData()), 0);
    } else {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }

    const Outcome run = runPreview({"--app", payload.path(), "--from", "1.1.1", "--json"});
    const QJsonObject report = parseReport(run);

    const FindingKeys found = payloadFindings(report);
    QVERIFY2(found == FindingKeys{finding}, qPrintable("found: " + describe(found)));
    QCOMPARE(report.value("verdict").toObject().value("outcome").toString(), QStringLiteral("handsOver"));
    // The exit status follows the severity of the findings, not the verdict: an absolute link
    // gives 1 although the board hands over.
    QCOMPARE(run.exitCode, finding.startsWith("error") ? 1 : 0);
}

// Each row breaks one rule and keeps the rest of its command line valid, so that a refusal can be
// put down to that rule.
void tst_Preview::refusesBadUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QString payload = QStringLiteral(SAMPLE_PAYLOAD_DIR);
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("no result and no version") << QStringList{"--app", payload};
    // Two sources for the version are refused together, whatever the file holds, so an empty
    // device file will do.
    QTest::newRow("both result and version")
        << QStringList{"--app", payload, "--from", "1.1.1", "--result", "/dev/null"};
    QTest::newRow("no payload") << QStringList{"--from", "1.1.1"};
    QTest::newRow("payload not a folder")
        << QStringList{"--app", payload + "/OTA_UpdateConfig.json", "--from", "1.1.1"};
    QTest::newRow("result file missing")
        << QStringList{"--app", payload, "--result", payload + "/none.result"};
    // The update's configuration is used as the result file on purpose. It is readable JSON but
    // has no FromVersion, which a board with a downloaded update needs.
    QTest::newRow("downloaded without a version")
        << QStringList{"--app", payload, "--result", payload + "/OTA_UpdateConfig.json", "--downloaded"};
    QTest::newRow("downloaded and not")
        << QStringList{"--app", payload, "--from", "1.1.1", "--downloaded", "--not-downloaded"};
    QTest::newRow("start limit zero")
        << QStringList{"--app", payload, "--from", "1.1.1", "--max-starts", "0"};
    QTest::newRow("start limit not a number")
        << QStringList{"--app", payload, "--from", "1.1.1", "--max-starts", "x"};
    QTest::newRow("unknown option") << QStringList{"--app", payload, "--from", "1.1.1", "--fast"};
    QTest::newRow("stray argument") << QStringList{"--app", payload, "--from", "1.1.1", "extra"};
}

// A refusal ends with status 2 before any report is begun: standard output stays empty, so a
// pipeline that parses it gets no half report, and the usage goes to standard error.
void tst_Preview::refusesBadUsage()
{
    QFETCH(QStringList, arguments);

    const Outcome run = runPreview(arguments);

    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.output.isEmpty());
    QVERIFY2(run.errors.contains("usage: update_check-preview"), run.errors.constData());
}

// The shell gets its script as the argument of -c; the next argument, the preview's path, becomes
// $0 and the others $@, so exec replaces the shell with the preview and its full command line. The
// exit status seen here is then the preview's own. Mapping the user to root lets the shell write
// the limit, which the kernel keeps for each user namespace, so the machine outside is not
// changed.
void tst_Preview::runsNothingWithoutSandbox()
{
    // Stands for a machine that refuses user namespaces: the preview runs in a user namespace of its own
    // that may hold no further one, so the sandbox's cannot be made.
    const Outcome run = runPreview({"--user", "--map-root-user", "--", "sh", "-c",
                                    "echo 0 > /proc/sys/user/max_user_namespaces && exec \"$0\" \"$@\"",
                                    PREVIEW_EXECUTABLE, "--app", SAMPLE_PAYLOAD_DIR, "--from", "1.1.1"},
                                   QProcessEnvironment::systemEnvironment(), QStringLiteral("unshare"));

    // Status 3 keeps a machine that cannot run the preview apart from a payload with errors (1)
    // and from a wrong command line (2).
    QCOMPARE(run.exitCode, 3);
    QVERIFY(run.output.isEmpty());
    QVERIFY2(run.errors.contains("sandbox"), run.errors.constData());
    // The probe's refusal, and no start of the tool after it.
    QCOMPARE(run.errors.count("cannot make a user and mount namespace"), 1);
}

void tst_Preview::judgesStartsByTheToolsSignsOfLife_data()
{
    QTest::addColumn<QByteArray>("standIn");
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("finding");
    QTest::addColumn<int>("exitCode");
    // One journal line of the kind the tool writes, appended at the path the journal has on the
    // simulated board.
    const QByteArray journal = "echo '{\"event\":\"start\"}' >>/usr/local/Pellavo/update_check.journal\n";
    // This launches the camera application through sudo, which serves both as the hand-over and as
    // a sign of life.
    const QByteArray handOver = "sudo /usr/local/Pellavo/Tarvex -r 1\n";
    // As on a busy machine: the start-up alone takes longer than the idle limit.
    QTest::newRow("slow start-up, then a hand-over")
        << "sleep 3\n" + journal + handOver << QStringList{"--idle-limit", "1"} << "handsOverWithWorkDue"
        << QString() << 0;
    // The script sleeps for 60 seconds against limits of 1 or 2, so the limit ends the start long
    // before the script would. The outcome is staysOpen after a sign of life and didNotStart
    // without one. The slow row before shows the opposite case: 3 seconds of start-up do not count
    // against an idle limit of 1, and its status is 0 although work is still due.
    QTest::newRow("quiet after its first event") << journal + "sleep 60\n"
                                                 << QStringList{"--idle-limit", "1"} << "staysOpen"
                                                 << "stays-open" << 1;
    QTest::newRow("quiet after a command") << handOver + "sleep 60\n"
                                           << QStringList{"--idle-limit", "1"} << "staysOpen"
                                           << "stays-open" << 1;
    QTest::newRow("no sign of life") << QByteArray("sleep 60\n") << QStringList{"--start-limit", "2"}
                                     << "didNotStart"
                                     << "tool-did-not-start" << 1;
}

// The preview with a stand-in for the tool beside its other helpers, as an installation would lay them out.
void tst_Preview::judgesStartsByTheToolsSignsOfLife()
{
    QFETCH(QByteArray, standIn);
    QFETCH(QStringList, limits);
    QFETCH(QString, outcome);
    QFETCH(QString, finding);
    QFETCH(int, exitCode);
    QTemporaryDir install;
    QVERIFY2(install.isValid(), qPrintable(install.errorString()));
    // The helpers are copied from their place beside the preview's own folder into the same
    // layout, bin/ next to libexec/update_check/. The copied preview then meets the script under
    // the tool's name, while the sandbox and the simulated sudo are the real helpers.
    const QString helpers = QFileInfo(PREVIEW_EXECUTABLE).absolutePath() + "/../libexec/update_check/";
    QVERIFY(QDir(install.path()).mkpath("bin") && QDir(install.path()).mkpath("libexec/update_check"));
    const QString preview = install.filePath("bin/update_check-preview");
    QVERIFY(QFile::copy(PREVIEW_EXECUTABLE, preview));
    for (const char *helper : {"sandbox", "sudo"})
        QVERIFY(QFile::copy(helpers + helper, install.filePath("libexec/update_check/") + helper));
    writeFile(install.filePath("libexec/update_check/update_check"), "#!/bin/sh\n" + standIn);
    // The script is started like the tool, by its path, so it needs the execute bit besides its #!
    // line.
    QFile::setPermissions(install.filePath("libexec/update_check/update_check"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const Outcome run =
        runPreview(QStringList{"--app", SAMPLE_PAYLOAD_DIR, "--from", "1.1.1", "--json"} + limits,
                   QProcessEnvironment::systemEnvironment(), preview);
    const QJsonObject report = parseReport(run);

    QCOMPARE(report.value("verdict").toObject().value("outcome").toString(), outcome);
    QStringList codes;
    for (const QJsonValue &value : report.value("findings").toArray())
        codes << value.toObject().value("code").toString();
    QCOMPARE(codes.contains(QStringLiteral("stays-open")), finding == QLatin1String("stays-open"));
    QCOMPARE(codes.contains(QStringLiteral("tool-did-not-start")),
             finding == QLatin1String("tool-did-not-start"));
    QCOMPARE(run.exitCode, exitCode);
}

namespace {

// A mistake a release engineer makes, put into a copy of the sample update.
enum class Mistake
{
    KernelPackageCut,
    AbsoluteLibraryLink,
    DanglingLibraryLink,
    LibSectionMissing,
    SectionNameInLowerCase,
    NeedUpdateAsText,
    NeedUpdateMisspelt,
    BeforeVersionMisspelt,
    LetterOInVersion,
    CommaInVersion,
    TrailingDotInVersion,
    ResultFileNotJson,
    StartUpScriptWithCrlf,
    DesktopEntryWithCrlf,
    EmptyModule,
    HelperNotExecutable,
    LibraryOnlyOwnerReads,
    LibraryForX86,
    ModuleFor32BitArm,
    ModuleForOtherKernel,
    LibraryNotElf,
    LibFolderInLowerCase,
    ConfigWithComments,
    KernelPackageIsHtml,
    KernelPackageForAmd64,
    KernelPackageRenamed,
    NoneButTheBoardsVersion // the sample as it is, previewed from a version it does nothing on
};

const char *const kSampleConfig = R"({
    "AutoRun": { "NeedUpdate": false, "BeforeVersion": "1.1.5" },
    "Kernel": { "NeedUpdate": true, "BeforeVersion": "1.1.5" },
    "Apt_Get": { "NeedUpdate": true, "BeforeVersion": "1.1.5" },
    "Driver": { "NeedUpdate": true, "BeforeVersion": "1.1.5" },
    "Lib": { "NeedUpdate": true, "BeforeVersion": "1.1.5" }
}
)";

// Starts from the unchanged text each time, so two calls for one payload would not add up: the
// second would undo the first. QByteArray::replace changes every occurrence, so the text to
// replace has to be long enough to occur once. The check before it keeps a string that no longer
// matches from silently leaving the payload without its mistake.
void replaceInConfig(const QString &dir, const QByteArray &from, const QByteArray &to)
{
    QByteArray config(kSampleConfig);
    QVERIFY(config.contains(from));
    writeFile(dir + "/OTA_UpdateConfig.json", config.replace(from, to));
}

// Takes the first .deb by name, whatever it is called. After a mistake that renames or rebuilds
// the package it therefore returns the new path, which the test relies on when it resolves
// "PACKAGE".
QString kernelPackage(const QString &dir)
{
    return QDir(dir + "/Kernel").entryInfoList({"*.deb"}, QDir::Files).value(0).absoluteFilePath();
}

// A file that cannot be opened reads as empty. Callers that depend on the content check for an
// expected part of it before they go on.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Expects a file with plain newlines; one that already had CRLF would end up with two carriage
// returns in each line.
void withCrlf(const QString &path)
{
    writeFile(path, readFile(path).replace("\n", "\r\n"));
}

// The first bytes of an ELF file's header, as a build for another machine writes them; the rest is zeros.
QByteArray elfHeader(char elfClass, quint16 type, quint16 machine)
{
    // The literal is split because a hex escape takes in all hex digits after it: in one piece,
    // the E of "ELF" would become part of the escape. The explicit length of 4 belongs to the
    // joined bytes.
    QByteArray header("\x7f"
                      "ELF",
                      4);
    // Class, byte order, version and nine padding bytes complete the 16 bytes of identification,
    // so that the file's type lands at offset 16 and the machine at offset 18, where an ELF reader
    // looks for them.
    header += elfClass;
    header += QByteArray("\x01\x01", 2); // little-endian, version 1
    header += QByteArray(9, '\0');
    // Both fields are written low byte first, to agree with the little-endian mark above. Machine
    // 62, for x86-64, becomes the bytes 3e 00.
    header += char(type & 0xff);
    header += char(type >> 8);
    header += char(machine & 0xff);
    header += char(machine >> 8);
    // With 20 bytes written so far the result has 148, more than the 64 of a complete 64-bit
    // header. A file ending earlier could be refused as cut short before its machine is looked at.
    return header + QByteArray(128, '\0');
}

// A package built as the sample's, with another architecture in its control file.
void buildKernelPackageFor(const QString &architecture, const QString &dir)
{
    // The build folder is removed when the function returns, so dpkg-deb has to be waited for
    // inside it.
    QTemporaryDir source;
    QVERIFY(source.isValid());
    QByteArray control = readFile(SAMPLE_KERNEL_PACKAGE_SOURCE "/DEBIAN/control");
    // The control file is the sample's with one word changed, so that the architecture is the one
    // thing that can be wrong with the package.
    writeFile(source.filePath("DEBIAN/control"), control.replace("arm64", architecture.toUtf8()));
    // The old package goes first. With two of them in the folder, kernelPackage might return the
    // wrong one, and the payload would hold a second mistake.
    QVERIFY(QFile::remove(kernelPackage(dir)));
    QProcess build;
    // --root-owner-group records root as the owner of the files, so the package can be built by an
    // ordinary user.
    build.start("dpkg-deb",
                {"--root-owner-group", "--build", source.path(),
                 dir + "/Kernel/linux-image-legacy-rockchip-rk3588_6.1.84-sample_" + architecture + ".deb"});
    QVERIFY(build.waitForFinished(-1) && build.exitCode() == 0);
}

// Copies the sample, writes a valid result file for a board at 1.1.1 and then changes one thing.
// The result file lies outside the payload; callers that use --from leave it unused. A case that
// needs a section to be due changes the configuration too, since the mistake would otherwise have
// no effect.
void makeMistake(Mistake mistake, const QString &dir, const QString &resultFile)
{
    copySamplePayload(dir);
    writeFile(resultFile, R"({"OTADownloaded": true, "FromVersion": "1.1.1"})");
    const QString library = dir + "/Lib/librockchip_vpu.so.0";
    switch (mistake) {
    case Mistake::KernelPackageCut: {
        QFile package(kernelPackage(dir));
        QVERIFY(package.open(QIODevice::ReadWrite));
        // The cut at 700 bytes falls after the control part, so the package's name and version can
        // still be read while its files are gone. Reading just the metadata would not notice. The
        // number depends on the size of the sample package's control part.
        QVERIFY(package.resize(700));
        break;
    }
    // The library is removed first because QFile::link does not replace an existing file.
    case Mistake::AbsoluteLibraryLink:
        QVERIFY(QFile::remove(library));
        QVERIFY(QFile::link("/home/builder/out/librockchip_vpu.so.0.9", library));
        break;
    case Mistake::DanglingLibraryLink:
        QVERIFY(QFile::remove(library));
        QVERIFY(QFile::link("librockchip_vpu.so.0.9", library));
        break;
    case Mistake::LibSectionMissing:
        // The comma that ended Driver's line is taken out together with the section. Left behind,
        // it would make the file invalid JSON, which is a different mistake.
        replaceInConfig(dir, ",\n    \"Lib\": { \"NeedUpdate\": true, \"BeforeVersion\": \"1.1.5\" }", "");
        break;
    case Mistake::SectionNameInLowerCase:
        replaceInConfig(dir, "\"Driver\"", "\"driver\"");
        break;
    case Mistake::NeedUpdateAsText:
        replaceInConfig(dir, "\"Lib\": { \"NeedUpdate\": true", "\"Lib\": { \"NeedUpdate\": \"true\"");
        break;
    case Mistake::NeedUpdateMisspelt:
        replaceInConfig(dir, "\"Lib\": { \"NeedUpdate\"", "\"Lib\": { \"NeedUpdte\"");
        break;
    case Mistake::BeforeVersionMisspelt:
        replaceInConfig(dir, "\"Lib\": { \"NeedUpdate\": true, \"BeforeVersion\"",
                        "\"Lib\": { \"NeedUpdate\": true, \"BeforeVerison\"");
        break;
    // "1.1.5" occurs five times in the configuration, so the text to replace runs on to the
    // closing brace of the file. Only Lib's line, the last one, is followed by it; the other
    // sections end in a comma.
    case Mistake::LetterOInVersion:
        replaceInConfig(dir, "true, \"BeforeVersion\": \"1.1.5\" }\n}",
                        "true, \"BeforeVersion\": \"1.1.O\" }\n}");
        break;
    case Mistake::CommaInVersion:
        replaceInConfig(dir, "true, \"BeforeVersion\": \"1.1.5\" }\n}",
                        "true, \"BeforeVersion\": \"1.2,0\" }\n}");
        break;
    case Mistake::TrailingDotInVersion:
        replaceInConfig(dir, "true, \"BeforeVersion\": \"1.1.5\" }\n}",
                        "true, \"BeforeVersion\": \"1.1.5.\" }\n}");
        break;
    case Mistake::ResultFileNotJson:
        writeFile(resultFile, "{\"OTADownloaded\": true, \"FromVersion\": \"1.1.1\",}\n");
        break;
    // The sample leaves AutoRun not due. It is switched on here so that the file with the wrong
    // line endings is one the update really installs. The same holds for the desktop entry below.
    case Mistake::StartUpScriptWithCrlf:
        replaceInConfig(dir, "\"AutoRun\": { \"NeedUpdate\": false", "\"AutoRun\": { \"NeedUpdate\": true");
        withCrlf(dir + "/AutoRun/rc.local");
        break;
    case Mistake::DesktopEntryWithCrlf:
        replaceInConfig(dir, "\"AutoRun\": { \"NeedUpdate\": false", "\"AutoRun\": { \"NeedUpdate\": true");
        withCrlf(dir + "/AutoRun/update_check.desktop");
        break;
    case Mistake::EmptyModule:
        writeFile(dir + "/Driver/uvc_sample.ko", QByteArray());
        break;
    case Mistake::HelperNotExecutable:
        // The mode is set to 0604: still readable, so that the missing execute bit is the one
        // thing wrong. In the next case the mode becomes 0600, which only the owner can read.
        QVERIFY(QFile::setPermissions(dir + "/Driver/uvc-gadget",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        break;
    case Mistake::LibraryOnlyOwnerReads:
        QVERIFY(QFile::setPermissions(library, QFile::ReadOwner | QFile::WriteOwner));
        break;
    case Mistake::LibraryForX86:
        writeFile(library, elfHeader(2, 3, 62));
        break;
    case Mistake::ModuleFor32BitArm:
        writeFile(dir + "/Driver/uvc_sample.ko", elfHeader(1, 1, 40));
        break;
    // The new release text has the same length as the old one, 13 characters, so the offsets
    // inside the ELF file stay right and the module is valid in every other way. The check before
    // it makes sure the sample still has the release that is replaced.
    case Mistake::ModuleForOtherKernel: {
        QByteArray module = readFile(dir + "/Driver/uvc_sample.ko");
        QVERIFY(module.contains("vermagic=6.1.84-sample "));
        writeFile(dir + "/Driver/uvc_sample.ko",
                  module.replace("vermagic=6.1.84-sample ", "vermagic=6.1.99-other1 "));
        break;
    }
    case Mistake::LibraryNotElf:
        // A line of a linker script, which can stand under a library's name where programs are
        // built but cannot be loaded when one runs.
        writeFile(library, "INPUT(librockchip_vpu.so.0.9)\n");
        break;
    case Mistake::LibFolderInLowerCase:
        QVERIFY(QDir(dir).rename("Lib", "lib"));
        break;
    case Mistake::ConfigWithComments:
        replaceInConfig(dir, "{\n    \"AutoRun\"", "{\n    // the camera's system parts\n    \"AutoRun\"");
        break;
    case Mistake::KernelPackageIsHtml:
        writeFile(kernelPackage(dir), "<!DOCTYPE html>\n<html><body>404 Not Found</body></html>\n");
        break;
    case Mistake::KernelPackageForAmd64:
        buildKernelPackageFor("amd64", dir);
        break;
    case Mistake::KernelPackageRenamed:
        QVERIFY(QFile::rename(kernelPackage(dir), dir + "/Kernel/kernel-6.1.84.deb"));
        break;
    case Mistake::NoneButTheBoardsVersion:
        break;
    }
}

} // namespace

// Lines are counted in kSampleConfig: Driver on 5, Lib on 6. A mistake about something absent,
// such as the missing Lib section, has no line and expects 0, and so do mistakes in binary files.
// Keys are paths with slashes, such as /Lib/NeedUpdate.
void tst_Preview::namesEachMistakeOnce_data()
{
    QTest::addColumn<Mistake>("mistake");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("file"); // "RESULT" for the result file given, "PACKAGE" for the kernel package
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("line"); // 0: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says"); // a hint the message gives; empty: none checked

    const QString config = QStringLiteral("OTA_UpdateConfig.json");
    QTest::newRow("kernel package cut after its control part")
        << Mistake::KernelPackageCut << "kernel-package-unusable"
        << "PACKAGE"
        << "" << 0 << 1 << "";
    QTest::newRow("absolute link in Lib") << Mistake::AbsoluteLibraryLink << "link-absolute"
                                          << "Lib/librockchip_vpu.so.0"
                                          << "" << 0 << 1 << "";
    QTest::newRow("dangling link in Lib") << Mistake::DanglingLibraryLink << "link-dangles"
                                          << "Lib/librockchip_vpu.so.0"
                                          << "" << 0 << 1 << "";
    QTest::newRow("Lib section missing")
        << Mistake::LibSectionMissing << "config-section-missing" << config << "/Lib" << 0 << 1 << "";
    QTest::newRow("Driver spelt driver")
        << Mistake::SectionNameInLowerCase << "config-unknown-section" << config << "/driver" << 5 << 1 << "";
    QTest::newRow("NeedUpdate as a text")
        << Mistake::NeedUpdateAsText << "config-wrong-type" << config << "/Lib/NeedUpdate" << 6 << 1 << "";
    QTest::newRow("NeedUpdate misspelt")
        << Mistake::NeedUpdateMisspelt << "config-unknown-key" << config << "/Lib/NeedUpdte" << 6 << 1 << "";
    QTest::newRow("BeforeVersion misspelt") << Mistake::BeforeVersionMisspelt << "config-unknown-key"
                                            << config << "/Lib/BeforeVerison" << 6 << 1 << "";
    QTest::newRow("letter O in a version") << Mistake::LetterOInVersion << "version-not-comparable" << config
                                           << "/Lib/BeforeVersion" << 6 << 1 << "";
    QTest::newRow("comma in a version") << Mistake::CommaInVersion << "version-not-comparable" << config
                                        << "/Lib/BeforeVersion" << 6 << 1 << "";
    QTest::newRow("trailing dot in a version") << Mistake::TrailingDotInVersion << "version-not-comparable"
                                               << config << "/Lib/BeforeVersion" << 6 << 1 << "";
    QTest::newRow("result file with a trailing comma") << Mistake::ResultFileNotJson << "result-not-json"
                                                       << "RESULT"
                                                       << "" << 1 << 1 << "";
    QTest::newRow("rc.local with CRLF") << Mistake::StartUpScriptWithCrlf << "line-endings-crlf"
                                        << "AutoRun/rc.local"
                                        << "" << 1 << 1 << "";
    QTest::newRow("desktop entry with CRLF") << Mistake::DesktopEntryWithCrlf << "line-endings-crlf"
                                             << "AutoRun/update_check.desktop"
                                             << "" << 1 << 1 << "";
    QTest::newRow("an empty module") << Mistake::EmptyModule << "driver-module-empty"
                                     << "Driver/uvc_sample.ko"
                                     << "" << 0 << 1 << "";
    QTest::newRow("uvc-gadget without its execute bit") << Mistake::HelperNotExecutable << "not-executable"
                                                        << "Driver/uvc-gadget"
                                                        << "" << 0 << 1 << "";
    QTest::newRow("a library of mode 0600") << Mistake::LibraryOnlyOwnerReads << "lib-not-readable"
                                            << "Lib/librockchip_vpu.so.0"
                                            << "" << 0 << 1 << "";
    QTest::newRow("a library built for x86-64") << Mistake::LibraryForX86 << "elf-wrong-machine"
                                                << "Lib/librockchip_vpu.so.0"
                                                << "" << 0 << 1 << "x86-64";
    QTest::newRow("a module built for 32-bit ARM") << Mistake::ModuleFor32BitArm << "elf-wrong-machine"
                                                   << "Driver/uvc_sample.ko"
                                                   << "" << 0 << 1 << "32-bit little-endian ARM";
    QTest::newRow("a module for another kernel release")
        << Mistake::ModuleForOtherKernel << "driver-module-other-kernel"
        << "Driver/uvc_sample.ko"
        << "" << 0 << 1 << "kernel package installs 6.1.84-sample";
    QTest::newRow("a library that is no ELF file") << Mistake::LibraryNotElf << "not-elf"
                                                   << "Lib/librockchip_vpu.so.0"
                                                   << "" << 0 << 1 << "a text file";
    QTest::newRow("lib/ for Lib/") << Mistake::LibFolderInLowerCase << "folder-missing"
                                   << "Lib/"
                                   << "" << 0 << 1 << "folder names are case-sensitive; found lib/";
    // The file cannot be parsed, so there is no key to name, just the line at which reading
    // failed.
    QTest::newRow("configuration with a comment") << Mistake::ConfigWithComments << "config-unreadable"
                                                  << config << "" << 2 << 1 << "JSON has no comments";
    QTest::newRow("kernel package that is a web page")
        << Mistake::KernelPackageIsHtml << "kernel-package-unusable"
        << "PACKAGE"
        << "" << 0 << 1 << "an HTML page";
    QTest::newRow("kernel package for amd64") << Mistake::KernelPackageForAmd64 << "kernel-package-unusable"
                                              << "PACKAGE"
                                              << "" << 0 << 1 << "";
    QTest::newRow("kernel package renamed") << Mistake::KernelPackageRenamed << "kernel-package-missing"
                                            << "Kernel/"
                                            << "" << 0 << 1 << "found: Kernel/kernel-6.1.84.deb";
}

// Each payload holds one mistake: the preview names it by one error with its code, file, key and line,
// and any other finding is at most a warning or an info.
void tst_Preview::namesEachMistakeOnce()
{
    QFETCH(Mistake, mistake);
    QFETCH(QString, code);
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(int, line);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QTemporaryDir payload;
    // The result file gets a folder of its own, so that it is not judged as a part of the payload.
    QTemporaryDir elsewhere;
    QVERIFY2(payload.isValid() && elsewhere.isValid(), qPrintable(payload.errorString()));
    const QString resultFile = elsewhere.filePath("OTAMessage.result");
    makeMistake(mistake, payload.path(), resultFile);
    // The two placeholders are resolved after the mistake has been made, because the temporary
    // paths are not known to the data function and the package may have been rebuilt under another
    // name.
    if (file == QLatin1String("RESULT"))
        file = resultFile;
    if (file == QLatin1String("PACKAGE"))
        file = QDir(payload.path()).relativeFilePath(kernelPackage(payload.path()));

    // The result file is passed instead of a version, since one of the mistakes is in that file
    // and --from would bypass it.
    const Outcome run = runPreview({"--app", payload.path(), "--result", resultFile, "--json"});
    const QJsonObject report = parseReport(run);

    // Only errors are collected and exactly one is allowed. Warnings and infos may stand beside
    // it, and on failure the whole list is printed.
    QJsonArray errors;
    for (const QJsonValue &finding : report.value("findings").toArray()) {
        if (finding.toObject().value("severity") == QLatin1String("error"))
            errors << finding;
    }
    QVERIFY2(errors.size() == 1, QJsonDocument(errors).toJson().constData());
    const QJsonObject error = errors.first().toObject();
    QCOMPARE(error.value("code").toString(), code);
    QCOMPARE(error.value("file").toString(), file);
    QCOMPARE(error.value("key").toString(), key);
    QCOMPARE(error.value("line").toInt(), line);
    // Every text contains the empty string, so a row without a hint passes this line without
    // checking anything.
    QVERIFY2(error.value("message").toString().contains(says), qPrintable(error.value("message").toString()));
    QCOMPARE(run.exitCode, exitCode);
}

// The echoes are consequences in the run of what was already found in the payload. A kernel
// package that cannot be used makes its section fail; the dangling link makes Lib fail and, as Lib
// stays due, run again in the next start, which repeats its commands. The last row has a warning
// as its cause, the others an error.
void tst_Preview::foldsWhatFollowsFromAMistake_data()
{
    QTest::addColumn<Mistake>("mistake");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QStringList>("echoes"); // the codes folded under the cause
    QTest::addColumn<QString>("verdictSays");

    QTest::newRow("kernel package for amd64")
        << Mistake::KernelPackageForAmd64 << "1.1.1"
        << "kernel-package-unusable" << QStringList{"section-failed"} << "Kernel is still due";
    QTest::newRow("kernel package renamed")
        << Mistake::KernelPackageRenamed << "1.1.1"
        << "kernel-package-missing" << QStringList{"kernel-not-a-package", "section-failed"}
        << "Kernel is still due";
    QTest::newRow("one dangling link, its section run again")
        << Mistake::DanglingLibraryLink << "1.1.1"
        << "link-dangles" << QStringList{"section-failed", "command-repeated"} << "Lib is still due";
    QTest::newRow("BeforeVersion not raised")
        << Mistake::NoneButTheBoardsVersion << "1.1.5"
        << "update-does-nothing" << QStringList{"section-not-due"}
        << "the update does nothing on a board at version 1.1.5 (warning update-does-nothing)";
}

// One mistake, one finding: what only follows from it is folded under it, never counted, and does not
// fail a run that fails on warnings.
void tst_Preview::foldsWhatFollowsFromAMistake()
{
    QFETCH(Mistake, mistake);
    QFETCH(QString, from);
    QFETCH(QString, cause);
    QFETCH(QStringList, echoes);
    QFETCH(QString, verdictSays);
    QTemporaryDir payload;
    QTemporaryDir elsewhere;
    QVERIFY2(payload.isValid() && elsewhere.isValid(), qPrintable(payload.errorString()));
    makeMistake(mistake, payload.path(), elsewhere.filePath("OTAMessage.result"));

    const Outcome run =
        runPreview({"--app", payload.path(), "--from", from, "--json", "--verbose", "--fail-on", "warning"});
    const QJsonObject report = parseReport(run);

    // Splits the findings in two. Those without "echoOf" go into a list, so that a cause said
    // twice would fail the comparison; the folded codes go into a set, since one echo may come up
    // for several starts.
    QStringList own;
    QSet<QString> folded;
    for (const QJsonValue &value : report.value("findings").toArray()) {
        const QJsonObject finding = value.toObject();
        if (!finding.contains("echoOf")) {
            own << finding.value("code").toString();
            continue;
        }
        QCOMPARE(finding.value("echoOf").toString(), cause);
        folded << finding.value("code").toString();
    }
    QCOMPARE(own, QStringList{cause});
    QCOMPARE(folded, QSet<QString>(echoes.begin(), echoes.end()));
    // Errors and warnings add up to 1, the cause itself. This shows that the folded findings are
    // left out of the totals, whichever of the two severities the cause has.
    const bool causeIsError = report.value("errors").toInt() == 1;
    QCOMPARE(report.value("errors").toInt() + report.value("warnings").toInt(), 1);
    QVERIFY2(report.value("verdict").toObject().value("text").toString().contains(verdictSays),
             qPrintable(report.value("verdict").toObject().value("text").toString()));
    QCOMPARE(run.exitCode, 1);
    // With --fail-on warning the status is 1 for either severity. For the row whose cause is a
    // warning, a second run without the option shows that the option made the difference.
    if (!causeIsError) {
        const Outcome byDefault = runPreview({"--app", payload.path(), "--from", from});
        QCOMPARE(byDefault.exitCode, 0);
    }
}

// Each row sets one of the tool's variables to a folder that would change the result if the
// simulated board saw it: a held lock would make the tool wait, and a library under the missing
// name would hide the error.
void tst_Preview::readsNothingOfTheHost_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("hostFolder"); // the tool's variable for it, set in the preview's environment
    QTest::addColumn<QString>("hostFile");   // held locked, or a library of a link's name
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<FindingKeys>("findings");

    QTest::newRow("dpkg's lock held on the host") << Fixture::Sample << "UPDATE_CHECK_DPKG_ADMIN_DIR"
                                                  << "lock-frontend"
                                                  << "handsOver" << FindingKeys{};
    QTest::newRow("a library of a link's name on the host")
        << Fixture::DanglingLinks << "UPDATE_CHECK_SYSTEM_ROOT"
        << "usr/lib/aarch64-linux-gnu/libqelv_rockchip_vpu.so.0"
        << "handsOverWithWorkDue"
        << FindingKeys{keyOf("error", "lib-link-target-missing", "Lib/libqelv_rockchip_vpu.so.0")};
}

// The machine the preview runs on stands for the host: its folders, named to the tool through the
// environment the preview inherits, must not reach the simulated board.
void tst_Preview::readsNothingOfTheHost()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, hostFolder);
    QFETCH(QString, hostFile);
    QFETCH(QString, outcome);
    QFETCH(FindingKeys, findings);
    QTemporaryDir payload;
    QTemporaryDir host;
    QVERIFY2(payload.isValid() && host.isValid(), qPrintable(payload.errorString()));
    build(fixture, payload.path());
    QVERIFY(QDir(host.path()).mkpath("updates"));
    // The file gets the content of a real library, so that in the second row the host does offer a
    // usable target for the link. For the lock the content does not matter.
    writeFile(host.filePath(hostFile), readFile(SAMPLE_PAYLOAD_DIR "/Lib/librockchip_mpp.so.0"));
    // dpkg's lock is a POSIX record lock, as dpkg and apt take it.
    const int lockFd = ::open(QFile::encodeName(host.filePath(hostFile)).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(lockFd >= 0);
    // With start and length left at zero, the lock covers the whole file however long it grows.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A POSIX record lock belongs to this process and goes away as soon as the process closes any
    // descriptor of the file. So lockFd stays open until the preview has ended.
    QCOMPARE(::fcntl(lockFd, F_SETLK, &lock), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(hostFolder, host.path());

    const Outcome run = runPreview({"--app", payload.path(), "--from", "1.1.1", "--json"}, environment);
    ::close(lockFd);
    const QJsonObject report = parseReport(run);

    QCOMPARE(report.value("verdict").toObject().value("outcome").toString(), outcome);
    const FindingKeys found = payloadFindings(report);
    QVERIFY2(found == findings,
             qPrintable("found: " + describe(found) + "\nexpected: " + describe(findings)));
    // The word "waiting" anywhere in a start would show that the tool had met the lock. The start
    // is printed whole, so the failure shows where.
    for (const QJsonValue &start : report.value("starts").toArray())
        QVERIFY2(!QJsonDocument(start.toObject()).toJson().contains("waiting"),
                 QJsonDocument(start.toObject()).toJson().constData());
}

void tst_Preview::printsCompilerStyleLines()
{
    QTemporaryDir payload;
    QTemporaryDir elsewhere;
    QVERIFY2(payload.isValid() && elsewhere.isValid(), qPrintable(payload.errorString()));
    makeMistake(Mistake::NeedUpdateMisspelt, payload.path(), elsewhere.filePath("OTAMessage.result"));

    const Outcome run = runPreview({"--app", payload.path(), "--from", "1.1.1", "--format", "gcc"});

    const QByteArray expected = QFile::encodeName(QDir(payload.path()).filePath("OTA_UpdateConfig.json")) +
                                ":6:14: error: /Lib/NeedUpdte: ";
    QVERIFY2(run.output.contains(expected), run.output.constData());
    QVERIFY2(run.output.contains(" [config-unknown-key]\n"), run.output.constData());
    QCOMPARE(run.exitCode, 1);
}

// Standard error on a terminal gets a line rewritten in place while each start runs; the start's own line
// replaces it. Without a terminal (every other test) there is none.
void tst_Preview::showsLiveProgressOnATerminal()
{
    // A pseudo-terminal has two ends: the preview writes to one as its standard error, and this
    // test reads the other.
    int terminal = -1;
    int terminalSide = -1;
    QCOMPARE(::openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr), 0);
    QProcess preview;
    // The modifier runs in the child process between fork and exec, after QProcess has set up its
    // own channels, so this dup2 has the last word on standard error. Standard output remains a
    // pipe.
    preview.setChildProcessModifier([terminalSide] { ::dup2(terminalSide, STDERR_FILENO); });
    preview.start(PREVIEW_EXECUTABLE, {"--app", SAMPLE_PAYLOAD_DIR, "--from", "1.1.1"});
    ::close(terminalSide);
    QByteArray shown;
    char buffer[4096];
    // Takes what is there without waiting: the zero timeout of poll ends the loop when nothing is
    // left to read. It is called throughout the run because a terminal's buffer is small, and a
    // preview whose output nobody reads would block while writing.
    auto readTerminal = [&] {
        pollfd ready{terminal, POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got <= 0)
                break;
            shown.append(buffer, got);
        }
    };
    while (!preview.waitForFinished(50))
        readTerminal();
    // One more pass for what was written between the last reading and the end of the preview.
    readTerminal();
    ::close(terminal);

    QCOMPARE(preview.exitCode(), 0);
    // The carriage return goes back to the start of the line and the escape sequence erases to its
    // end, which is how a line is rewritten in place.
    QVERIFY2(shown.contains("\r\033[Kupdate_check-preview: start 2: "), shown.constData());
    // The second start runs the system packages, drivers and libraries: 3 + 11 + 20 = 34 commands,
    // the numbers listed in saysWhatEachStartRanAndLeft_data. A change to the commands of one of
    // these sections changes this total too.
    QVERIFY2(shown.contains(" of 34 commands, "), shown.constData());
    QVERIFY2(shown.contains("\r\033[Kupdate_check-preview: start 3 (no step): hands over"),
             shown.constData());
}

void tst_Preview::failsOnWarningsWhenAsked()
{
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    copySamplePayload(payload.path());
    // A name that starts with a dash is a warning, so this payload has something to report and no
    // error, which is the case where --fail-on decides the status.
    writeFile(payload.filePath("Lib/-rf"), "a name that reads as an option\n");

    const Outcome byDefault = runPreview({"--app", payload.path(), "--from", "1.1.1"});
    const Outcome onWarning =
        runPreview({"--app", payload.path(), "--from", "1.1.1", "--fail-on", "warning"});

    QVERIFY2(byDefault.output.contains("warning [name-starts-with-dash] Lib/-rf: "),
             byDefault.output.constData());
    QCOMPARE(byDefault.exitCode, 0);
    QCOMPARE(onWarning.exitCode, 1);
}

void tst_Preview::explainsItself()
{
    const Outcome help = runPreview({"--help"});
    const Outcome version = runPreview({"--version"});

    QCOMPARE(help.exitCode, 0);
    // The options the help has to mention, followed by two texts that are no options: the heading
    // of the exit statuses and the guide's path. A new option belongs in this list as well.
    for (const char *option : {"--app", "--result", "--from", "--downloaded", "--not-downloaded", "--json",
                               "--verbose", "--fail-on", "--max-starts", "--idle-limit", "--start-limit",
                               "--window", "--help", "--version", "Exit status", "docs/release-guide.md"})
        QVERIFY2(help.output.contains(option), option);
    QCOMPARE(version.exitCode, 0);
    QVERIFY2(version.output.startsWith("update_check-preview "), version.output.constData());
}

// By default the findings and the verdict; with --verbose each start's plan and work, each line once.
void tst_Preview::saysEachLineOnce()
{
    // The same payload is previewed twice and the lines are counted. In the brief form standard
    // output has one line, the verdict, while the three start lines go to standard error.
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    copySamplePayload(payload.path());

    const Outcome brief = runPreview({"--app", payload.path(), "--from", "1.1.1"});
    const Outcome verbose = runPreview({"--app", payload.path(), "--from", "1.1.1", "--verbose"});

    QCOMPARE(brief.output.trimmed().split('\n').size(), 1);
    QVERIFY2(brief.output.trimmed().startsWith("Verdict: hands over"), brief.output.constData());
    QCOMPARE(brief.errors.count("update_check-preview: start "), 3);
    QCOMPARE(verbose.exitCode, 0);
    // The kernel is installed in the first start alone, so a second "dpkg -i" would mean that the
    // command was printed twice. The line with which the tool begins appears once for each of the
    // three starts.
    QCOMPARE(verbose.output.count(" dpkg -i "), 1);
    QCOMPARE(verbose.output.count("Start checking..."), 3);
    QCOMPARE(verbose.output.count("Verdict: "), 1);
    QVERIFY2(verbose.output.contains("  Plan: Step 1 of 4: Kernel (1 command); Step 2 of 4: "),
             verbose.output.constData());
}

// The lines are expected word for word, with their numbers of commands. Steps are numbered anew in
// each start from what is still due: after the kernel has been done as 1 of 4, the next start
// counts from 1 to 3.
void tst_Preview::saysWhatEachStartRanAndLeft_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("danglingLink");
    QTest::addColumn<QStringList>("startLines"); // standard error, one line a start

    QTest::newRow("the kernel restarts the board before the other steps")
        << "1.1.1" << false
        << QStringList{"start 1 (ran Step 1 of 4: Kernel (1 command); left for the next start: System "
                       "packages, Drivers, Libraries): reboot",
                       "start 2 (ran Step 1 of 3: System packages (3 commands), Step 2 of 3: Drivers (11 "
                       "commands), Step 3 of 3: Libraries (20 commands)): reboot",
                       "start 3 (no step): hands over: camera application started, tool ended"};
    // The preparation is a start of its own. The starts after it follow the legacy variant, in
    // which the sample has just the kernel and the system packages due, and the kernel again
    // causes a reboot between the two.
    QTest::newRow("the legacy preparation, then its own configuration")
        << "1.0.7" << false
        << QStringList{"start 1 (the legacy preparation): reboot",
                       "start 2 (ran Step 1 of 2: Kernel (1 command); left for the next start: System "
                       "packages): reboot",
                       "start 3 (ran Step 1 of 1: System packages (3 commands)): reboot",
                       "start 4 (no step): hands over: camera application started, tool ended"};
    // The failing step runs 17 commands where the complete one runs 20. The other sections are
    // recorded as done, so the third start has Lib alone, and after it fails again the board hands
    // over with it still due.
    QTest::newRow("a failed step is told as run and failed")
        << "1.1.1" << true
        << QStringList{"start 1 (ran Step 1 of 4: Kernel (1 command); left for the next start: System "
                       "packages, Drivers, Libraries): reboot",
                       "start 2 (ran Step 1 of 3: System packages (3 commands), Step 2 of 3: Drivers (11 "
                       "commands), Step 3 of 3: Libraries (17 commands, failed)): reboot",
                       "start 3 (ran Step 1 of 1: Libraries (17 commands, failed)): hands over: camera "
                       "application started, tool ended"};
}

// Each start's line says what ran in it and what it left for the next, not the whole plan it began with.
void tst_Preview::saysWhatEachStartRanAndLeft()
{
    QFETCH(QString, from);
    QFETCH(bool, danglingLink);
    QFETCH(QStringList, startLines);
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    copySamplePayload(payload.path());
    if (danglingLink)
        QVERIFY(QFile::remove(payload.filePath("Lib/libqelv_rockchip_vpu.so.0")));

    const Outcome run = runPreview({"--app", payload.path(), "--from", from});

    // Picks the start lines out of standard error and takes off the program's name. The complete
    // lists are compared, so one start too many fails as well.
    QStringList told;
    for (const QByteArray &line : run.errors.split('\n')) {
        if (line.startsWith("update_check-preview: start "))
            told << QString::fromUtf8(line.mid(int(qstrlen("update_check-preview: "))));
    }
    QCOMPARE(told, startLines);
    QCOMPARE(run.exitCode, danglingLink ? 1 : 0);
}

// The display given answers to nobody. Rows that draw offscreen must not notice that, while
// --window has to fail on it: with status 1 when a display is named and does not answer, and with
// 2, as bad usage, when none is named.
void tst_Preview::showsTheWindowOnTheDisplay_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("display"); // empty: not set
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    // A display that no server answers: only a tool that opens its window there notices.
    const QString noServer = QStringLiteral(":4093");
    QTest::newRow("offscreen, whatever DISPLAY names")
        << QStringList{} << noServer << 0 << "Verdict: hands over to the camera application after 3 starts";
    QTest::newRow("--window on a display that does not answer")
        << QStringList{"--window"} << noServer << 1
        << "error [ends-without-handover] start 1: the tool ended (status 1) without starting the camera "
           "application";
    QTest::newRow("--window without DISPLAY")
        << QStringList{"--window"} << QString() << 2 << "--window needs a display, and DISPLAY is not set";
}

// With --window each start's dialog goes to the display DISPLAY names, as on the board; without it the
// dialog is drawn offscreen and no display is needed. tst_realwindow looks at the window itself.
void tst_Preview::showsTheWindowOnTheDisplay()
{
    QFETCH(QStringList, options);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // On a desktop with Wayland the tool might open its window there and not use DISPLAY at all,
    // so the variable is taken out of the inherited environment.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (display.isEmpty())
        environment.remove(QStringLiteral("DISPLAY"));
    else
        environment.insert(QStringLiteral("DISPLAY"), display);

    const Outcome run =
        runPreview(QStringList{"--app", SAMPLE_PAYLOAD_DIR, "--from", "1.1.1"} + options, environment);

    QCOMPARE(run.exitCode, exitCode);
    // The verdict and the findings are on standard output, the usage error is on standard error,
    // so the text is looked for in both together.
    QVERIFY2((run.output + run.errors).contains(says.toUtf8()), (run.output + run.errors).constData());
}

void tst_Preview::leavesNoTemporaryBoard_data()
{
    QTest::addColumn<int>("signalNumber"); // 0: left to end by itself
    QTest::newRow("a normal end, with a name that is not UTF-8") << 0;
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void tst_Preview::leavesNoTemporaryBoard()
{
    QFETCH(int, signalNumber);
    // The preview gets a temporary folder of its own through TMPDIR, so whatever is left in it at
    // the end was left by the preview.
    QTemporaryDir temporary;
    QTemporaryDir payload;
    QVERIFY2(temporary.isValid() && payload.isValid(), qPrintable(temporary.errorString()));
    copySamplePayload(payload.path());
    // The name is not valid UTF-8. A removal that went through Qt paths could fail to name the
    // copied file and leave it behind with its folder.
    const QByteArray oddName = QFile::encodeName(payload.path()) + "/Lib/caf\xe9.so";
    const int fd = ::open(oddName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temporary.path());

    QProcess preview;
    preview.setProcessEnvironment(environment);
    preview.start(PREVIEW_EXECUTABLE, {"--app", payload.path(), "--from", "1.1.1"});
    if (signalNumber != 0) {
        // Signalled while the tool runs its first start on the simulated board.
        QElapsedTimer waited;
        waited.start();
        // The simulated sudo's log of the first start shows that the tool has begun to run
        // commands. AllDirs makes the iterator list directories whatever their name, hence the
        // check that the entry is a file.
        auto firstStartRuns = [&] {
            QDirIterator it(temporary.path(), {"sudo-1.log"},
                            QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                if (it.nextFileInfo().isFile())
                    return true;
            }
            return false;
        };
        // The wait of 20 ms in waitForFinished is also the pause between two looks. The loop ends
        // when the log is there, when the preview has ended too early, or after five minutes; the
        // check below it accepts only the first of these.
        while (!firstStartRuns() && !preview.waitForFinished(20) && waited.elapsed() < 300000) {
        }
        QVERIFY(firstStartRuns());
        QCOMPARE(::kill(pid_t(preview.processId()), signalNumber), 0);
    }
    preview.waitForFinished(-1);

    // The watcher removes the folder once the preview has gone; the tool it ran may take a moment to end.
    QElapsedTimer waited;
    waited.start();
    // The folder is polled for up to a minute, because the removal goes on after the preview
    // itself has gone and waiting for the process is not enough.
    while (!QDir(temporary.path()).isEmpty() && waited.elapsed() < 60000)
        QThread::msleep(50);
    QVERIFY2(
        QDir(temporary.path()).isEmpty(),
        qPrintable(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ")));
}

namespace {

// Returns the first match. If there is none, the empty object gives empty values, and the
// comparison at the caller fails without a check of its own.
QJsonObject findingOf(const QJsonObject &report, const QString &code, const QString &file)
{
    for (const QJsonValue &value : report.value("findings").toArray()) {
        const QJsonObject finding = value.toObject();
        if (finding.value("code") == code && finding.value("file") == file)
            return finding;
    }
    return {};
}

// Goes with findingOf, which would not notice a second finding of the same code and file.
int countOf(const QJsonObject &report, const QString &code, const QString &file)
{
    const QJsonArray findings = report.value("findings").toArray();
    return int(std::count_if(findings.begin(), findings.end(), [&](const QJsonValue &value) {
        return value.toObject().value("code") == code && value.toObject().value("file") == file;
    }));
}

// Keeps the order of the array, since the callers also check the order in which versions are
// listed.
QStringList stringsOf(const QJsonValue &value)
{
    QStringList strings;
    for (const QJsonValue &item : value.toArray())
        strings << item.toString();
    return strings;
}

} // namespace

// A payload whose configuration has two BeforeVersion boundaries and whose legacy variant a third: each
// path through the plan is previewed once with the versions it stands for, and a finding holding for
// several paths is said once with all their versions.
void tst_Preview::previewsEveryPathOnce()
{
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    copySamplePayload(payload.path());
    QJsonObject config;
    // Kernel is due before 1.2.0 and the other marked sections before 1.1.5, so a board between
    // the two has the kernel alone to install.
    for (const char *section : {"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"})
        config.insert(section,
                      QJsonObject{{"NeedUpdate", QString(section) != "AutoRun"},
                                  {"BeforeVersion", QString(section) == "Kernel" ? "1.2.0" : "1.1.5"}});
    writeFile(payload.filePath("OTA_UpdateConfig.json"), QJsonDocument(config).toJson());
    // The variant starts as a copy and differs in the kernel's boundary of 1.1.3. Changing it
    // leaves the main configuration as it is.
    QJsonObject variant = config;
    variant.insert("Kernel", QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.3"}});
    writeFile(payload.filePath("OTA_UpdateConfig_From107.json"), QJsonDocument(variant).toJson());
    // Only the legacy preparation installs the start-up files (AutoRun is not due): a broken rc.local is
    // its finding alone.
    QVERIFY(QFile::setPermissions(payload.filePath("AutoRun/rc.local"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // The preparation and the update from 1.1.4 copy Lib/; from 1.1.9 on Lib is no longer due.
    writeFile(payload.filePath("Lib/libbroken.so.0"), "an error page, not a library\n");
    writeFile(payload.filePath("Driver/README.txt"), "notes of the build\n");

    const Outcome run = runPreview({"--app", payload.path(), "--from", "all", "--json"});
    const QJsonObject report = parseReport(run);

    QList<QStringList> paths;
    for (const QJsonValue &path : report.value("paths").toArray())
        paths << stringsOf(path.toObject().value("versions"));
    // Versions with the same course share a path. The first three all go through the legacy
    // preparation. 1.1.2 and 1.1.4 lie below both boundaries of the main configuration and run the
    // same sections. At 1.1.9 just Kernel, due before 1.2.0, is left, and at 1.2.0 nothing is.
    const QList<QStringList> expected{
        {"1.0.7", "1.1.0", "no result file"}, {"1.1.2", "1.1.4"}, {"1.1.9"}, {"1.2.0"}};
    QCOMPARE(paths, expected);
    const QJsonArray pathObjects = report.value("paths").toArray();
    // A path is run with the first version of its list: the made-up result file says 1.0.7, and
    // the other two entries stand for the same run.
    QVERIFY(pathObjects.at(0).toObject().value("plan").toObject().value("legacyPreparation").toBool());
    QCOMPARE(pathObjects.at(0).toObject().value("resultFile").toObject().value("FromVersion").toString(),
             QStringLiteral("1.0.7"));
    for (const QJsonValue &path : pathObjects)
        QVERIFY2(!path.toObject().value("starts").toArray().isEmpty(), "every path's board runs");

    // The broken library is met on two paths and still reported once. Its versions are those of
    // both paths in path order; 1.1.9 and 1.2.0 are missing because Lib is not due there.
    QCOMPARE(countOf(report, "not-elf", "Lib/libbroken.so.0"), 1);
    QCOMPARE(stringsOf(findingOf(report, "not-elf", "Lib/libbroken.so.0").value("versions")),
             (QStringList{"1.0.7", "1.1.0", "no result file", "1.1.2", "1.1.4"}));
    QCOMPARE(countOf(report, "not-executable", "AutoRun/rc.local"), 1);
    QCOMPARE(stringsOf(findingOf(report, "not-executable", "AutoRun/rc.local").value("versions")),
             (QStringList{"1.0.7", "1.1.0", "no result file"}));
    // No section uses the README on any path, which is worth an info. The broken library is unused
    // on some paths but copied on others, so it must not be listed as unused.
    const QJsonObject unused = findingOf(report, "file-unused", "Driver/README.txt");
    QCOMPARE(unused.value("severity").toString(), QStringLiteral("info"));
    QCOMPARE(countOf(report, "file-unused", "Lib/libbroken.so.0"), 0);
    QCOMPARE(run.exitCode, 1);

    // Said once in text too, with its versions, after each path is listed once.
    const Outcome text = runPreview({"--app", payload.path(), "--from", "all"});
    const QString output = QString::fromUtf8(text.output);
    QCOMPARE(output.count("[not-elf] Lib/libbroken.so.0"), 1);
    QVERIFY2(
        output.contains("[not-elf] Lib/libbroken.so.0 from 1.0.7, 1.1.0, no result file, 1.1.2 and 1.1.4:"),
        qPrintable(output));
    QCOMPARE(output.count("Path 2 of 4, from 1.1.2 and 1.1.4:"), 1);
    // The multiline option lets ^ match at the start of each line, so this counts the headings of
    // the paths and not a mention inside a line.
    QCOMPARE(output.count(QRegularExpression("^Path \\d of 4", QRegularExpression::MultilineOption)), 4);
}

// --from given twice previews both versions, where it once kept the last alone.
void tst_Preview::previewsEachVersionGiven()
{
    const Outcome run =
        runPreview({"--app", SAMPLE_PAYLOAD_DIR, "--from", "1.0.7", "--from", "1.1.1", "--json"});
    const QJsonObject report = parseReport(run);
    const QJsonArray paths = report.value("paths").toArray();
    // The paths come in the order of the options, and each has its own plan: the legacy
    // preparation for 1.0.7 and none for 1.1.1. The status of 0 at the end covers both boards.
    QCOMPARE(paths.size(), 2);
    QCOMPARE(stringsOf(paths.at(0).toObject().value("versions")), QStringList{"1.0.7"});
    QCOMPARE(stringsOf(paths.at(1).toObject().value("versions")), QStringList{"1.1.1"});
    QVERIFY(paths.at(0).toObject().value("plan").toObject().value("legacyPreparation").toBool());
    QVERIFY(!paths.at(1).toObject().value("plan").toObject().value("legacyPreparation").toBool());
    QCOMPARE(paths.at(0).toObject().value("resultFile").toObject().value("FromVersion").toString(),
             QStringLiteral("1.0.7"));
    QCOMPARE(paths.at(1).toObject().value("verdict").toObject().value("outcome").toString(),
             QStringLiteral("handsOver"));
    QCOMPARE(run.exitCode, 0);
}

// That the update does nothing at the highest BeforeVersion is what a board already up to date should
// see when --from all makes that version up; a version the engineer names, or an update that runs no
// section from any version, is still warned about.
void tst_Preview::tellsTheHighestBoundaryDoingNothing_data()
{
    QTest::addColumn<bool>("nothingRunsAnywhere");
    QTest::addColumn<QStringList>("from");
    QTest::addColumn<QString>("severity");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("exitCode"); // with --fail-on warning

    // A version that --from all adds by itself gives an info, which does not fail the run even
    // with --fail-on warning. The same version named by the user gives a warning and status 1.
    QTest::newRow("made up by --from all") << false << QStringList{"all"} << "info"
                                           << "already at version 1.1.5, the highest BeforeVersion (info "
                                              "update-does-nothing)"
                                           << 0;
    QTest::newRow("named with --from") << false << QStringList{"1.1.5"} << "warning"
                                       << "but the update does nothing on a board at version 1.1.5 (warning "
                                          "update-does-nothing)"
                                       << 1;
    QTest::newRow("named beside another") << false << QStringList{"1.1.4", "1.1.5"} << "warning"
                                          << "but the update does nothing on a board at version 1.1.5 "
                                             "(warning update-does-nothing)"
                                          << 1;
    // Nothing runs on any path in this payload, so the made-up version is no excuse and the
    // finding is a warning again. It is told for 1.1.1, as 1.1.0 still belongs to the legacy
    // preparation.
    QTest::newRow("--from all, no path runs a section")
        << true << QStringList{"all"} << "warning"
        << "but the update does nothing on a board at version 1.1.1 (warning update-does-nothing)" << 1;
}

void tst_Preview::tellsTheHighestBoundaryDoingNothing()
{
    QFETCH(bool, nothingRunsAnywhere);
    QFETCH(QStringList, from);
    QFETCH(QString, severity);
    QFETCH(QString, verdict);
    QFETCH(int, exitCode);
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    copySamplePayload(payload.path());
    if (nothingRunsAnywhere) {
        // Lib's BeforeVersion was never raised past the oldest boards', and the legacy variant marks
        // nothing due: the highest BeforeVersion is the first version after the legacy preparation's.
        QJsonObject config;
        QJsonObject variant;
        // Lib is marked as due, but only before 1.0.5, which lies below each version tried here.
        // The variant marks nothing, so the boards that go through the preparation have no section
        // to run either.
        for (const char *section : {"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"}) {
            config.insert(section,
                          QJsonObject{{"NeedUpdate", QString(section) == "Lib"}, {"BeforeVersion", "1.0.5"}});
            variant.insert(section, QJsonObject{{"NeedUpdate", false}, {"BeforeVersion", "1.0.5"}});
        }
        writeFile(payload.filePath("OTA_UpdateConfig.json"), QJsonDocument(config).toJson());
        writeFile(payload.filePath("OTA_UpdateConfig_From107.json"), QJsonDocument(variant).toJson());
    }
    QStringList arguments{"--app", payload.path(), "--json", "--fail-on", "warning"};
    // The option is repeated once for each version, in the row's order.
    for (const QString &version : std::as_const(from))
        arguments << "--from" << version;

    const Outcome run = runPreview(arguments);
    const QJsonObject report = parseReport(run);

    QCOMPARE(countOf(report, "update-does-nothing", "OTA_UpdateConfig.json"), 1);
    QCOMPARE(findingOf(report, "update-does-nothing", "OTA_UpdateConfig.json").value("severity").toString(),
             severity);
    // With several versions the text stands in the verdict of its path, with one in the verdict of
    // the whole report. Both places are collected, so the rows need not say which applies.
    QStringList verdicts;
    for (const QJsonValue &path : report.value("paths").toArray())
        verdicts << path.toObject().value("verdict").toObject().value("text").toString();
    verdicts << report.value("verdict").toObject().value("text").toString();
    QVERIFY2(verdicts.join('\n').contains(verdict), qPrintable(verdicts.join('\n')));
    // The severity with an "s" is the name of the report's counter, "infos" or "warnings". A count
    // of 1 shows that there is no other finding of that severity.
    QCOMPARE(report.value(severity + "s").toInt(), 1);
    QCOMPARE(run.exitCode, exitCode);
}

TIMED_TEST_MAIN(tst_Preview)
#include "tst_preview.moc"
