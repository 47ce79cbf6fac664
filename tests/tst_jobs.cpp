/*
 * Tests how job steps run and what outcome they add up to, without starting a program.
 * ScriptedReport takes the place where commands would be executed: a test scripts outcomes by a
 * command's last argument, hands steps to runStep or runSteps, or hands the report to a job's run,
 * then compares the recorded commands, spoken lines and failures with what it expects. Section
 * jobs are planned from paths set under a temporary folder that init makes anew, so payload files
 * have to be written there before planJob is called.
 */
#include "failure.h"
#include "fixturefiles.h"
#include "job.h"
#include "jobreport.h"
#include "updatelog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Runs nothing: each command is recorded and given the outcome its program's last argument is scripted
// with, success when none is.
class ScriptedReport : public JobReport
{
public:
    // Keyed by the last argument alone, so commands that share a last argument share an outcome.
    // Fill it before the steps run.
    QHash<QString, CommandOutcome> outcomes;
    // Program and arguments of each command in the order received, syncs included.
    QList<QStringList> ran;
    QStringList said;
    QStringList failures;

    CommandOutcome run(const Command &command) override
    {
        // The arguments must not be empty, since last() needs an element. An unknown key yields a
        // default outcome, which the branch below turns into a started command with exit code 0.
        CommandOutcome outcome = outcomes.value(command.arguments.last());
        // Set here so that a scripted outcome need not name its command; stepOutcomes reads it
        // back through failedCommand().
        outcome.command = command.programAndArguments();
        if (!outcomes.contains(command.arguments.last())) {
            outcome.started = true;
            outcome.exitCode = 0;
        }
        ran << outcome.command;
        // Stays true once a command has timed out: a later success does not reset it, so workCut()
        // keeps answering true for the life of the report.
        m_cut = m_cut || outcome.timedOut;
        return outcome;
    }
    void say(const QString &text) override { said << text; }
    JobOutcome fail(const Failure &failure, const CommandOutcome *outcome) override
    {
        // Only the line is kept for comparison; the returned outcome also carries the command's
        // outcome when one is passed.
        failures << failure.line;
        return JobOutcome::failed(failure.line, outcome);
    }
    void syncDisks(int times, const Command &sync) override
    {
        // One entry for each sync, so a burst of 3 adds three entries to ran. Syncs that come this
        // way bypass the scripted outcomes and cannot fail.
        for (int i = 0; i < times; ++i)
            ran << sync.programAndArguments();
    }
    bool workCut() const override { return m_cut; }
    bool endAsked() const override { return false; }
    UpdateLog &log() override { return UpdateLog::silent(); }
    QString lockFolder() const override { return QStringLiteral("/nonexistent/locks"); }
    KernelInstallation &kernelInstallation() override { return m_kernel; }

    int commandsBesideSyncs() const
    {
        // A sync is recognised by its whole program and argument list, so a command that differs
        // in one argument is counted as work.
        return int(std::count_if(ran.cbegin(), ran.cend(), [](const QStringList &command) {
            return command != Steps::sync().programAndArguments();
        }));
    }

private:
    bool m_cut = false;
    KernelInstallation m_kernel;
};

// The commands of the steps in their order, each burst of syncs as its syncs.
QList<QStringList> commandsOf(const QList<Step> &steps)
{
    // Ignores refusals and needsEarlier, so the list equals what ran only when no step is refused
    // and no needed command fails.
    QList<QStringList> commands;
    for (const Step &step : steps) {
        for (const Command &command : step.commands)
            commands << command.programAndArguments();
    }
    return commands;
}

// The target goes last because that is the argument ScriptedReport looks outcomes up by.
Command copyTo(const QString &target, bool decides = true)
{
    Command command;
    command.arguments = {QStringLiteral("cp"), QStringLiteral("a"), target};
    command.decides = decides;
    return command;
}

CommandOutcome exited(int code)
{
    CommandOutcome outcome;
    outcome.started = true;
    outcome.exitCode = code;
    return outcome;
}

// Builds on exited(-1), then marks the time-out. The 60 reappears in the expected text "ended at
// its time limit of 60 s".
CommandOutcome endedAtLimit()
{
    CommandOutcome outcome = exited(-1);
    outcome.timedOut = true;
    outcome.timeLimitSeconds = 60;
    return outcome;
}

} // namespace

// How a job's steps run and what their outcome says, and what each section's job plans against what it runs,
// with a report that runs nothing.
class tst_Jobs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so rows never see
    // one another's files.
    void init();
    void stepOutcomes_data();
    void stepOutcomes();
    void laterCommandsNeedTheEarlierOnes_data();
    void laterCommandsNeedTheEarlierOnes();
    void firstFailureIsKept();
    void plannedCommandsAreTheOnesRun_data();
    void plannedCommandsAreTheOnesRun();
    void missingPayloadFolderFailsItsSection_data();
    void missingPayloadFolderFailsItsSection();

private:
    // Replacing the pointer in init deletes the previous folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Jobs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
}

