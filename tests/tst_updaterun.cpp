/*
 * Drives the update's start, UpdateRun, on a simulated device and checks what it leaves behind:
 * the lines and commands it reports to an UpdateRecorder, the commands the fake sudo logged, the
 * journal's events and the flags in the JSON state files. A test typically writes the state files
 * first, may give the fake sudo rules that make chosen commands fail, then starts the run and
 * waits where work is due. The result file, the sudo log and the environment are shared, so init
 * and cleanup put them back; the journal grows across tests and is read from a remembered
 * position.
 */
#include "fixturefiles.h"
#include "journal.h"
#include "journalevents.h"
#include "machineguard.h"
#include "simulateddevice.h"
#include "statefile.h"
#include "steps.h"
#include "updaterecorder.h"
#include "updaterun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

using namespace DeviceCommands;

namespace {
const QString kResultPath = QStringLiteral("/usr/local/Pellavo/OTAMessage.result");

// A window on a German board: it says a failure and what stays due in words of its own, from the facts.
class GermanWindow : public UpdateRecorder
{
public:
    QString failureLine(const Failure &failure) const override
    {
        // The words for the step stay in English, so the line reads "Fehlgeschlagen: installing
        // the system package librga2".
        return QStringLiteral("Fehlgeschlagen: %1").arg(failure.words.doingUntranslated());
    }
    QString leftDueLine(const QString &, const QList<SectionId> &sections, int attempt, int maxAttempts,
                        Retry) const override
    {
        return QStringLiteral(
                   "Nicht fertig: %1 Bereich(e). Die Kamera versucht es beim nächsten Start erneut "
                   "(Versuch %2 von %3).")
            .arg(sections.size())
            .arg(attempt)
            .arg(maxAttempts);
    }
};

// The journal's log events as (text, English) pairs, the English "-" where the event has none.
QList<QStringList> journaledLines(const QList<QJsonObject> &events)
{
    QList<QStringList> lines;
    for (const QJsonObject &event : events) {
        // Other kinds of event, such as the hand-over, are passed over, so the list can be
        // compared with the window's lines one to one.
        if (event.value("event") == QJsonValue("log"))
            lines << QStringList{event.value("text").toString(), event.value("english").toString("-")};
    }
    return lines;
}
} // namespace

// A start of the update without a window, on the simulated device: what it says, what it runs and what it
// records, with a recorder in the window's place.
class tst_UpdateRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startWithoutUpdateHandsOver_data();
    void startWithoutUpdateHandsOver();
    void failedSectionStaysDueForTheNextStart();
    void journalHoldsTheWindowsLinesWithTheEnglish();
    void kernelInstallRecordedByTheRun_data();
    void kernelInstallRecordedByTheRun();
    void progressFollowsThePlan_data();
    void progressFollowsThePlan();
    void cameraApplicationNotStartedIsJournaledAsFailed_data();
    void cameraApplicationNotStartedIsJournaledAsFailed();
    void offTheBoardTheStartRunsNothing_data();
    void offTheBoardTheStartRunsNothing();
    void toldToChangeThisMachineTheStartRuns();

private:
    void writeJson(const QString &path, const QJsonObject &object);
    void setSudoRules(const QJsonArray &rules);
    QJsonObject readJson(const QString &path) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_systemLibraries;
    // The run reports into this recorder, so it is declared before m_run and destroyed after it.
    UpdateRecorder m_log;
    std::unique_ptr<UpdateRun> m_run;
};

void tst_UpdateRun::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running any test, so without the fake sudo's
    // log nothing under /usr/local is removed or written by them.
    QVERIFY2(!qEnvironmentVariableIsEmpty("FAKE_SUDO_LOG"),
             "run this test on the simulated device (the sandbox)");
    provideSystemLibraries(m_systemLibraries.path());
}

void tst_UpdateRun::init()
{
    // The log and the result file outlive a test; without this the exact comparisons of logged
    // commands would also see those of the test before.
    QFile::remove(qEnvironmentVariable("FAKE_SUDO_LOG"));
    QFile::remove(kResultPath);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_log = UpdateRecorder();
    m_run = std::make_unique<UpdateRun>(m_log, true);
    m_run->setApplicationDir(m_dir->path());
}

