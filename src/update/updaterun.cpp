#include "updaterun.h"

#include "checkrunenvthread.h"
#include "commandline.h"
#include "endsignals.h"
#include "jobrunner.h"
#include "journal.h"
#include "kernelinstall.h"
#include "kerneljob.h"
#include "machineguard.h"
#include "progressplan.h"
#include "startqueue.h"
#include "statefilechecks.h"
#include "updatelog.h"
#include "updaterecords.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <cstdio>

namespace {
constexpr int kUpdateSequenceDelayMs = 100;
} // namespace

UpdateRun::UpdateRun(bool autoMode, QObject *parent) : UpdateRun(UpdateLog::silent(), autoMode, parent) {}

UpdateRun::UpdateRun(UpdateLog &log, bool autoMode, QObject *parent)
    : QObject(parent), m_log(&log), m_autoMode(autoMode), m_installer(std::make_unique<CheckRunEnvThread>()),
      m_lockFolder(KernelInstall::lockFolder(m_paths.resultFile, m_paths.systemLockDir)),
      m_records(std::make_unique<UpdateRecords>(m_paths)),
      m_runner(std::make_unique<JobRunner>(log, *m_records, m_lockFolder.path,
                                           [this] { return m_endSignal != 0; })),
      m_fileChecks(std::make_unique<StateFileChecks>(*m_runner, m_paths))
{
    UpdateRecords &records = *m_records;
    KernelInstallation kernel;
    kernel.installer = m_installer.get();
    kernel.installed = [&records] {
        records.config().markDone(SectionId::Kernel);
        records.saveConfig();
    };
    // A record of an earlier start that left the board without a kernel is of the past now.
    kernel.succeeded = [&records] {
        if (ResultFile::saysKernelNotInstalled(records.result()))
            records.writeResult(ResultFile::kernelInstalled(records.result()));
    };
    m_runner->setKernelInstallation(std::move(kernel));
}

// The installer thread, a member, is waited for before the run is gone.
UpdateRun::~UpdateRun() = default;

void UpdateRun::setLog(UpdateLog &log)
{
    m_log = &log;
    m_runner->setLog(log);
}

void UpdateRun::show(UpdateLog &log, QProcess *libCommands, QProcess *packageCommands)
{
    setLog(log);
    setProcesses(libCommands, packageCommands);
}

void UpdateRun::journalShortenedLine(const QString &text)
{
    Journal::record(JournalEvent::StepLineShortened{text});
}

bool WindowProcesses::run(QProcess &process, const QStringList &command)
{
    return CommandRunner::run(command, &process).started;
}

QByteArray WindowProcesses::outputToShow(const QProcess &process, const QByteArray &read)
{
    return CommandRunner::outputToShow(process, read);
}

void UpdateRun::setToolArguments(const QStringList &arguments)
{
    UpdateRecords::setToolArguments(arguments);
}

bool UpdateRun::writeFinishCheck(QJsonObject &result)
{
    return m_records->writeFinishCheck(result);
}

void UpdateRun::readConfig()
{
    m_records->readConfig();
}

bool UpdateRun::saveConfig()
{
    return m_records->saveConfig();
}

void UpdateRun::setApplicationDir(const QString &dir)
{
    // The payload folders and the configuration path are put together from this at each call, so
    // they follow at once; the result file and the system folders stay where they are.
    m_paths.applicationDir = dir;
}

void UpdateRun::setProcesses(QProcess *libCommands, QProcess *packageCommands)
{
    m_runner->setProcess(SectionId::Lib, libCommands);
    m_runner->setProcess(SectionId::AptGet, packageCommands);
}

void UpdateRun::start()
{
    Journal::open(Journal::pathBeside(m_paths.resultFile));
    if (startRefusedOffTheBoard())
        return;
    m_endSignals = std::make_unique<EndSignals>();
    connect(m_endSignals.get(), &EndSignals::received, this, &UpdateRun::endOnSignal);
    m_startQueue = std::make_unique<StartQueue>(*m_runner, m_lockFolder);
    m_startQueue->waitForTurn(
        this, [this] { checkAndStart(); }, [this] { handOverToCameraApplication(DiskSync::Skip); },
        [this] { return endIfAsked(); });
}