// Three steps copy to "one", "two" and "three"; the rows give what becomes of the second.
void tst_Jobs::stepOutcomes_data()
{
    QTest::addColumn<int>("secondExit");
    QTest::addColumn<bool>("secondEndedAtLimit");
    QTest::addColumn<bool>("secondDecides");
    // A refused row's exit code has no effect, because its command is never run.
    QTest::addColumn<bool>("secondRefused");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("failure");
    // Kept apart from linesSaid because a refused step still says its line: the row expects
    // "Second" to be said though "two" is not run.
    QTest::addColumn<QStringList>("targetsRun");
    QTest::addColumn<QStringList>("linesSaid");

    const QStringList all{"one", "two", "three"};
    const QStringList allLines{"First", "Second", "Third"};
    QTest::newRow("all succeed") << 0 << false << true << false << true << QString() << all << allLines;
    QTest::newRow("a deciding command fails, the later steps still run")
        << 1 << false << true << false << false << QStringLiteral("Failed: sudo cp a two (exit 1)") << all
        << allLines;
    QTest::newRow("a command that does not decide may fail")
        << 1 << false << false << false << true << QString() << all << allLines;
    QTest::newRow("a refused step runs nothing and fails")
        << 0 << false << true << true << false << QStringLiteral("refused: two")
        << QStringList{"one", "three"} << allLines;
    // Here secondDecides is false and the step still fails. The -1 is not read from the row, as
    // secondEndedAtLimit selects endedAtLimit(). The third step is neither said nor run.
    QTest::newRow("a command ended at its limit fails whether or not it decides, and ends the work")
        << -1 << true << false << false << false
        << QStringLiteral("Failed: sudo cp a two (ended at its time limit of 60 s)")
        << QStringList{"one", "two"} << QStringList{"First", "Second"};
}

void tst_Jobs::stepOutcomes()
{
    QFETCH(int, secondExit);
    QFETCH(bool, secondEndedAtLimit);
    QFETCH(bool, secondDecides);
    QFETCH(bool, secondRefused);
    QFETCH(bool, succeeded);
    QFETCH(QString, failure);
    QFETCH(QStringList, targetsRun);
    QFETCH(QStringList, linesSaid);

    Step second{QStringLiteral("Second"), {copyTo(QStringLiteral("two"), secondDecides)}, {}};
    if (secondRefused)
        second.refusal = Failure::saying(Failure::Kind::Refusal, QStringLiteral("refused: two"));
    const QList<Step> steps{{QStringLiteral("First"), {copyTo(QStringLiteral("one"))}, {}},
                            second,
                            {QStringLiteral("Third"), {copyTo(QStringLiteral("three"))}, {}}};
    ScriptedReport report;
    // Scripted in every row, even for exit code 0; "one" and "three" are left to the default
    // success.
    report.outcomes.insert(QStringLiteral("two"), secondEndedAtLimit ? endedAtLimit() : exited(secondExit));

    const JobOutcome outcome = report.runSteps(steps);

    QCOMPARE(outcome.succeeded(), succeeded);
    QCOMPARE(outcome.failure(), failure);
    QStringList targets;
    for (const QStringList &command : report.ran)
        targets << command.last();
    QCOMPARE(targets, targetsRun);
    QCOMPARE(report.said, linesSaid);
    // The outcome carries the failed command when a command failed; a refusal has none.
    const bool commandFailed = !succeeded && !secondRefused;
    // Checked apart from the failure text, since a refusal has text but no command to point at.
    QCOMPARE(outcome.failedCommand().has_value(), commandFailed);
    if (commandFailed)
        QCOMPARE(outcome.failedCommand()->command.last(), QStringLiteral("two"));
}

// A step of commands that need the ones before them (an install: unload, copy, flush, rename): once a
// command that decides has failed, those that need it do not run; one that does not decide may fail.
void tst_Jobs::laterCommandsNeedTheEarlierOnes_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("targetsRun");
    QTest::addColumn<bool>("succeeded");

    const QStringList all{"unload", "copy", "flush", "rename"};
    QTest::newRow("all succeed") << QString() << all << true;
    QTest::newRow("the unload fails: it does not decide") << "unload" << all << true;
    // Traced: unload exits 0, copy exits 1 and decides, so flush and rename are both skipped and
    // ran holds two commands.
    QTest::newRow("the copy fails: nothing after it") << "copy" << QStringList{"unload", "copy"} << false;
    QTest::newRow("the flush fails: no rename") << "flush" << QStringList{"unload", "copy", "flush"} << false;
    // All four commands have run by then, so only the outcome tells this row from a success.
    QTest::newRow("the rename fails") << "rename" << all << false;
}

void tst_Jobs::laterCommandsNeedTheEarlierOnes()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, targetsRun);
    QFETCH(bool, succeeded);
    Command flush = copyTo(QStringLiteral("flush"));
    // Only flush and rename carry this mark. After a failed unload they still run, because unload
    // is built with decides set to false.
    flush.needsEarlier = true;
    Command rename = copyTo(QStringLiteral("rename"));
    rename.needsEarlier = true;
    const Step step{QStringLiteral("Copy Drivers.."),
                    {copyTo(QStringLiteral("unload"), false), copyTo(QStringLiteral("copy")), flush, rename},
                    {}};
    ScriptedReport report;
    // An empty name scripts nothing, so all four commands succeed by default.
    if (!failing.isEmpty())
        report.outcomes.insert(failing, exited(1));

    const JobOutcome outcome = report.runStep(step);

    QStringList targets;
    for (const QStringList &command : report.ran)
        targets << command.last();
    QCOMPARE(targets, targetsRun);
    QCOMPARE(outcome.succeeded(), succeeded);
}

