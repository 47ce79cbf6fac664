/*
 * Runs the tool against a simulated board and checks what its service commands print, return and
 * leave on disk. A test sets up the configuration, the result file and the scripted sudo answers,
 * lets whole starts run to build up a journal, then calls --retry, --status or --journal. Board
 * files carry the state between those runs, so the order of the steps within a test matters.
 * Checks made inside helpers end the helper and not the test, which is why the tests ask for
 * currentTestFailed after the long setup.
 */
#include "lockholder.h"
#include "simulateddevice.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace DeviceCommands;

// What a service engineer does on a board, on the simulated device: `update_check --retry` after the tool
// gave an update up, `--status` for the fleet's scripts, the exit statuses that say the board's state, and
// the reader's filters, times and escaped output, on the board and on a journal copied off it.
class tst_ServiceCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: the _data slot fills the
    // table, then the test runs once for each row. Renaming one without the other breaks the pair.
    void retryAfterGivingUpTriesExactlyWhatWasArmed_data();
    void retryAfterGivingUpTriesExactlyWhatWasArmed();
    void retryIsRefusedWhileAStartRuns();
    void retryIsRefusedOnADamagedFile_data();
    void retryIsRefusedOnADamagedFile();
    void retryWithNothingGivenUpArmsNothing();
    void exitStatusSaysTheBoardsState_data();
    void exitStatusSaysTheBoardsState();
    void statusLineForScripts();
    void filtersPickTheStarts();
    void copiedJournalReadWithTheFilters();
    void durationsAndDoneInAnEarlierStart();
    void controlCharactersAreShownEscaped();
};

namespace {

// The failing apt rule prints this on stderr, together with exit status 100.
const QString kAptFailure = QStringLiteral("E: Unable to locate package avahi-daemon");
// The statuses as documented, written out: a change of them is a change for every fleet's scripts.
constexpr int kNothingToDo = 0;
// 1 is absent from this list: it is what --journal returns when the board has no journal, and the
// test of the exit statuses checks it as a bare number.
constexpr int kWillTryAgain = 3;
constexpr int kGivenUp = 4;
constexpr int kKernelNotInstalled = 5;
constexpr int kDamagedStateFile = 6;
constexpr int kStartRunning = 7;
constexpr int kNothingToRetry = 8;

// A file that cannot be opened reads as empty, so the before and after comparisons below can't
// tell an absent file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds all five sections each time and sets NeedUpdate to true just for the names in `due`. An
// empty list therefore gives a complete configuration with nothing due, not an empty one.
QJsonObject configWithDue(const QStringList &due)
{
    QJsonObject config;
    // The list holds plain C strings, so each element is converted into a QString of its own here;
    // a reference would bind to a temporary in any case.
    for (const QString name : {"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"})
        config.insert(name, QJsonObject{{"NeedUpdate", due.contains(name)}, {"BeforeVersion", "1.1.6"}});
    return config;
}

// The failure message carries the whole text searched, since the bare condition would not show
// what the tool printed. A failure marks the test as failed but returns just from this helper, so
// the caller goes on.
void verifySays(const QString &text, const QString &expected)
{
    QVERIFY2(text.contains(expected), qPrintable(QStringLiteral("\"%1\" not in:\n%2").arg(expected, text)));
}

// A board whose avahi-daemon install failed in three starts, after which the tool gave the update up.
void giveUpOnAptGet(SimulatedDevice &device)
{
    // Apt_Get alone is due, so each of the three starts can fail for one reason, and later checks
    // can expect exactly one name.
    device.writeConfig(configWithDue({"Apt_Get"}));
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    device.setSudoRules({rule(aptInstall("avahi-daemon"), {{"exit", 100}, {"stderr", kAptFailure + "\n"}}),
                         rebootEndsTool()});
    // Three is the limit the tool reports as maxFailedAttempts=3. With one start fewer the update
    // would still be pending, and the check of OTADownloaded below would fail.
    for (int start = 1; start <= 3; ++start)
        QVERIFY(device.run({"-r", "1"}).finished);
    QCOMPARE(device.readResultFile().value("OTADownloaded"), QJsonValue(false));
}

// A command that reads or arms; it runs nothing through sudo.
SimulatedDevice::Run serviceCommand(SimulatedDevice &device, const QStringList &arguments)
{
    // Commands recorded by earlier starts are dropped first; otherwise the check for an empty list
    // below would see the apt and reboot calls of the setup.
    device.clearCommands();
    const SimulatedDevice::Run run = device.run(arguments);
    // QVERIFY2 and QCOMPARE contain a plain `return;`, which does not compile in a function that
    // returns a value. The lambda gives them a void function to leave, and `run` is returned to
    // the caller either way.
    [&] {
        QVERIFY2(run.finished, qPrintable(run.debugOutput));
        QCOMPARE(device.commands(), QList<QStringList>());
    }();
    return run;
}

// Text that does not parse marks the test as failed and still returns an object, an empty one, so
// the comparisons that follow fail too instead of crashing.
QJsonObject jsonOf(const QString &text)
{
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8(), &error).object();
    [&] { QCOMPARE(error.error, QJsonParseError::NoError); }();
    return object;
}

