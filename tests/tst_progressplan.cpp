#include "failure.h"
#include "job.h"
#include "progressplan.h"
#include "steps.h"
#include "updaterun.h"

#include "commandrunner.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(Failure)

namespace {

Failure commandFailure(const CommandWords &words, int exitCode, const QByteArray &output = QByteArray(),
                       int timeLimitSeconds = 0)
{
    CommandOutcome outcome;
    outcome.started = true;
    outcome.exitCode = exitCode;
    outcome.outputTail = output;
    outcome.timedOut = timeLimitSeconds > 0;
    outcome.timeLimitSeconds = timeLimitSeconds;
    return Failure::ofCommand(words, outcome);
}

SectionId section(const QString &name)
{
    for (SectionId id : kSectionsInRunOrder) {
        if (sectionName(id) == name)
            return id;
    }
    qFatal("no section %s", qPrintable(name));
}

// "Kernel:1" is a step of one command; "Lib:500@1" one in the update's second start; "Kernel:1@0!" one
// that an earlier start of the update finished.
QList<PlannedStep> stepsOf(const QStringList &words)
{
    QList<PlannedStep> steps;
    for (const QString &word : words) {
        const QString commands = word.section(':', 1).section('@', 0, 0).remove('!');
        steps.append({section(word.section(':', 0, 0)), commands.toInt(),
                      word.section('@', 1).remove('!').toInt(), word.endsWith('!')});
    }
    return steps;
}

// A job of a section that runs `commands` commands and nothing else.
class CountedJob : public Job
{
public:
    CountedJob(SectionId section, int commands) : Job(UpdatePaths()), m_section(section)
    {
        for (int i = 0; i < commands; ++i)
            m_steps << Step{{}, {Command{}}, {}};
    }
    QString description() const override { return sectionName(m_section); }
    std::optional<SectionId> section() const override { return m_section; }
    JobOutcome run(JobReport &) override { return JobOutcome::done(); }

private:
    SectionId m_section;
};

// A plan of the update with the steps' sections due, in the parts the sections' kinds put them in.
StartPlan planOf(const QList<PlannedStep> &due, bool autoMode)
{
    StartPlan plan;
    PlanPart first{PlanPart::Kind::RestartsFirst, {}, autoMode};
    PlanPart rest{PlanPart::Kind::Rest, {}, autoMode};
    for (const PlannedStep &step : due)
        (sectionKind(step.section).restartsFirst ? first : rest).jobs
            << std::make_shared<CountedJob>(step.section, step.commands);
    plan.parts = {first, rest};
    return plan;
}

QStringList wordsOf(const QList<PlannedStep> &steps)
{
    QStringList words;
    for (const PlannedStep &step : steps)
        words << QStringLiteral("%1:%2@%3%4")
                     .arg(sectionName(step.section))
                     .arg(step.commands)
                     .arg(step.part)
                     .arg(step.doneEarlier ? "!" : "");
    return words;
}

// Events in the order the update reports them: "plan Kernel:1 Lib:500", "start Lib", "end Lib ok",
// "end Lib failed", "commands 312", "sync", "handover".
void play(ProgressTracker &tracker, const QStringList &events)
{
    for (const QString &event : events) {
        const QStringList words = event.split(QLatin1Char(' '));
        if (words.first() == "plan") {
            tracker.planned(stepsOf(words.mid(1)));
        } else if (words.first() == "prepare") {
            tracker.preparationStarted();
        } else if (words.first() == "start") {
            tracker.stepStarted(section(words.at(1)));
        } else if (words.first() == "end") {
            tracker.stepEnded(section(words.at(1)), words.at(2) == "ok");
        } else if (words.first() == "commands") {
            for (int i = 0; i < words.at(1).toInt(); ++i) {
                tracker.commandStarted();
                tracker.commandEnded(Steps::copyUvcGadget(QStringLiteral("/a")).commands.first());
            }
        } else if (words.first() == "sync") {
            tracker.commandStarted();
            tracker.commandEnded(Steps::sync());
        } else if (words.first() == "handover") {
            tracker.handOver();
        } else {
            qFatal("no event %s", qPrintable(event));
        }
    }
}

} // namespace