void tst_Jobs::firstFailureIsKept()
{
    // Starts from success, as a caller adding up steps would. The final done() checks that a later
    // success does not clear a failure, and "second" that a later failure does not replace the
    // first.
    JobOutcome outcome = JobOutcome::done();
    outcome &= JobOutcome::done();
    QVERIFY(outcome.succeeded());
    outcome &= JobOutcome::failed(QStringLiteral("first"));
    outcome &= JobOutcome::failed(QStringLiteral("second"));
    outcome &= JobOutcome::done();
    QVERIFY(!outcome.succeeded());
    QCOMPARE(outcome.failure(), QStringLiteral("first"));
}

// With a whole payload a job runs each of its planned steps, in their order, and nothing else; the progress
// counts them, their syncs aside.
void tst_Jobs::plannedCommandsAreTheOnesRun_data()
{
    QTest::addColumn<SectionId>("section");
    QTest::newRow("AutoRun") << SectionId::AutoRun;
    QTest::newRow("Apt_Get") << SectionId::AptGet;
    QTest::newRow("Driver") << SectionId::Driver;
    QTest::newRow("Lib") << SectionId::Lib;
}

void tst_Jobs::plannedCommandsAreTheOnesRun()
{
    QFETCH(SectionId, section);
    // Each row builds the payload of all four sections, so the same setup serves whichever section
    // is planned.
    UpdatePaths paths;
    paths.applicationDir = m_dir->path();
    paths.systemRoot = m_dir->filePath(QStringLiteral("board"));
    paths.dpkgAdminDir = m_dir->filePath(QStringLiteral("dpkg"));
    QVERIFY(QDir().mkpath(paths.dpkgAdminDir));
    writeFile(Steps::desktopEntry(paths.autoRunDir()));
    for (const QString &file : Steps::systemSettingsFiles(paths.autoRunDir()))
        writeFile(file);
    writeFile(paths.driverDir() + QStringLiteral("/a.ko"));
    writeFile(paths.driverDir() + QStringLiteral("/b.ko"));
    writeFile(Steps::uvcGadget(paths.driverDir()));
    for (const QString &library : Steps::linkedLibraries())
        writeFile(paths.libDir() + QLatin1Char('/') + library);
    const std::shared_ptr<Job> job = sectionKind(section).planJob(paths, UpdateConfig());
    ScriptedReport report;

    const JobOutcome outcome = job->run(report);

    QVERIFY2(outcome.succeeded(), qPrintable(outcome.failure()));
    QVERIFY(report.failures.isEmpty());
    // The expected value is wrapped in an optional so that both sides of the comparison have the
    // same type.
    QCOMPARE(job->section(), std::optional<SectionId>(section));
    // Without this, a job that planned nothing and ran nothing would pass the two comparisons
    // below as empty equals empty.
    QVERIFY(job->plannedCommands() > 0);
    // Compares whole lists, so a missing, extra or reordered command fails, and so does a sync
    // burst of the wrong length.
    QCOMPARE(report.ran, commandsOf(job->plannedSteps()));
    QCOMPARE(report.commandsBesideSyncs(), job->plannedCommands());
}

void tst_Jobs::missingPayloadFolderFailsItsSection_data()
{
    QTest::addColumn<SectionId>("section");
    QTest::addColumn<QString>("folder");
    QTest::newRow("Driver") << SectionId::Driver << QStringLiteral("Driver");
    QTest::newRow("Lib") << SectionId::Lib << QStringLiteral("Lib");
}

void tst_Jobs::missingPayloadFolderFailsItsSection()
{
    QFETCH(SectionId, section);
    QFETCH(QString, folder);
    UpdatePaths paths;
    // The folder from init is still empty, which is what makes the payload folder missing; nothing
    // is written before planning.
    paths.applicationDir = m_dir->path();
    const std::shared_ptr<Job> job = sectionKind(section).planJob(paths, UpdateConfig());
    ScriptedReport report;

    const JobOutcome outcome = job->run(report);

    // For the Driver row this gives "Failed: the Driver folder is missing: " followed by the path
    // of Driver inside the temporary folder.
    const QString words =
        QStringLiteral("Failed: the %1 folder is missing: %2").arg(folder, m_dir->filePath(folder));
    QVERIFY(!outcome.succeeded());
    QCOMPARE(outcome.failure(), words);
    // The list must hold exactly one entry: the failure is reported once, in the same words the
    // outcome carries.
    QCOMPARE(report.failures, QStringList{words});
    // Syncs are recorded in ran too, so this also rules out a lone sync.
    QVERIFY(report.ran.isEmpty());
    QCOMPARE(job->plannedCommands(), 0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_Jobs)
#include "tst_jobs.moc"