// Before anything else of a start: off the board nothing runs, not even the camera application, and no
// state file is touched. Standard error, the window and the journal say why.
bool UpdateRun::startRefusedOffTheBoard()
{
    const MachineGuard::Decision decision = MachineGuard::decide(MachineGuard::factsOfThisProcess());
    if (decision.allowed())
        return false;
    std::fprintf(stderr,
                 "%s: this machine is not the camera board: %s; nothing is run or changed. Run it on the "
                 "simulated device (scripts/run-simulated.sh, or the sandbox), or set %s=1 to let it change "
                 "this machine.\n",
                 kProgramName.toLocal8Bit().constData(), decision.reason.toLocal8Bit().constData(),
                 MachineGuard::kChangeThisMachineVariable);
    m_log->line(tr("Not started: this computer is not the camera board, and nothing on it was changed."));
    Journal::record(JournalEvent::NotTheBoard{decision.reason});
    Journal::flushToDisk();
    m_handOverFailed = true;
    m_working = false;
    m_log->refusedOffTheBoard();
    return true;
}

void UpdateRun::checkAndStart()
{
    const OtaResultState state = m_records->readResult();
    m_records->journalStart(state, m_autoMode);
    m_runner->say(QStringLiteral("Start checking..."));
    m_fileChecks->removeTemporariesLeftByAPowerCut();

    // Nothing was written that a sync would keep.
    if (!m_fileChecks->resultFileAllowsWork(m_records->resultReading())) {
        handOverToCameraApplication(DiskSync::Skip);
        return;
    }
    const bool resultRead = StateFileChecks::isPresent(m_records->resultReading());
    // The update's own configuration is read 100 ms later, by the update sequence.
    m_plan = planStart(m_records->result(), resultRead, std::nullopt, m_paths, m_autoMode);
    if (rebootOwedFirst())
        return;
    const QString fromExplanation = fromVersionExplanation(m_records->result(), state);
    if (!fromExplanation.isEmpty())
        m_runner->explain(fromExplanation, "startCheckEnv");
    for (const QString &line : ResultFile::oddValues(m_records->result()))
        m_runner->explain(line, "startCheckEnv");

    if (m_plan.legacyPreparation) {
        m_plan = planStart(m_records->result(), resultRead, readConfigFile(m_plan.configFile), m_paths,
                           m_autoMode);
        planAfterLegacyPreparation(state);
        if (!m_fileChecks->configKeptBeforeRewrite() ||
            !runLegacyPreparation(*m_plan.part(PlanPart::Kind::Preparation)->jobs.first())) {
            handOverToCameraApplication();
            return;
        }
    }
    if (state.downloaded) {
        QTimer::singleShot(kUpdateSequenceDelayMs, this, [this] { runSequence(); });
        return;
    }
    m_records->writeResult(ResultFile::finished(m_records->result()));
    m_runner->say(QStringLiteral("Finished"));
    handOverToCameraApplication();
}

std::optional<UpdateConfig> UpdateRun::readConfigFile(const QString &fileName) const
{
    const StateFile::Reading reading = StateFile::read(m_paths.applicationDir + QLatin1Char('/') + fileName);
    if (reading.kind != StateFile::Reading::Kind::Object)
        return std::nullopt;
    return UpdateConfig::fromJson(reading.object);
}