// The progress of a start, counted from its plan and followed through what the update reports: no window.
class tst_ProgressPlan : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void plannedSteps_data();
    void plannedSteps();
    void stepLineAndBar_data();
    void stepLineAndBar();
    void longCommandLine_data();
    void longCommandLine();
    void longCommandOutsideAnyStep();
    void waitingLine_data();
    void waitingLine();
    void endingLines_data();
    void endingLines();
    void mustStayOn_data();
    void mustStayOn();
    void wholeUpdate_data();
    void wholeUpdate();
    void wholeUpdateRecord_data();
    void wholeUpdateRecord();
    void failureLine_data();
    void failureLine();
    void leftDueLine_data();
    void leftDueLine();

private:
    void writePayload(const QString &folder, const QStringList &names);

    std::unique_ptr<QTemporaryDir> m_dir;
    UpdatePaths m_paths;
};

void tst_ProgressPlan::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_paths.applicationDir = m_dir->path();
}

void tst_ProgressPlan::writePayload(const QString &folder, const QStringList &names)
{
    QVERIFY(QDir(m_dir->path()).mkpath(folder));
    for (const QString &name : names) {
        QFile file(m_dir->filePath(folder + QLatin1Char('/') + name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }
}

void tst_ProgressPlan::plannedSteps_data()
{
    QTest::addColumn<QStringList>("due");
    QTest::addColumn<int>("libraries");
    QTest::addColumn<QStringList>("drivers");
    QTest::addColumn<QStringList>("expected");

    const QStringList noDrivers;
    QTest::newRow("nothing due") << QStringList{} << 3 << noDrivers << QStringList{};
    QTest::newRow("kernel: one install")
        << QStringList{"Kernel"} << 0 << noDrivers << QStringList{"Kernel:1"};
    // Each file installed is copied, flushed and renamed: three commands.
    QTest::newRow("500 libraries and their 8 links")
        << QStringList{"Kernel", "Lib"} << 500 << noDrivers << QStringList{"Kernel:1", "Lib:1508"};
    QTest::newRow("no Lib folder: nothing to run")
        << QStringList{"Lib"} << -1 << noDrivers << QStringList{"Lib:0"};
    QTest::newRow("two modules: remove and install each, then the gadget")
        << QStringList{"Driver"} << 0 << QStringList{"a.ko", "b.ko", "notes.txt"} << QStringList{"Driver:11"};
    // AutoRun: the entry installed twice, the two old entries removed, the two start-up files installed.
    QTest::newRow("every section, in run order")
        << QStringList{"Lib", "AutoRun", "Kernel", "Driver", "Apt_Get"} << 2 << QStringList{"a.ko"}
        << QStringList{"Kernel:1", "AutoRun:14", "Apt_Get:3", "Driver:7", "Lib:14"};
}

void tst_ProgressPlan::plannedSteps()
{
    QFETCH(QStringList, due);
    QFETCH(int, libraries);
    QFETCH(QStringList, drivers);
    QFETCH(QStringList, expected);

    QStringList libraryNames;
    for (int i = 0; i < libraries; ++i)
        libraryNames << QStringLiteral("lib%1.so.0").arg(i);
    if (libraries >= 0)
        writePayload(QStringLiteral("Lib"), libraryNames);
    if (!drivers.isEmpty())
        writePayload(QStringLiteral("Driver"), drivers);

    QJsonObject config;
    for (const QString &name : due)
        config.insert(name, QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "9.9"}});
    const StartPlan plan = planStart({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}}, true,
                                     UpdateConfig::fromJson(config), m_paths, false);
    QStringList planned;
    for (const PlannedStep &step : plan.progressSteps())
        planned << QStringLiteral("%1:%2").arg(sectionName(step.section)).arg(step.commands);
    QCOMPARE(planned, expected);
}