// Reads the start numbers from the reader's text: it splits before each line beginning with "Start
// ", drops what comes ahead of the first, and keeps the first word of each piece. "...\nStart 2 at
// ..." gives "2". The order is that of the output, so the comparisons check order as well as
// choice.
QStringList startsTold(const QString &text)
{
    QStringList numbers;
    for (const QString &chunk : text.split("\nStart ").mid(1))
        numbers << chunk.section(' ', 0, 0);
    return numbers;
}

// Goes by where the lock file lies on disk, with the device's own lock folder as the fallback. The
// caller asks after giveUpOnAptGet, when three starts have already run.
QString lockFolderOf(const SimulatedDevice &device)
{
    return QFile::exists(device.pellavoDir() + "/update_check.lock") ? device.pellavoDir()
                                                                     : device.ownLockFolder();
}

} // namespace

void tst_ServiceCommands::retryAfterGivingUpTriesExactlyWhatWasArmed_data()
{
    // An empty list makes a bare `--retry`, the other row `--retry Apt_Get`. Apt_Get is the one
    // section given up, so both rows must end in the same state.
    QTest::addColumn<QStringList>("names");
    QTest::newRow("all that were given up") << QStringList();
    QTest::newRow("named") << QStringList{"Apt_Get"};
}

// Once the cause is mended, the retry arms the section given up; the next start tries it, and only it, as
// attempt 1 of 3, and installs it.
void tst_ServiceCommands::retryAfterGivingUpTriesExactlyWhatWasArmed()
{
    QFETCH(QStringList, names);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    giveUpOnAptGet(device);
    // A failed check in giveUpOnAptGet leaves that function and not this one; without this line
    // the test would go on with a board in the wrong state.
    QVERIFY(!QTest::currentTestFailed());

    const SimulatedDevice::Run retry = serviceCommand(device, QStringList{"--retry"} + names);
    QCOMPARE(retry.exitCode, kNothingToDo);
    verifySays(retry.standardOutput, "Armed for the next start: Apt_Get.");
    verifySays(retry.standardOutput, "The next start will try Apt_Get (from version 1.1.1): attempt 1 of 3.");
    const QJsonObject result = device.readResultFile();
    QCOMPARE(result.value("OTADownloaded"), QJsonValue(true));
    // Both the count and the list of failed sections have to go. The plan of the next start,
    // checked further down, then reports 0 failed attempts before it.
    QVERIFY(!result.contains("UpdateAttempts"));
    QVERIFY(!result.contains("FailedSections"));
    QCOMPARE(device.readConfig().value("Apt_Get").toObject().value("NeedUpdate"), QJsonValue(true));
    // Exactly one event: the three failed starts must not have written a retryArmed, and the retry
    // must not write it twice.
    const QList<QJsonObject> armed = eventsNamed(device, "retryArmed");
    QCOMPARE(armed.size(), 1);
    QCOMPARE(armed.first().value("sections").toArray(), QJsonArray{"Apt_Get"});

    // The state is now willTryAgain although nothing has run since the retry: --status tells what
    // the next start would do from the files as they are. `attempt` is the number of the coming
    // attempt, hence 1 after 0 failures.
    const QJsonObject status = jsonOf(serviceCommand(device, {"--status", "--json"}).standardOutput);
    QCOMPARE(status.value("state"), QJsonValue("willTryAgain"));
    QCOMPARE(status.value("due").toArray(), QJsonArray{"Apt_Get"});
    QCOMPARE(status.value("attempt"), QJsonValue(1));

    // The new list replaces the earlier rules, so the failing apt install is gone from this point
    // on. The retry above was armed while the rule still stood, as arming runs nothing through
    // sudo.
    device.setSudoRules({rebootEndsTool()});
    device.clearCommands();
    QVERIFY(device.run({"-r", "1"}).finished);
    QVERIFY(device.commands().contains(aptInstall("avahi-daemon")));
    // The journal by now holds the plans of four starts; the last one belongs to the start just
    // run.
    const QJsonObject plan = eventsNamed(device, "plan").last();
    // Gathers the sections the plan marks as due, in the plan's order. Comparing the whole list
    // shows that Apt_Get is in it and that no other section slipped in.
    QStringList due;
    for (const QJsonValue &section : plan.value("sections").toArray()) {
        if (section.toObject().value("due").toBool())
            due << section.toObject().value("section").toString();
    }
    QCOMPARE(due, QStringList{"Apt_Get"});
    QCOMPARE(plan.value("failedAttemptsBefore"), QJsonValue(0));
    QCOMPARE(eventsNamed(device, "sectionsSummary").last().value("done").toArray(), QJsonArray{"Apt_Get"});

    const SimulatedDevice::Run journal = serviceCommand(device, {"--journal"});
    QCOMPARE(journal.exitCode, kNothingToDo);
    // The uid depends on who runs the test, so the line is checked in two parts, one on each side
    // of the number.
    verifySays(journal.standardOutput, " (update_check --retry, uid ");
    verifySays(journal.standardOutput, "): Apt_Get\n");
}