void tst_UpdateRun::cleanup()
{
    qunsetenv("FAKE_SUDO_RULES");
    // Set here and not at the end of the tests that unset it, because cleanup also runs after a
    // failed check has ended a test early.
    qputenv(MachineGuard::kSimulatedDeviceVariable, "1");
    qunsetenv(MachineGuard::kChangeThisMachineVariable);
    m_run.reset();
    m_dir.reset();
    // One test puts a directory in the file's place, which the QFile::remove in init cannot
    // delete. For an ordinary file this does nothing, and init removes that.
    QDir(kResultPath).removeRecursively();
}

void tst_UpdateRun::writeJson(const QString &path, const QJsonObject &object)
{
    writeFile(path, QJsonDocument(object).toJson());
}

// The member hides the free function of the same name, hence the leading :: in the call. The rules
// lie in the test's own directory and go with it.
void tst_UpdateRun::setSudoRules(const QJsonArray &rules)
{
    ::setSudoRules(m_dir->filePath(QStringLiteral("sudo-rules.json")), rules);
}

QJsonObject tst_UpdateRun::readJson(const QString &path) const
{
    return StateFile::read(path).object;
}

void tst_UpdateRun::startWithoutUpdateHandsOver_data()
{
    QTest::addColumn<bool>("recordable");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("syncs");

    QTest::newRow("update handled before") << true << QStringList{"Start checking...", "Finished"} << 10;
    // Nothing was written that a sync would keep, and nothing privileged runs but the launch.
    QTest::newRow("result file cannot be recorded")
        << false << QStringList{"Start checking...", "Cannot record progress: " + kResultPath} << 0;
}

void tst_UpdateRun::startWithoutUpdateHandsOver()
{
    QFETCH(bool, recordable);
    QFETCH(QStringList, lines);
    QFETCH(int, syncs);
    // A directory at the path cannot be opened for writing, whatever the user's rights, so it
    // stands for a result file that cannot be recorded.
    if (recordable)
        writeJson(kResultPath, {{"OTADownloaded", false}, {"FromVersion", "1.1.6"}});
    else
        QVERIFY(QDir().mkpath(kResultPath));

    m_run->start();

    // Nothing is waited for: with no update to run, start has handed over by the time it returns.
    QCOMPARE(m_log.handOvers, 1);
    QVERIFY(!m_run->isWorking());
    QCOMPARE(m_log.lines, lines);
    QCOMPARE(m_log.started, m_log.endedCommands());
    QCOMPARE(m_log.started.first(), QStringList{"sudo"} + launchApp(m_dir->path()));
    // The launch runs in the background: its record comes when it comes.
    QList<QStringList> commands;
    QTRY_VERIFY_WITH_TIMEOUT(
        (commands = readSudoLog(qEnvironmentVariable("FAKE_SUDO_LOG"))).contains(launchApp(m_dir->path())),
        30000);
    // The launch may land before, between or after the syncs, so one is taken out and the rest
    // compared exactly; a second launch would remain and fail the comparison.
    commands.removeOne(launchApp(m_dir->path()));
    // The qualifier is needed because the fetched int syncs hides the function.
    QCOMPARE(commands, DeviceCommands::syncs(syncs));
    if (recordable)
        QCOMPARE(readJson(kResultPath).value("OTADownloaded"), QJsonValue(false));
}