// Returns whether the start goes on to the update: after a preparation that is recorded (and whose reboot
// returned or was not done), or one given up after its last attempt.
bool UpdateRun::runLegacyPreparation(Job &preparation)
{
    // Without this record every start of a board updated from an old version would prepare and reboot
    // again, for ever, and never reach the configuration the preparation installed.
    m_log->preparationStarted();
    m_runner->beginWork(preparation.section());
    if (m_runner->endWork(preparation.run(*m_runner))) {
        Journal::record(JournalEvent::PreparationEnded{true, std::nullopt, std::nullopt, std::nullopt});
        const bool recorded = m_records->writeResult(ResultFile::legacyPrepared(m_records->result(), false));
        m_runner->syncDisks(10);
        rebootIfRecorded(recorded, "startCheckEnv");
        return true;
    }
    // A log-out left the rest of the preparation not started: the next start prepares again, and this one
    // is no failed attempt.
    if (m_endSignal != 0)
        return false;
    const int failures =
        ResultFile::failedAttemptsSoFar(m_records->result(), ResultFile::kLegacyAttemptsKey) + 1;
    Journal::record(JournalEvent::PreparationEnded{false, failures, ResultFile::kMaxFailedAttempts,
                                                   failures >= ResultFile::kMaxFailedAttempts});
    if (failures >= ResultFile::kMaxFailedAttempts) {
        m_runner->say(tr("The preparation failed %1 times; the tool goes on without it.").arg(failures));
        m_records->writeResult(ResultFile::legacyPrepared(m_records->result(), true));
        return true;
    }
    m_records->writeResult(
        ResultFile::withAttempts(m_records->result(), ResultFile::kLegacyAttemptsKey, failures));
    const QString engineerLine =
        QStringLiteral("Not completed: the legacy preparation. The tool will try again at the next start "
                       "(failed attempt %1 of %2).")
            .arg(failures)
            .arg(ResultFile::kMaxFailedAttempts);
    m_log->leftDue(engineerLine, {}, failures, ResultFile::kMaxFailedAttempts, UpdateLog::Retry::NextStart);
    m_runner->journalLine(m_log->leftDueLine(engineerLine, {}, failures, ResultFile::kMaxFailedAttempts,
                                             UpdateLog::Retry::NextStart),
                          engineerLine);
    return false;
}

// The update's parts of the plan: the kernel and the start-up files, the checkpoint and with the switch a
// restart; then the rest, the update's record and the hand-over, with the switch a restart after work that
// succeeded.
void UpdateRun::runSequence()
{
    qDebug() << "operator()"
             << " Start";
    if (!m_fileChecks->isUsable(m_paths.configFile(), m_records->readConfig())) {
        handOverToCameraApplication(DiskSync::Skip);
        return;
    }
    for (const QString &line : m_records->config().unreadableLimits() + m_records->config().oddValues())
        m_runner->explain(line, "operator()");
    const bool configRecordable = m_fileChecks->canRecordProgress(m_paths.configFile());
    m_plan = planStart(m_records->result(), StateFileChecks::isPresent(m_records->resultReading()),
                       m_records->config(), m_paths, m_autoMode);
    const PlanPart &first = *m_plan.part(PlanPart::Kind::RestartsFirst);
    const PlanPart &rest = *m_plan.part(PlanPart::Kind::Rest);
    m_tally.planned(m_plan.sections, {first, rest}, m_paths.configFile(),
                    ResultFile::failedAttemptsSoFar(m_records->result(), ResultFile::kUpdateAttemptsKey));
    // After the legacy preparation's restart, the preparation was the update's first part.
    const QList<PlannedStep> whole = wholeUpdate(UpdatePartsRecord::read(m_records->result()), m_plan,
                                                 m_plan.result.legacyPrepared ? 1 : 0);
    m_records->recordWholeUpdate(whole);
    m_log->planned(whole);
    bool isNeedReboot = false;

    for (const std::shared_ptr<Job> &job : first.jobs) {
        const JobOutcome outcome = runSection(*job, isNeedReboot);
        if (outcome.kernelNotInstalled()) {
            stayWithoutKernel(outcome);
            return;
        }
    }
    const bool checkpointSaved = configRecordable && m_records->saveConfig();
    m_runner->syncDisks(5);
    if (isNeedReboot) {
        m_runner->syncDisks(5);
        if (first.restartsAfter) {
            if (m_tally.anyFailed())
                m_records->writeResult(ResultFile::withAttempts(m_records->result(),
                                                                ResultFile::kUpdateAttemptsKey,
                                                                m_tally.failedAttemptsOfThisStart()));
            m_tally.journalSummary(m_tally.failedAttemptsOfThisStart() < ResultFile::kMaxFailedAttempts);
            rebootIfRecorded(checkpointSaved, "operator()");
        }
    }

    for (const std::shared_ptr<Job> &job : rest.jobs)
        runSection(*job, isNeedReboot);

    qDebug() << "operator()"
             << "isNeedReboot:" << isNeedReboot << " End!";
    const bool configSaved = configRecordable && m_records->saveConfig();
    if (m_endSignal != 0) {
        if (isNeedReboot && rest.restartsAfter)
            rebootIfRecorded(configSaved, "operator()");
        endIfAsked();
        return;
    }
    const bool resultWritten = m_records->recordUpdateEnd(configSaved, m_tally);
    m_tally.sayWhatStaysDue(configSaved, *m_log, *m_runner);
    m_tally.journalSummary(configSaved &&
                           m_tally.failedAttemptsOfThisStart() < ResultFile::kMaxFailedAttempts);
    m_runner->say(QStringLiteral("Finished"));

    if (!isNeedReboot) {
        handOverToCameraApplication();
        return;
    }
    m_runner->syncDisks(10);
    if (!rest.restartsAfter) {
        m_log->aboutToHandOver(UpdateLog::Handover::RestingDialog);
        finishWork(JournalEvent::HandoverTo::RestingDialog);
        return;
    }
    const bool handled =
        resultWritten && m_records->result().value(ResultFile::kDownloadedKey) == QJsonValue(false);
    if (!rebootIfRecorded(configSaved || handled, "operator()")) {
        handOverToCameraApplication();
        return;
    }
    finishWork(JournalEvent::HandoverTo::RestingDialog);
}