// A retry takes the start lock as a start does: while a start holds it, it changes nothing.
void tst_ServiceCommands::retryIsRefusedWhileAStartRuns()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    giveUpOnAptGet(device);
    QVERIFY(!QTest::currentTestFailed());
    // The three files a retry could touch, taken as bytes before the attempt. Comparing bytes also
    // catches a rewrite with the same meaning but another layout.
    const QByteArray result = readAll(device.resultFilePath());
    const QByteArray config = readAll(device.configPath());
    const QByteArray journal = readAll(device.journalPath());

    {
        // Stands in for a running start. It lives in a block of its own because the last retry of
        // this test needs the lock to be free again.
        LockHolder start(lockFolderOf(device) + "/update_check.lock", false);
        QVERIFY(start.locked());
        const SimulatedDevice::Run retry = serviceCommand(device, {"--retry"});
        QCOMPARE(retry.exitCode, kStartRunning);
        verifySays(retry.standardError, "a start of the tool runs now");
        QCOMPARE(readAll(device.resultFilePath()), result);
        QCOMPARE(readAll(device.configPath()), config);
        QCOMPARE(readAll(device.journalPath()), journal);
        // Reading is safe beside a running start.
        QCOMPARE(serviceCommand(device, {"--status"}).exitCode, kGivenUp);
    }
    // The same command on the same board now succeeds, which shows that the lock alone was the
    // reason for the refusal.
    QCOMPARE(serviceCommand(device, {"--retry"}).exitCode, kNothingToDo);
}

void tst_ServiceCommands::retryIsRefusedOnADamagedFile_data()
{
    // One file is damaged at a time and the other stays intact, so the retry has to check both
    // before it writes either.
    QTest::addColumn<bool>("resultFile");
    QTest::newRow("the result file") << true;
    QTest::newRow("the configuration") << false;
}