void tst_UpdateRun::failedSectionStaysDueForTheNextStart()
{
    writeJson(kResultPath, {{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    writeJson(m_run->paths().configFile(),
              {{"Apt_Get", QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}}}});
    // The rule names only the start of the command; the real one goes on with -o
    // DPkg::Lock::Timeout=300 and still gets exit code 100.
    setSudoRules({QJsonObject{{"match", QJsonArray{"apt-get", "-y", "install", "librga2"}}, {"exit", 100}}});

    m_run->start();

    // Commands run while the event loop turns, so the test has to wait; the macro keeps the loop
    // going until the hand-over.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.handOvers > 0, 60000);
    QVERIFY(m_log.lines.contains(
        "Failed: sudo apt-get -y install librga2 -o DPkg::Lock::Timeout=300 (exit 100)"));
    QCOMPARE(m_log.lines.filter("Not completed").size(), 1);
    QCOMPARE(m_log.lines.filter("Not completed").first(),
             "Not completed: Apt_Get. The tool will try again at the next start (failed attempt 1 of 3).");
    QCOMPARE(m_log.started, m_log.endedCommands());
    const auto apt =
        std::find_if(m_log.ended.cbegin(), m_log.ended.cend(),
                     [](const CommandOutcome &outcome) { return outcome.command.contains("librga2"); });
    QVERIFY(apt != m_log.ended.cend());
    QCOMPARE(apt->exitCode, 100);
    QVERIFY(!apt->succeeded());

    // What lets the next start try again: the update is still marked as downloaded, one attempt is
    // counted for this FromVersion, and the section keeps NeedUpdate.
    const QJsonObject result = readJson(kResultPath);
    QCOMPARE(result.value("OTADownloaded"), QJsonValue(true));
    QCOMPARE(result.value("UpdateAttempts"), QJsonValue(QJsonObject{{"FromVersion", "1.1.1"}, {"Count", 1}}));
    QCOMPARE(readJson(m_run->paths().configFile()).value("Apt_Get").toObject().value("NeedUpdate"),
             QJsonValue(true));
}

// Each line the window showed is journaled as it showed it; where the window said it in its own words, the
// engineer's English line is beside it, and only there.
void tst_UpdateRun::journalHoldsTheWindowsLinesWithTheEnglish()
{
    // The run in m_run reports to m_log, so this test builds its own, and declares the window
    // first so that it outlives the run.
    GermanWindow window;
    UpdateRun run(window, true);
    run.setApplicationDir(m_dir->path());
    writeJson(kResultPath, {{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    writeJson(run.paths().configFile(),
              {{"Apt_Get", QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}}}});
    setSudoRules({QJsonObject{{"match", QJsonArray{"apt-get", "-y", "install", "librga2"}}, {"exit", 100}}});
    const QString journal = Journal::pathBeside(kResultPath);
    // init does not remove the journal, so it may still hold the events of earlier tests; what
    // this run adds starts at this index.
    const qsizetype eventsBefore = Journal::readEvents(journal).size();

    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(window.handOvers > 0, 60000);

    const QList<QStringList> journaled = journaledLines(Journal::readEvents(journal).mid(eventsBefore));
    QStringList texts;
    for (const QStringList &line : journaled)
        texts << line.first();
    QCOMPARE(texts, window.lines);
    QVERIFY2(journaled.contains(QStringList{
                 "Fehlgeschlagen: installing the system package librga2",
                 "Failed: sudo apt-get -y install librga2 -o DPkg::Lock::Timeout=300 (exit 100)"}),
             qPrintable(texts.join('\n')));
    QVERIFY(journaled.contains(QStringList{
        "Nicht fertig: 1 Bereich(e). Die Kamera versucht es beim nächsten Start erneut (Versuch 1 von 3).",
        "Not completed: Apt_Get. The tool will try again at the next start (failed attempt 1 of 3)."}));
    QVERIFY(journaled.contains(QStringList{"Start checking...", "-"}));
    // Exactly two lines differ from the engineer's wording, the failure and what stays due; a
    // third would mean English stored where the window already used it.
    QCOMPARE(std::count_if(journaled.cbegin(), journaled.cend(),
                           [](const QStringList &line) { return line.last() != QLatin1String("-"); }),
             2);
}

void tst_UpdateRun::kernelInstallRecordedByTheRun_data()
{
    QTest::addColumn<int>("installExit");
    QTest::addColumn<bool>("done");
    QTest::newRow("installed") << 0 << true;
    QTest::newRow("install failed") << 1 << false;
}

// The record is the run's: the installer thread reports its outcome and writes nothing of its own.
void tst_UpdateRun::kernelInstallRecordedByTheRun()
{
    QFETCH(int, installExit);
    QFETCH(bool, done);
    const QString package = m_run->paths().kernelDir() + "/linux-image-legacy-rockchip-rk3588_2.deb";
    QVERIFY(QDir().mkpath(m_run->paths().kernelDir()));
    writeDebianPackage(package, "linux-image-legacy-rockchip-rk3588", "2");
    writeJson(m_run->paths().configFile(),
              {{"Kernel", QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}}}});
    setSudoRules(
        {QJsonObject{{"match", QJsonArray::fromStringList(kernelInstallPrefix())}, {"exit", installExit}}});
    // runSectionWork is called without start, so the config has to be read by hand first.
    m_run->readConfig();

    QCOMPARE(m_run->runSectionWork(SectionId::Kernel), done);

    QCOMPARE(m_log.lines.first(), QStringLiteral("Kernel package: %1 (version 2)").arg(package));
    QCOMPARE(m_log.lines.contains("Failed: sudo dpkg -i " + package + " (exit 1)"), !done);
    // The failed install is logged twice, so it was tried again: seven entries, two installs and
    // five syncs, against six when the first succeeds.
    QList<QStringList> expected{installKernel(package)};
    if (!done)
        expected << installKernel(package);
    expected += DeviceCommands::syncs(5);
    QCOMPARE(readSudoLog(qEnvironmentVariable("FAKE_SUDO_LOG")), expected);
    QCOMPARE(readJson(m_run->paths().configFile()).value("Kernel").toObject().value("NeedUpdate"),
             QJsonValue(!done));
}