void tst_ProgressPlan::stepLineAndBar_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");

    const QString plan = QStringLiteral("plan Kernel:1 Lib:500");
    QTest::newRow("planned, nothing started") << QStringList{plan} << QString() << 0 << 501;
    QTest::newRow("one command: no count")
        << QStringList{plan, "start Kernel"} << "Step 1 of 2: Kernel" << 0 << 501;
    QTest::newRow("libraries counted")
        << QStringList{plan, "start Kernel", "end Kernel ok", "start Lib", "commands 312"}
        << "Step 2 of 2: Libraries (312 of 500)" << 313 << 501;
    QTest::newRow("syncs are not counted")
        << QStringList{plan, "start Lib", "commands 2", "sync", "sync", "commands 1"}
        << "Step 2 of 2: Libraries (3 of 500)" << 3 << 501;
    QTest::newRow("never past the plan") << QStringList{plan, "start Lib", "commands 520"}
                                         << "Step 2 of 2: Libraries (500 of 500)" << 500 << 501;
    QTest::newRow("a step ended early fills its share")
        << QStringList{plan,        "start Kernel", "end Kernel failed",
                       "start Lib", "commands 10",  "end Lib failed"}
        << "Step 2 of 2: Libraries (500 of 500)" << 501 << 501;
    QTest::newRow("a step without commands takes one share")
        << QStringList{"plan AutoRun:6 Lib:0", "start AutoRun", "commands 6", "end AutoRun ok", "start Lib"}
        << "Step 2 of 2: Libraries" << 6 << 7;
    QTest::newRow("commands outside any step") << QStringList{plan, "commands 4"} << QString() << 0 << 501;
    QTest::newRow("commands after a step ended")
        << QStringList{plan, "start Kernel", "end Kernel ok", "commands 4"} << "Step 1 of 2: Kernel" << 1
        << 501;
    const QString whole = QStringLiteral("plan Kernel:1@0! Apt_Get:3@1 Lib:500@1");
    QTest::newRow("after the restart: the earlier start's step counts as done")
        << QStringList{whole} << QString() << 1 << 504;
    QTest::newRow("after the restart: the second part, its steps counted over the whole update")
        << QStringList{whole, "start Apt_Get", "end Apt_Get ok", "start Lib", "commands 100"}
        << "Part 2 of 2 · Step 3 of 3: Libraries (100 of 500)" << 104 << 504;
    QTest::newRow("before the restart: the first part")
        << QStringList{"plan Kernel:1@0 Lib:500@1", "start Kernel"} << "Part 1 of 2 · Step 1 of 2: Kernel"
        << 0 << 501;
    QTest::newRow("the legacy preparation: the first part, before any step")
        << QStringList{"plan Kernel:1@1 Lib:500@2", "prepare", "commands 3"}
        << "Part 1 of 3: Preparing the camera for the update" << 0 << 501;
    QTest::newRow("after the legacy preparation's restart, before the first step")
        << QStringList{"plan Kernel:1@1 Lib:500@2"} << QString() << 0 << 501;
}

void tst_ProgressPlan::stepLineAndBar()
{
    QFETCH(QStringList, events);
    QFETCH(QString, line);
    QFETCH(int, done);
    QFETCH(int, total);

    ProgressTracker tracker;
    play(tracker, events);
    QCOMPARE(tracker.stepLine(), line);
    QCOMPARE(tracker.done(), done);
    QCOMPARE(tracker.total(), total);
}

void tst_ProgressPlan::longCommandLine_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("line");

    QTest::newRow("just started") << qint64(400) << "Step 1 of 2: Kernel (running for 0:00)";
    QTest::newRow("seconds") << qint64(42999) << "Step 1 of 2: Kernel (running for 0:42)";
    QTest::newRow("minutes") << qint64(125000) << "Step 1 of 2: Kernel (running for 2:05)";
}

void tst_ProgressPlan::longCommandLine()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, line);

    ProgressTracker tracker;
    play(tracker, {"plan Kernel:1 Lib:500", "start Kernel"});
    QCOMPARE(tracker.longCommandLine(elapsedMs), line);
}

// A section's work run alone, as the tests of the sections do, has no step to name.
void tst_ProgressPlan::longCommandOutsideAnyStep()
{
    ProgressTracker tracker;
    play(tracker, {"plan Kernel:1"});
    QCOMPARE(tracker.longCommandLine(3000), QString());
}