void tst_ServiceCommands::retryIsRefusedOnADamagedFile()
{
    QFETCH(bool, resultFile);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    giveUpOnAptGet(device);
    QVERIFY(!QTest::currentTestFailed());
    const QString damaged = resultFile ? device.resultFilePath() : device.configPath();
    QFile file(damaged);
    // WriteOnly empties the file first, so what remains is an object cut off in the middle of
    // `false`.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"OTADownloaded": fal)");
    file.close();
    // Taken after the damage: the refused retry must leave the damaged bytes as they are, neither
    // repaired nor replaced by a fresh object.
    const QByteArray result = readAll(device.resultFilePath());
    const QByteArray config = readAll(device.configPath());

    const SimulatedDevice::Run retry = serviceCommand(device, {"--retry", "Apt_Get"});

    QCOMPARE(retry.exitCode, kDamagedStateFile);
    verifySays(retry.standardError, "cannot be used");
    verifySays(retry.standardError, "Nothing is changed.");
    QCOMPARE(readAll(device.resultFilePath()), result);
    QCOMPARE(readAll(device.configPath()), config);
    QVERIFY(eventsNamed(device, "retryArmed").isEmpty());
}

void tst_ServiceCommands::retryWithNothingGivenUpArmsNothing()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    // Nothing is due and the result file has no FailedSections, the state of a board that is up to
    // date. The retry must end with 8 and not 0, so that a script can tell it from one that armed
    // something.
    device.writeConfig(configWithDue({}));
    device.writeResultFile({{"OTADownloaded", false}, {"FromVersion", "1.1.1"}});
    const QByteArray result = readAll(device.resultFilePath());

    const SimulatedDevice::Run retry = serviceCommand(device, {"--retry"});

    QCOMPARE(retry.exitCode, kNothingToRetry);
    verifySays(retry.standardError, "nothing was given up");
    QCOMPARE(readAll(device.resultFilePath()), result);
}

void tst_ServiceCommands::exitStatusSaysTheBoardsState_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("state");

    // This row and "given up" both have OTADownloaded false; the FailedSections entry is what
    // turns status 0 into 4.
    QTest::newRow("finished") << QByteArray(R"({"OTADownloaded": false, "FromVersion": "1.1.1"})")
                              << kNothingToDo << "finished";
    QTest::newRow("will try again") << QByteArray(R"({"OTADownloaded": true, "FromVersion": "1.1.1"})")
                                    << kWillTryAgain << "willTryAgain";
    QTest::newRow("given up") << QByteArray(R"({"OTADownloaded": false, "FromVersion": "1.1.1",
        "FailedSections": ["Apt_Get"], "UpdateAttempts": {"FromVersion": "1.1.1", "Count": 3}})")
                              << kGivenUp << "givenUp";
    // Has no FailedSections at all: LegacyFailed alone must lead to the same state and status as a
    // section given up.
    QTest::newRow("legacy preparation given up")
        << QByteArray(R"({"OTADownloaded": false, "FromVersion": "1.0.7", "LegacyPrepared": "1.0.7",
        "LegacyFailed": true, "LegacyAttempts": {"FromVersion": "1.0.7", "Count": 3}})")
        << kGivenUp << "givenUp";
    // OTADownloaded is true here as in "will try again", but KernelNotInstalled takes precedence,
    // so the status is 5 and not 3.
    QTest::newRow("kernel not installed")
        << QByteArray(R"({"OTADownloaded": true, "FromVersion": "1.1.1", "KernelNotInstalled": true,
        "KernelPackage": "/usr/local/Pellavo/Kernel/k.deb"})")
        << kKernelNotInstalled << "kernelNotInstalled";
    QTest::newRow("a damaged state file")
        << QByteArray(R"({"OTADownloaded": tr)") << kDamagedStateFile << "damagedStateFile";
}