// The preparation is the update's first start; the sections that the configuration it installs makes due
// come in the starts after it, and are recorded as the parts of the whole update before it begins.
void UpdateRun::planAfterLegacyPreparation(const OtaResultState &state)
{
    if (!m_plan.plansTheUpdate())
        return;
    const QList<PlannedStep> whole = m_plan.progressSteps(1);
    m_log->planned(whole);
    if (state.downloaded)
        m_records->recordWholeUpdate(whole);
}

bool UpdateRun::runSectionWork(SectionId section)
{
    const std::shared_ptr<Job> job = sectionKind(section).planJob(m_paths, m_records->config());
    m_runner->beginWork(section);
    return m_runner->endWork(job->run(*m_runner));
}

// A section is recorded as done only when its work succeeded; only then does it want a reboot.
JobOutcome UpdateRun::runSection(Job &job, bool &isNeedReboot)
{
    if (m_endSignal != 0)
        return JobOutcome::done();
    const SectionId section = *job.section();
    const QString name = job.description();
    m_log->stepStarted(section);
    Journal::record(JournalEvent::SectionStarted{name});
    m_runner->beginWork(section);
    const JobOutcome outcome = job.run(*m_runner);
    if (m_runner->endWork(outcome)) {
        m_records->config().markDone(section);
        m_tally.done(name);
        isNeedReboot = true;
    } else if (m_endSignal == 0) {
        m_tally.failed(name);
    }
    const bool succeeded = !m_tally.hasFailed(name);
    m_log->stepEnded(section, succeeded);
    // A section ended by a log-out is neither done nor failed: it is left.
    if (m_tally.isDone(name) || !succeeded)
        Journal::record(JournalEvent::SectionEnded{name, succeeded});
    return outcome;
}

QString UpdateRun::lastKernelPackageByName() const
{
    const QStringList packages = KernelPackage::lookUp(m_paths.kernelDir());
    return packages.isEmpty() ? QString() : packages.last();
}