void tst_ProgressPlan::endingLines_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("reboot");
    QTest::addColumn<QString>("summary");

    QTest::newRow("no plan: the preparation")
        << QStringList{"commands 3"} << "Restarting to finish preparing the camera for the update."
        << QString();
    QTest::newRow("kernel installed, in an update of one start")
        << QStringList{"plan Kernel:1 AutoRun:6 Lib:500", "start Kernel", "end Kernel ok"}
        << "Restarting to finish the update (installed: Kernel). Then the camera application starts."
        << "Update not finished: Start-up files, Libraries still due.";
    QTest::newRow("a failed step is not installed")
        << QStringList{"plan Kernel:1 AutoRun:6", "start Kernel", "end Kernel ok", "start AutoRun",
                       "end AutoRun failed"}
        << "Restarting to finish the update (installed: Kernel). Then the camera application starts."
        << "Update not finished: Start-up files still due.";
    QTest::newRow("everything")
        << QStringList{"plan Apt_Get:3 Lib:8", "start Apt_Get", "end Apt_Get ok", "start Lib", "end Lib ok"}
        << "Restarting to finish the update (installed: System packages, Libraries). Then the camera "
           "application starts."
        << "Update finished.";
    QTest::newRow("kernel installed, the next start goes on")
        << QStringList{"plan Kernel:1@0 Apt_Get:3@1 Lib:500@1", "start Kernel", "end Kernel ok"}
        << "Restarting to go on with the update (installed: Kernel). After the restart: System packages, "
           "Libraries."
        << "Update not finished: System packages, Libraries still due.";
    QTest::newRow("the last start: what an earlier start installed is neither named nor due")
        << QStringList{"plan Kernel:1@0! Lib:8@1", "start Lib", "end Lib ok"}
        << "Restarting to finish the update (installed: Libraries). Then the camera application starts."
        << "Update finished.";
    QTest::newRow("the legacy preparation says what follows")
        << QStringList{"plan Kernel:1@1 Lib:8@2", "prepare", "commands 3"}
        << "Restarting to finish preparing the camera for the update. After the restart: Kernel, Libraries."
        << "Update not finished: Kernel, Libraries still due.";
}

void tst_ProgressPlan::endingLines()
{
    QFETCH(QStringList, events);
    QFETCH(QString, reboot);
    QFETCH(QString, summary);

    ProgressTracker tracker;
    play(tracker, events);
    QCOMPARE(tracker.rebootLine(), reboot);
    QCOMPARE(tracker.summaryLine(), summary);
}

void tst_ProgressPlan::mustStayOn_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("stayOn");

    QTest::newRow("nothing run yet") << QStringList{"plan Lib:8"} << false;
    QTest::newRow("the kernel's step started, no command reported yet")
        << QStringList{"plan Kernel:1", "start Kernel"} << true;
    QTest::newRow("a command ran") << QStringList{"plan Lib:8", "start Lib", "commands 1"} << true;
    QTest::newRow("the preparation, without a plan") << QStringList{"commands 1"} << true;
    QTest::newRow("handed over") << QStringList{"commands 1", "handover"} << false;
    QTest::newRow("the camera application's start after the hand-over")
        << QStringList{"commands 1", "handover", "commands 1"} << false;
}

void tst_ProgressPlan::mustStayOn()
{
    QFETCH(QStringList, events);
    QFETCH(bool, stayOn);

    ProgressTracker tracker;
    play(tracker, events);
    QCOMPARE(tracker.mustStayOn(), stayOn);
}

void tst_ProgressPlan::waitingLine_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("line");

    QTest::newRow("in a step") << QStringList{"plan AutoRun:6 Apt_Get:3", "start AutoRun", "end AutoRun ok",
                                              "start Apt_Get"}
                               << "Step 2 of 2: System packages: installing the system package librga2 "
                                  "(running for 1:05)";
    QTest::newRow("between the steps")
        << QStringList{"plan Apt_Get:3"} << "Installing the system package librga2 (running for 1:05)";
}

void tst_ProgressPlan::waitingLine()
{
    QFETCH(QStringList, events);
    QFETCH(QString, line);

    ProgressTracker tracker;
    play(tracker, events);
    const QString what = Steps::installDistributionPackages().first().commands.first().words.doing();
    QCOMPARE(tracker.waitingLine(what, 65999), line);
}