// The reader and --status end with the same status; without a journal the reader ends with 1.
void tst_ServiceCommands::exitStatusSaysTheBoardsState()
{
    QFETCH(QByteArray, result);
    QFETCH(int, status);
    QFETCH(QString, state);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    // The same for each row, with Apt_Get due. In the "finished" row the board still counts as
    // finished, as OTADownloaded is false there.
    device.writeConfig(configWithDue({"Apt_Get"}));
    // Written as raw text because the damaged row could not be expressed as a JSON object.
    device.writeResultFileText(result);

    // Has to come before the journal is written below: it checks the 1 for a board without a
    // journal, whatever state the result file holds.
    QCOMPARE(serviceCommand(device, {"--journal"}).exitCode, 1);
    const SimulatedDevice::Run line = serviceCommand(device, {"--status"});
    QCOMPARE(line.exitCode, status);
    // The space after the state ends the value, so a longer state name beginning with the same
    // letters does not pass.
    verifySays(line.standardOutput, "state=" + state + " ");

    QFile journal(device.journalPath());
    QVERIFY(journal.open(QIODevice::WriteOnly));
    // A single start event is enough to make the reader work. It says nothing about the outcome,
    // so the status must still come from the result file.
    journal.write(R"({"event":"start","time":"2026-12-17T22:03:09.000Z","toolPid":7})"
                  "\n");
    journal.close();
    QCOMPARE(serviceCommand(device, {"--journal"}).exitCode, status);
    QCOMPARE(serviceCommand(device, {"--journal", "--json"}).exitCode, status);
    QCOMPARE(serviceCommand(device, {"--status", "--json"}).exitCode, status);
}

void tst_ServiceCommands::statusLineForScripts()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    giveUpOnAptGet(device);
    QVERIFY(!QTest::currentTestFailed());

    const SimulatedDevice::Run line = serviceCommand(device, {"--status"});
    QCOMPARE(line.exitCode, kGivenUp);
    // Pairs are compared whole after the split. "due=" and "attempt=" therefore match just when
    // their values are empty, as they must be once the update is given up.
    const QStringList pairs = line.standardOutput.trimmed().split(' ');
    QCOMPARE(line.standardOutput.count('\n'), 1);
    for (const QString &pair :
         {"state=givenUp", "nextStart=givenUp", "due=", "givenUp=Apt_Get", "attempt=", "failedAttempts=3",
          "maxFailedAttempts=3", "rebootOwed=no", "fromVersion=1.1.1", "lastFailureSection=Apt_Get"})
        QVERIFY2(pairs.contains(pair), qPrintable(pair + " not in " + line.standardOutput));
    // The time of the failure differs from run to run, so the expected value is taken from the
    // journal's last failure event.
    const QJsonObject failure = eventsNamed(device, "failure").last();
    QVERIFY2(pairs.contains("lastFailureTime=" + failure.value("time").toString()),
             qPrintable(line.standardOutput));

    const QJsonObject json = jsonOf(serviceCommand(device, {"--status", "--json"}).standardOutput);
    QCOMPARE(json.value("state"), QJsonValue("givenUp"));
    QCOMPARE(json.value("givenUp").toArray(), QJsonArray{"Apt_Get"});
    QCOMPARE(json.value("failedAttempts"), QJsonValue(3));
    // What the text line shows as an empty value is an explicit null in JSON, and the count and
    // the reboot flag are a real number and a real boolean, not strings.
    QCOMPARE(json.value("attempt"), QJsonValue(QJsonValue::Null));
    QCOMPARE(json.value("rebootOwed"), QJsonValue(false));
    QCOMPARE(json.value("fromVersion"), QJsonValue("1.1.1"));
    QCOMPARE(json.value("lastFailureTime"), failure.value("time"));
}