void tst_UpdateRun::progressFollowsThePlan_data()
{
    QTest::addColumn<bool>("autoMode");
    QTest::addColumn<QStringList>("due");
    QTest::addColumn<QString>("failingLibrary");
    QTest::addColumn<int>("reboots");
    QTest::addColumn<bool>("cameraAfterHandOver");

    const QStringList all{"Kernel", "Driver", "Lib"};
    // On the simulated device a restart does not end the process, so one run goes through all
    // three sections and both restarts can be counted.
    QTest::newRow("automatic: restarts after the kernel and at the end")
        << true << all << QString() << 2 << false;
    QTest::newRow("without the switch: the dialog rests") << false << all << QString() << 0 << false;
    QTest::newRow("a library fails: the camera application starts")
        << true << QStringList{"Lib"} << "lib2.so.0" << 0 << true;
}

// What the window counts is what runs: each step's commands between its start and its end, syncs aside,
// are the ones its plan counted; the announcements come right before the restart or the hand-over.
void tst_UpdateRun::progressFollowsThePlan()
{
    QFETCH(bool, autoMode);
    QFETCH(QStringList, due);
    QFETCH(QString, failingLibrary);
    QFETCH(int, reboots);
    QFETCH(bool, cameraAfterHandOver);
    // Replaces the run from init, which was built for automatic mode; the directory has to be set
    // again, as the new run knows nothing of it.
    m_run = std::make_unique<UpdateRun>(m_log, autoMode);
    m_run->setApplicationDir(m_dir->path());
    writeJson(kResultPath, {{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    QJsonObject config;
    for (const QString &section : due)
        config.insert(section, QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}});
    writeJson(m_run->paths().configFile(), config);
    writeDebianPackage(m_run->paths().kernelDir() + "/linux-image-legacy-rockchip-rk3588_2.deb",
                       "linux-image-legacy-rockchip-rk3588", "2");
    writeFile(m_run->paths().driverDir() + "/a.ko", "x");
    for (int i = 0; i < 4; ++i)
        writeFile(m_run->paths().libDir() + QStringLiteral("/lib%1.so.0").arg(i), "x");
    if (!failingLibrary.isEmpty())
        setSudoRules(
            {rule(copyLib(m_run->paths().libDir() + QLatin1Char('/') + failingLibrary), {{"exit", 1}})});

    m_run->start();
    QTRY_VERIFY_WITH_TIMEOUT(!m_run->isWorking(), 120000);

    QStringList planned, ran;
    for (const PlannedStep &step : m_log.plan)
        planned << sectionName(step.section);
    for (const UpdateRecorder::StepRecord &step : m_log.steps)
        ran << sectionName(step.section);
    // The order is the run's own: a QJsonObject keeps its keys sorted, so the config file lists
    // Driver before Kernel.
    QCOMPARE(planned, due);
    QCOMPARE(ran, due);
    const QStringList sync = Steps::sync().programAndArguments();
    for (int i = 0; i < m_log.steps.size(); ++i) {
        const UpdateRecorder::StepRecord &step = m_log.steps.at(i);
        QVERIFY2(step.endedAt >= step.startedAt, qPrintable(ran.at(i)));
        QCOMPARE(step.succeeded, !(step.section == SectionId::Lib && !failingLibrary.isEmpty()));
        // The kernel's install runs on the installer thread, which reports to no log: one long command.
        if (step.section == SectionId::Kernel)
            continue;
        int commands = 0;
        // startedAt and endedAt are positions in the list of ended commands, the second just past
        // the step's last one; a step that ran no command has both equal.
        for (int at = step.startedAt; at < step.endedAt; ++at)
            commands += m_log.ended.at(at).command != sync;
        // A copy that failed is neither flushed nor renamed.
        const int notRun = step.section == SectionId::Lib && !failingLibrary.isEmpty() ? 2 : 0;
        // With a failing lib2 the count falls short by those two commands and no more, so the
        // library after it, lib3, has to be copied all the same.
        QCOMPARE(commands, m_log.plan.at(i).commands - notRun);
    }
    QCOMPARE(m_log.rebootsAnnouncedAt.size(), reboots);
    // The position is that of the next command to end, so the entry there has to be the restart.
    // Past the end of the list, value gives an empty outcome, which fails the comparison instead
    // of stopping the program.
    for (int at : m_log.rebootsAnnouncedAt)
        QCOMPARE(m_log.ended.value(at).command, Steps::reboot().programAndArguments());
    QCOMPARE(m_log.handOversAnnouncedAt.size(), reboots == 0 ? 1 : 0);
    for (int at : m_log.handOversAnnouncedAt) {
        // Without the camera application nothing may follow the announcement, so its position is
        // the end of the list.
        if (cameraAfterHandOver)
            QCOMPARE(m_log.ended.value(at).command,
                     Steps::launchCameraApplication(m_dir->path()).programAndArguments());
        else
            QCOMPARE(at, m_log.ended.size());
    }
}

void tst_UpdateRun::cameraApplicationNotStartedIsJournaledAsFailed_data()
{
    QTest::addColumn<QString>("language"); // empty: no translation installed
    QTest::addColumn<QString>("windowLine");

    QTest::newRow("English") << QString() << "Failed: %1 (not started)";
    QTest::newRow("German") << "de"
                            << "Fehlgeschlagen: %1 (not started)";
}

// Without any sudo (none on PATH), the camera application cannot start: the journal says the hand-over
// failed, never that it was done. The window says it in the board's language; the journal keeps that line,
// with the engineer's English beside it where the two differ.
void tst_UpdateRun::cameraApplicationNotStartedIsJournaledAsFailed()
{
    QFETCH(QString, language);
    QFETCH(QString, windowLine);
    // Its destructor takes it out of the application, so a check that fails early does not leave
    // German lines to the tests after it.
    QTranslator translator;
    if (!language.isEmpty()) {
        QVERIFY(translator.load(QStringLiteral(":/i18n/update_check_%1.qm").arg(language)));
        QCoreApplication::installTranslator(&translator);
    }
    writeJson(kResultPath, {{"OTADownloaded", false}, {"FromVersion", "1.1.6"}});
    const QString journal = Journal::pathBeside(kResultPath);
    const qsizetype eventsBefore = Journal::readEvents(journal).size();
    const QByteArray path = qgetenv("PATH");
    // The directory is never created, so no program is found by name and sudo fails to start. The
    // old value is put back straight after start, before a check can end the test.
    qputenv("PATH", m_dir->filePath(QStringLiteral("no-programs")).toLocal8Bit());

    m_run->start();
    qputenv("PATH", path);

    QCOMPARE(m_log.handOvers, 1);
    QVERIFY(m_run->handOverFailed());
    QVERIFY(!m_run->isWorking());
    const QString launch = QStringLiteral("sudo %1/Tarvex -r 1").arg(m_dir->path());
    QCoreApplication::removeTranslator(&translator);
    QVERIFY2(m_log.lines.contains(windowLine.arg(launch)), qPrintable(m_log.lines.join('\n')));
    const QList<QJsonObject> events = Journal::readEvents(journal).mid(eventsBefore);
    QStringList handOverEvents;
    for (const QJsonObject &event : events) {
        // Collects by the prefix, so that another hand-over event beside the failed one would
        // break the comparison below.
        if (event.value("event").toString().startsWith("handover"))
            handOverEvents << event.value("event").toString() + ": " + event.value("to").toString();
    }
    QCOMPARE(handOverEvents, QStringList{"handoverFailed: camera application"});
    const QString english = QStringLiteral("Failed: %1 (not started)").arg(launch);
    // In English the window's line is the engineer's own, so the event has no second text and the
    // pair ends in "-".
    const QStringList journaled{windowLine.arg(launch), language.isEmpty() ? QStringLiteral("-") : english};
    QVERIFY2(journaledLines(events).contains(journaled), qPrintable(journaled.join(" | ")));
}

void tst_UpdateRun::offTheBoardTheStartRunsNothing_data()
{
    QTest::addColumn<bool>("autoMode");
    QTest::addColumn<QString>("language"); // empty: no translation installed
    QTest::addColumn<QString>("windowLine");

    const QString english =
        QStringLiteral("Not started: this computer is not the camera board, and nothing on it was changed.");
    QTest::newRow("automatic") << true << QString() << english;
    QTest::newRow("by hand") << false << QString() << english;
    const QString german = QStringLiteral("Nicht gestartet: Dieser Rechner ist nicht die Kameraplatine, an "
                                          "ihm wurde nichts geändert.");
    QTest::newRow("German") << true << "de" << german;
}

// Without the simulated device's marker this process is, to the guard, a bare start on this machine (it
// runs in the sandbox all the same, so a broken guard reaches only the fake sudo). The board's build has no
// refusal: there the start runs as on the board.
void tst_UpdateRun::offTheBoardTheStartRunsNothing()
{
    QFETCH(bool, autoMode);
    QFETCH(QString, language);
    QFETCH(QString, windowLine);
    QTranslator translator;
    if (!language.isEmpty()) {
        QVERIFY(translator.load(QStringLiteral(":/i18n/update_check_%1.qm").arg(language)));
        QCoreApplication::installTranslator(&translator);
    }
    // Kept as bytes so that the file can be compared exactly after the refusal; reading it as JSON
    // would miss a rewrite with the same values.
    const QByteArray result =
        QJsonDocument(QJsonObject{{"OTADownloaded", true}, {"FromVersion", "1.1.1"}}).toJson();
    writeFile(kResultPath, result);
    writeJson(m_run->paths().configFile(),
              {{"AutoRun", QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}}}});
    const QString journal = Journal::pathBeside(kResultPath);
    const qsizetype eventsBefore = Journal::readEvents(journal).size();
    qunsetenv(MachineGuard::kSimulatedDeviceVariable);
    m_run = std::make_unique<UpdateRun>(m_log, autoMode);
    m_run->setApplicationDir(m_dir->path());

    m_run->start();
    QCoreApplication::removeTranslator(&translator);

    // The section AutoRun is due here, so on the board's build the run has work to do and the sudo
    // log must not stay empty.
    if (MachineGuard::kBoardBuild) {
        QCOMPARE(m_log.refusals, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_run->isWorking(), 120000);
        QVERIFY(!readSudoLog(qEnvironmentVariable("FAKE_SUDO_LOG")).isEmpty());
        return;
    }
    QCOMPARE(m_log.refusals, 1);
    QVERIFY(!m_run->isWorking());
    QVERIFY(m_run->handOverFailed());
    QCOMPARE(m_log.lines, QStringList{windowLine});
    QVERIFY(m_log.started.isEmpty());
    QVERIFY(m_log.plan.isEmpty());
    // init removed the log, so its absence shows that the fake sudo was not called once.
    QVERIFY(!QFile::exists(qEnvironmentVariable("FAKE_SUDO_LOG")));
    QFile resultFile(kResultPath);
    QVERIFY(resultFile.open(QIODevice::ReadOnly));
    QCOMPARE(resultFile.readAll(), result);
    const QList<QJsonObject> events = Journal::readEvents(journal).mid(eventsBefore);
    // The refusal is journaled as one event of its own kind; the line in the window adds no log
    // event beside it.
    QCOMPARE(events.size(), 1);
    QVERIFY(JournalEvent::fromJson<JournalEvent::NotTheBoard>(events.first()));
}

// The override lets a build for another machine run its start; here that machine is the simulated device.
void tst_UpdateRun::toldToChangeThisMachineTheStartRuns()
{
    writeJson(kResultPath, {{"OTADownloaded", false}, {"FromVersion", "1.1.6"}});
    // Without the marker only the override can let the start run, so a launch without a refusal
    // shows that it was heeded.
    qunsetenv(MachineGuard::kSimulatedDeviceVariable);
    qputenv(MachineGuard::kChangeThisMachineVariable, "1");

    m_run->start();

    QCOMPARE(m_log.refusals, 0);
    QCOMPARE(m_log.handOvers, 1);
    QVERIFY(!m_run->handOverFailed());
    QCOMPARE(m_log.started.first(), QStringList{"sudo"} + launchApp(m_dir->path()));
}

// Creates a QCoreApplication, which the run's processes and the waiting macros need for their
// event loop and the translators need to be installed in; no display is required.
QTEST_GUILESS_MAIN(tst_UpdateRun)
#include "tst_updaterun.moc"