// The starts of a full update with a restart after the kernel, as each start sees the whole update from the
// record the first start wrote and from what is still due: before and after a power cut, after the restart,
// and at a retry.
void tst_ProgressPlan::wholeUpdate_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("due");
    QTest::addColumn<bool>("autoMode");
    QTest::addColumn<int>("firstPart");
    QTest::addColumn<QString>("whole");

    const QString all = QStringLiteral("Kernel:1 AutoRun:6 Apt_Get:3 Driver:3 Lib:10");
    const QString recorded = QStringLiteral("Kernel:1@0 AutoRun:6@0 Apt_Get:3@1 Driver:3@1 Lib:10@1");
    QTest::newRow("first start: the kernel and start-up files, a restart, the rest")
        << QString() << all << true << 0 << recorded;
    QTest::newRow("without the switch there is no restart in between")
        << QString() << all << false << 0 << "Kernel:1@0 AutoRun:6@0 Apt_Get:3@0 Driver:3@0 Lib:10@0";
    QTest::newRow("nothing restarts before the system packages")
        << QString() << "Apt_Get:3 Lib:10" << true << 0 << "Apt_Get:3@0 Lib:10@0";
    QTest::newRow("a power cut in the first start: the same plan")
        << recorded << all << true << 0 << recorded;
    QTest::newRow("after the restart: the first start's steps are done")
        << recorded << "Apt_Get:3 Driver:3 Lib:10" << true << 0
        << "Kernel:1@0! AutoRun:6@0! Apt_Get:3@1 Driver:3@1 Lib:10@1";
    QTest::newRow("a retry of the libraries alone: still the second part")
        << recorded << "Lib:10" << true << 0 << "Kernel:1@0! AutoRun:6@0! Lib:10@1";
    QTest::newRow("after the legacy preparation's restart")
        << QString() << "Kernel:1 Lib:10" << true << 1 << "Kernel:1@1 Lib:10@2";
    QTest::newRow("after the legacy preparation, a power cut in the kernel's start")
        << "Kernel:1@1 Lib:10@2"
        << "Kernel:1 Lib:10" << true << 1 << "Kernel:1@1 Lib:10@2";
    QTest::newRow("after the legacy preparation and the kernel")
        << "Kernel:1@1 Lib:10@2"
        << "Lib:10" << true << 1 << "Kernel:1@1! Lib:10@2";
    QTest::newRow("a record of other steps is not used") << "Kernel:1@0 Lib:10@1"
                                                         << "Apt_Get:3" << true << 0 << "Apt_Get:3@0";
}

void tst_ProgressPlan::wholeUpdate()
{
    QFETCH(QString, recorded);
    QFETCH(QString, due);
    QFETCH(bool, autoMode);
    QFETCH(int, firstPart);
    QFETCH(QString, whole);

    const auto split = [](const QString &text) { return text.split(' ', Qt::SkipEmptyParts); };
    QCOMPARE(
        wordsOf(::wholeUpdate(stepsOf(split(recorded)), planOf(stepsOf(split(due)), autoMode), firstPart)),
        split(whole));
}

// The record in the result file: read back as written, for the update it was written for only.
void tst_ProgressPlan::wholeUpdateRecord_data()
{
    QTest::addColumn<QJsonValue>("fromVersion");
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("read");

    const QString written = QStringLiteral("Kernel:1@0 Lib:10@1");
    QTest::newRow("as written") << QJsonValue("1.1.1") << QJsonObject() << written;
    QTest::newRow("no FromVersion, as a board from 1.0.7 has") << QJsonValue() << QJsonObject() << written;
    QTest::newRow("another update") << QJsonValue("1.1.1") << QJsonObject{{"FromVersion", "1.2.0"}}
                                    << QString();
    QTest::newRow("no record") << QJsonValue("1.1.1") << QJsonObject{{"UpdateParts", QJsonValue()}}
                               << QString();
    QTest::newRow("an unknown section: not a whole record")
        << QJsonValue("1.1.1")
        << QJsonObject{{"UpdateParts",
                        QJsonObject{{"FromVersion", "1.1.1"},
                                    {"Steps", QJsonArray{QJsonObject{
                                                  {"Section", "Kernal"}, {"Commands", 1}, {"Part", 0}}}}}}}
        << QString();
}