// Three failed starts, a retry and a fourth start that succeeds: each filter picks its starts.
void tst_ServiceCommands::filtersPickTheStarts()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    giveUpOnAptGet(device);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(serviceCommand(device, {"--retry"}).exitCode, kNothingToDo);
    device.setSudoRules({rebootEndsTool()});
    QVERIFY(device.run({"-r", "1"}).finished);
    const QJsonArray starts =
        jsonOf(serviceCommand(device, {"--journal", "--json"}).standardOutput).value("starts").toArray();
    QCOMPARE(starts.size(), 4);
    // Takes an index from 0, while the tool numbers starts from 1: timeOf(3) is the time of start
    // 4. UTC matters because the times are later printed with that zone's name.
    const auto timeOf = [&](int index) {
        return QDateTime::fromString(starts.at(index).toObject().value("time").toString(), Qt::ISODateWithMs)
            .toUTC();
    };

    QCOMPARE(startsTold(serviceCommand(device, {"--journal", "--start", "2"}).standardOutput),
             QStringList{"2"});
    QCOMPARE(startsTold(serviceCommand(device, {"--journal", "--failed"}).standardOutput),
             (QStringList{"1", "2", "3"}));
    // The filter hides starts but not facts: the summary still counts all 4, the failure of start
    // 3 is pointed to, and the retry armed between starts 3 and 4 is told.
    const QString last = serviceCommand(device, {"--journal", "--last", "1"}).standardOutput;
    QCOMPARE(startsTold(last), QStringList{"4"});
    verifySays(last, "; 4 starts, 1 of them shown.");
    verifySays(last, "The latest failure, in start 3 at ");
    verifySays(last, "is not shown (--start 3 shows it).");
    verifySays(last, "Retry armed at ");
    // To the second, as an engineer types it: the starts from it on, and those up to the next second.
    const QDateTime since = timeOf(3).addMSecs(-timeOf(3).time().msec());
    // Rounds up to the next full second: a start at 10.250 gets 750 ms added and gives 11.000. One
    // at exactly 10.000 also moves on, to 11.000.
    const QDateTime until = timeOf(0).addMSecs(1000 - timeOf(0).time().msec());
    // The expected numbers are worked out from the recorded times, as fast starts may share a
    // second. With start 3 at 12.100 and start 4 at 12.900, `since` is 12.000 and picks both.
    QStringList fromSince;
    QStringList upToUntil;
    for (int i = 0; i < 4; ++i) {
        if (timeOf(i) >= since)
            fromSince << QString::number(i + 1);
        if (timeOf(i) <= until)
            upToUntil << QString::number(i + 1);
    }
    // Makes sure that each limit separates the first start from the last. If the whole test fitted
    // into one second, the filters below would prove nothing.
    QVERIFY(fromSince.contains("4") && !fromSince.contains("1"));
    QVERIFY(upToUntil.contains("1") && !upToUntil.contains("4"));
    // UTC stands in quotes because it is literal text to Qt; the zone is not converted here.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'");
    QCOMPARE(
        startsTold(serviceCommand(device, {"--journal", "--since", since.toString(format)}).standardOutput),
        fromSince);
    QCOMPARE(
        startsTold(serviceCommand(device, {"--journal", "--until", until.toString(format)}).standardOutput),
        upToUntil);
    // A day ahead of now, so no start can qualify; the reader must say so and still give the
    // total.
    verifySays(serviceCommand(device, {"--journal", "--since", "+1d"}).standardOutput,
               "; 4 starts, none of them shown.");
    // Filters combine, with --last applied to what the others leave: --failed keeps 1, 2 and 3,
    // and the last of these is 3. Applied first, --last would pick start 4, which did not fail.
    QCOMPARE(startsTold(serviceCommand(device, {"--journal", "--since", "-1h", "--failed", "--last", "1"})
                            .standardOutput),
             QStringList{"3"});
}

// A journal and the result file copied off the board: the filters and --status read the copy.
void tst_ServiceCommands::copiedJournalReadWithTheFilters()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    giveUpOnAptGet(device);
    QVERIFY(!QTest::currentTestFailed());
    QTemporaryDir copy;
    QVERIFY(copy.isValid());
    const QString journal = copy.filePath("update_check.journal");
    QVERIFY(QFile::copy(device.journalPath(), journal));
    QVERIFY(QFile::copy(device.resultFilePath(), copy.filePath("OTAMessage.result")));
    // Makes the board itself look finished, so that it differs from the copy. A given-up status
    // below can then come just from the result file beside the copied journal.
    device.writeResultFile({{"OTADownloaded", false}, {"FromVersion", "1.1.1"}});

    const SimulatedDevice::Run second =
        serviceCommand(device, {"--journal", journal, "--start", "2", "--failed"});
    QCOMPARE(second.exitCode, kGivenUp);
    QCOMPARE(startsTold(second.standardOutput), QStringList{"2"});
    verifySays(second.standardOutput,
               "What the next start will do (from " + copy.filePath("OTAMessage.result"));
    const SimulatedDevice::Run status = serviceCommand(device, {"--status", journal});
    QCOMPARE(status.exitCode, kGivenUp);
    verifySays(status.standardOutput, "givenUp=Apt_Get");
    // Without a path the command goes back to the board's own files, which now say there is
    // nothing to do.
    QCOMPARE(serviceCommand(device, {"--status"}).exitCode, kNothingToDo);
}