void tst_ProgressPlan::wholeUpdateRecord()
{
    QFETCH(QJsonValue, fromVersion);
    QFETCH(QJsonObject, changes);
    QFETCH(QString, read);

    QJsonObject result{{"OTADownloaded", true}, {"Unknown", 7}};
    if (!fromVersion.isUndefined())
        result.insert("FromVersion", fromVersion);
    result.insert(UpdatePartsRecord::kKey,
                  UpdatePartsRecord::toJson(stepsOf({"Kernel:1@0", "Lib:10@1"}), fromVersion));
    for (auto change = changes.constBegin(); change != changes.constEnd(); ++change)
        result.insert(change.key(), change.value());
    QCOMPARE(wordsOf(UpdatePartsRecord::read(result)), read.split(' ', Qt::SkipEmptyParts));
}

void tst_ProgressPlan::failureLine_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("line");

    const CommandWords install = Steps::installDistributionPackages().at(1).commands.first().words;
    const CommandWords copy = CommandWords::copyLibrary("libmpp.so");
    QTest::newRow("a package apt does not know")
        << "Apt_Get"
        << commandFailure(install, 100,
                          "Reading package lists...\nE: Unable to locate package avahi-daemon\n")
        << "System packages: avahi-daemon could not be installed (the package was not found).";
    QTest::newRow("a full disk")
        << "Lib"
        << commandFailure(copy, 1, "cp: error writing '/usr/lib/libmpp.so': No space left on device\n")
        << "Libraries: the library libmpp.so could not be copied (the camera's storage is "
           "full).";
    QTest::newRow("no known words: the status")
        << "Lib" << commandFailure(copy, 3, "odd\n")
        << "Libraries: the library libmpp.so could not be copied (error 3).";
    QTest::newRow("its time limit") << "Lib" << commandFailure(copy, -1, QByteArray(), 120)
                                    << "Libraries: the library libmpp.so could not be copied (it did not end "
                                       "within 120 s).";
    QTest::newRow("no command: the words the update gives")
        << "Lib" << Failure::failed(Failure::Kind::Condition, "the Lib folder is missing: /x/Lib")
        << "Libraries: the Lib folder is missing: /x/Lib";
    QTest::newRow("no room for the new files")
        << "Lib"
        << Failure::failedInWords(
               Failure::Kind::Condition,
               "not enough free space for the new files in /usr/lib/aarch64-linux-gnu: 163840 "
               "bytes free, 2097152 bytes needed (a margin of 1048576 bytes included); nothing "
               "is changed.")
        << "Libraries: not enough free space for the new files in /usr/lib/aarch64-linux-gnu: 163840 bytes "
           "free, 2097152 bytes needed (a margin of 1048576 bytes included); nothing is changed.";
    QTest::newRow("a payload folder that leads out of the payload")
        << "Lib" << Failure::refused("the link leads out of the payload: /x/Lib -> /y")
        << "Libraries: Refused: the link leads out of the payload: /x/Lib -> /y";
    QTest::newRow("a command without words: not shown")
        << "Lib" << commandFailure(CommandWords(), 1) << "Libraries: a command did not succeed.";
}

void tst_ProgressPlan::failureLine()
{
    QFETCH(QString, section);
    QFETCH(Failure, failure);
    QFETCH(QString, line);

    ProgressTracker tracker;
    play(tracker, {"plan Apt_Get:3 Lib:8", "start " + section});
    QCOMPARE(tracker.failureLine(failure), line);
}

void tst_ProgressPlan::leftDueLine_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<bool>("triesAgain");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("line");

    QTest::newRow("first attempt")
        << 1 << true << true
        << "Not finished: System packages, Libraries. The camera will try again at "
           "the next start (attempt 1 of 3).";
    QTest::newRow("the last attempt") << 3 << false << true
                                      << "Not finished: System packages, Libraries. The camera will not try "
                                         "again after 3 attempts.";
    QTest::newRow("not recorded")
        << 1 << false << false
        << "Not finished: System packages, Libraries. The camera will not try again: "
           "it could not record what was done.";
}

void tst_ProgressPlan::leftDueLine()
{
    QFETCH(int, attempt);
    QFETCH(bool, triesAgain);
    QFETCH(bool, recorded);
    QFETCH(QString, line);
    QCOMPARE(
        ProgressTracker::leftDueLine({SectionId::AptGet, SectionId::Lib}, attempt, 3, triesAgain, recorded),
        line);
}

QTEST_GUILESS_MAIN(tst_ProgressPlan)
#include "tst_progressplan.moc"