// Each start and section with its end and duration; a section done in an earlier start is said to be so,
// not "NeedUpdate is not true".
void tst_ServiceCommands::durationsAndDoneInAnEarlierStart()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeConfig(configWithDue({"Apt_Get"}));
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    device.setSudoRules({rebootEndsTool()});
    QVERIFY(device.run({"-r", "1"}).finished);
    // The updater reports the same update again: Apt_Get is recorded as done.
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    QVERIFY(device.run({"-r", "1"}).finished);

    const QString text = serviceCommand(device, {"--journal"}).standardOutput;
    // Keeps everything after the heading of start 2, so a matching line of start 1 cannot satisfy
    // the check.
    const QString second = text.section("\nStart 2 at ", 1);
    verifySays(second, "Apt_Get: not due (done in start 1)");
    verifySays(text.section("\nStart 1 at ", 1), "Apt_Get: done (took ");
    verifySays(text, "  Took ");

    const QJsonObject first =
        jsonOf(serviceCommand(device, {"--journal", "--json"}).standardOutput).value("starts")[0].toObject();
    // The default of -1 stands for a missing or non-numeric value, so an absent duration fails
    // while a start of 0 ms passes.
    QVERIFY(first.value("durationMs").toInteger(-1) >= 0);
    QVERIFY(QDateTime::fromString(first.value("endTime").toString(), Qt::ISODateWithMs) >=
            QDateTime::fromString(first.value("time").toString(), Qt::ISODateWithMs));
    for (const QJsonValue &section : first.value("sections").toArray()) {
        if (section.toObject().value("section") != QLatin1String("Apt_Get"))
            continue;
        QVERIFY(section.toObject().value("durationMs").toInteger(-1) >= 0);
        QVERIFY(section.toObject().contains("endTime"));
    }
}

// apt's output with a window title, a clipboard write and a clear screen reaches the journal as it was;
// the reader shows it escaped.
void tst_ServiceCommands::controlCharactersAreShownEscaped()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeConfig(configWithDue({"Apt_Get"}));
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    // In C++ a hex escape takes in as many hex digits as follow it, so the character after each
    // one here must not be a digit or a letter from a to f. Mind this when changing the text.
    const QString hostile = "\x1b]0;owned\x07\x1b]52;c;cm0gLXJmIH4=\x07\x1b[2JE: broken\r";
    device.setSudoRules(
        {rule(aptInstall("avahi-daemon"), {{"exit", 100}, {"stderr", hostile + "\n"}}), rebootEndsTool()});
    QVERIFY(device.run({"-r", "1"}).finished);

    // The failure text can surface in each of these three outputs, so each is checked for raw
    // escape, bell and carriage return characters.
    for (const QStringList &arguments :
         {QStringList{"--journal"}, QStringList{"--journal", "--verbose"}, QStringList{"--status"}}) {
        const QString out = serviceCommand(device, arguments).standardOutput;
        QVERIFY2(!out.contains(QChar(0x1b)) && !out.contains(QChar('\a')) && !out.contains(QChar('\r')),
                 qPrintable(arguments.join(' ')));
    }
    // Escaping must keep the content readable: the doubled backslashes stand for single ones, so
    // the reader prints the four characters \x1b where the escape byte was. Dropping the bytes
    // would pass the loop above but fail here.
    verifySays(serviceCommand(device, {"--journal"}).standardOutput, "\\x1b]0;owned\\x07");
}

// The class with Q_OBJECT is defined in this .cpp file, so the generated .moc has to be included
// after it, or the program does not link.
QTEST_GUILESS_MAIN(tst_ServiceCommands)
#include "tst_servicecommands.moc"
