#include "updaterun.h"

#include "journal.h"
#include "kernelinstall.h"
#include "progressplan.h"
#include "statefile.h"
#include "updatelog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QTimer>

namespace {
constexpr int kUpdateSequenceDelayMs = 100;
QStringList g_toolArguments;
bool g_toolArgumentsSet = false;

QStringList toolArguments()
{
    return g_toolArgumentsSet ? g_toolArguments : QCoreApplication::arguments().mid(1);
}
} // namespace

void UpdateRun::setToolArguments(const QStringList &arguments)
{
    g_toolArguments = arguments;
    g_toolArgumentsSet = true;
}

QString UpdatePaths::systemPath(const char *variable, const QString &fallback)
{
    const QString path = qEnvironmentVariable(variable);
    return path.isEmpty() ? fallback : path;
}

UpdateRun::UpdateRun(UpdateLog &log, bool autoMode, QObject *parent)
    : QObject(parent), m_log(log), m_autoMode(autoMode),
      m_ownInstaller(std::make_unique<CheckRunEnvThread>()), m_installer(m_ownInstaller.get()),
      m_lockFolder(KernelInstall::lockFolder(m_paths.resultFile))
{
}

// The kernel section returns once its installer has reported the end; the thread itself ends right after.
UpdateRun::~UpdateRun()
{
    m_ownInstaller->wait();
}

void UpdateRun::setApplicationDir(const QString &dir)
{
    m_paths.applicationDir = dir;
}

void UpdateRun::setKernelInstaller(CheckRunEnvThread *installer)
{
    m_installer = installer;
}

void UpdateRun::setProcesses(QProcess *libCommands, QProcess *packageCommands)
{
    m_libCommands = libCommands;
    m_packageCommands = packageCommands;
}

void UpdateRun::start()
{
    Journal::open(Journal::pathBeside(m_paths.resultFile));
    m_endSignals = std::make_unique<EndSignals>();
    connect(m_endSignals.get(), &EndSignals::received, this, &UpdateRun::endOnSignal);
    m_startLock = std::make_unique<StartLock>(StartLock::pathIn(m_lockFolder));
    m_lockWait.start();
    startWhenAlone();
}

void UpdateRun::checkAndStart()
{
    const OtaResultState state = readResult();
    journalStart(state);
    say(QStringLiteral("Start checking..."));
    removeTemporariesLeftByAPowerCut();

    // Work that cannot be recorded would be done again at every start, reboots included. Nothing was
    // written that a sync would keep.
    if (!canRecordProgress(m_paths.resultFile)) {
        handOverToCameraApplication(DiskSync::Skip);
        return;
    }
    // A result file that cannot be read says nothing about the update: taking it for a missing one would
    // prepare the board as if it came from the oldest version, over its real configuration.
    if (!isUsable(m_paths.resultFile, m_resultReading) || !roomForRecords()) {
        handOverToCameraApplication(DiskSync::Skip);
        return;
    }
    if (rebootOwedFirst())
        return;
    const QString fromExplanation = fromVersionExplanation(m_result, state);
    if (!fromExplanation.isEmpty())
        explain(fromExplanation, "startCheckEnv");
    for (const QString &line : ResultFile::oddValues(m_result))
        explain(line, "startCheckEnv");

    if (needsLegacyPreparation(state) && (!configKeptBeforeRewrite() || !runLegacyPreparation())) {
        handOverToCameraApplication();
        return;
    }
    if (state.downloaded) {
        m_fromVersion = state.fromVersionNumber;
        QTimer::singleShot(kUpdateSequenceDelayMs, this, [this] { runSequence(); });
        return;
    }
    writeFinishCheck(m_result);
    say(QStringLiteral("Finished"));
    handOverToCameraApplication();
}

OtaResultState UpdateRun::readResult()
{
    m_resultReading = StateFile::read(m_paths.resultFile);
    if (m_resultReading.kind == StateFile::Reading::Kind::Object)
        m_result = m_resultReading.object;
    else if (m_resultReading.kind == StateFile::Reading::Kind::Damaged)
        m_result = QJsonObject();
    return ResultFile::stateOf(m_result, isPresent(m_resultReading));
}

void UpdateRun::journalStart(const OtaResultState &state)
{
    Journal::record(QStringLiteral("start"),
                    {{QStringLiteral("arguments"), QJsonArray::fromStringList(toolArguments())},
                     {QStringLiteral("toolVersion"), QStringLiteral(UPDATE_CHECK_VERSION)},
                     {QStringLiteral("autoMode"), m_autoMode},
                     {QStringLiteral("pid"), QCoreApplication::applicationPid()},
                     {QStringLiteral("resultFile"), m_resultReading.kind == StateFile::Reading::Kind::Object
                                                        ? QJsonValue(m_result)
                                                        : QJsonValue(QJsonValue::Null)},
                     {QStringLiteral("resultFileProblem"), m_resultReading.reason},
                     {QStringLiteral("downloaded"), state.downloaded},
                     {QStringLiteral("fromVersion"), ResultFile::reportedFromVersion(m_result)}});
}

void UpdateRun::removeTemporariesLeftByAPowerCut()
{
    for (const QString &stateFile : {m_paths.resultFile, m_paths.configFile()}) {
        for (const QString &removed : StateFile::removeStaleTemporaries(stateFile))
            Journal::record(QStringLiteral("removed"), {{QStringLiteral("file"), removed}});
    }
}

void UpdateRun::explain(const QString &line, const char *caller)
{
    say(line);
    qDebug().noquote() << caller << line;
}

// Returns whether the start goes on to the update: after a preparation that is recorded (and whose reboot
// returned or was not done), or one given up after its last attempt.
bool UpdateRun::runLegacyPreparation()
{
    // Without this record every start of a board updated from an old version would prepare and reboot
    // again, for ever, and never reach the configuration the preparation installed.
    beginWork(std::nullopt);
    if (endWork(legacyPreparationSteps())) {
        const bool recorded = writeResult(ResultFile::legacyPrepared(m_result, false));
        syncDisks(10);
        rebootIfRecorded(recorded, "startCheckEnv");
        return true;
    }
    // A log-out left the rest of the preparation not started: the next start prepares again, and this one
    // is no failed attempt.
    if (m_endSignal != 0)
        return false;
    const int failures = ResultFile::failedAttemptsSoFar(m_result, ResultFile::kLegacyAttemptsKey) + 1;
    if (failures >= ResultFile::kMaxFailedAttempts) {
        say(QStringLiteral("The preparation failed %1 times; the tool goes on without it.").arg(failures));
        writeResult(ResultFile::legacyPrepared(m_result, true));
        return true;
    }
    writeResult(ResultFile::withAttempts(m_result, ResultFile::kLegacyAttemptsKey, failures));
    say(QStringLiteral("The preparation will be tried again at the next start (failed attempt %1 of %2).")
            .arg(failures)
            .arg(ResultFile::kMaxFailedAttempts));
    return false;
}

void UpdateRun::runSequence()
{
    qDebug() << "operator()"
             << " Start";
    if (!isUsable(m_paths.configFile(), readConfig())) {
        handOverToCameraApplication(DiskSync::Skip);
        return;
    }
    for (const QString &line : m_config.unreadableLimits() + m_config.oddValues())
        explain(line, "operator()");
    const bool configRecordable = canRecordProgress(m_paths.configFile());
    m_updateAttemptsBefore = ResultFile::failedAttemptsSoFar(m_result, ResultFile::kUpdateAttemptsKey);
    const QList<StartPlan::Section> sections = planSections(m_config, m_fromVersion);
    const auto planned = [&sections](SectionId id) { return sections.at(int(id)); };
    m_log.planned(plannedSteps(sections, m_paths));
    bool isNeedReboot = false;

    runSectionIfDue(planned(SectionId::Kernel), isNeedReboot);
    if (!m_kernelNotInstalled.isEmpty()) {
        stayWithoutKernel();
        return;
    }
    runSectionIfDue(planned(SectionId::AutoRun), isNeedReboot);

    const bool checkpointSaved = configRecordable && saveConfig();
    syncDisks(5);
    if (isNeedReboot) {
        syncDisks(5);
        if (m_autoMode) {
            if (!m_failedSections.isEmpty())
                writeResult(ResultFile::withAttempts(m_result, ResultFile::kUpdateAttemptsKey,
                                                     failedAttemptsOfThisStart()));
            rebootIfRecorded(checkpointSaved, "operator()");
        }
    }

    runSectionIfDue(planned(SectionId::AptGet), isNeedReboot);
    runSectionIfDue(planned(SectionId::Driver), isNeedReboot);
    runSectionIfDue(planned(SectionId::Lib), isNeedReboot);

    qDebug() << "operator()"
             << "isNeedReboot:" << isNeedReboot << " End!";
    const bool configSaved = configRecordable && saveConfig();
    if (m_endSignal != 0) {
        if (isNeedReboot && m_autoMode)
            rebootIfRecorded(configSaved, "operator()");
        endIfAsked();
        return;
    }
    const bool resultWritten = recordUpdateEnd(configSaved);
    logWhatStaysDue(configSaved);
    say(QStringLiteral("Finished"));

    if (!isNeedReboot) {
        handOverToCameraApplication();
        return;
    }
    syncDisks(10);
    if (!m_autoMode) {
        m_log.aboutToHandOver();
        finishWork(QStringLiteral("resting dialog"));
        return;
    }
    const bool handled = resultWritten && m_result.value(ResultFile::kDownloadedKey) == QJsonValue(false);
    if (!rebootIfRecorded(configSaved || handled, "operator()")) {
        handOverToCameraApplication();
        return;
    }
    finishWork(QStringLiteral("resting dialog"));
}

// A section is recorded as done only when its work succeeded; only then does it want a reboot.
void UpdateRun::runSectionIfDue(const StartPlan::Section &section, bool &isNeedReboot)
{
    if (!section.due() || m_endSignal != 0)
        return;
    m_log.stepStarted(section.id);
    beginWork(section.id);
    if (endWork(runSectionWork(section.id))) {
        m_config.markDone(section.id);
        isNeedReboot = true;
    } else if (m_endSignal == 0) {
        m_failedSections << sectionName(section.id);
    }
    m_log.stepEnded(section.id, !m_failedSections.contains(sectionName(section.id)));
}

bool UpdateRun::recordUpdateEnd(bool configSaved)
{
    if (m_failedSections.isEmpty() && configSaved)
        return writeFinishCheck(m_result);
    const int attempts = m_failedSections.isEmpty() ? 0 : failedAttemptsOfThisStart();
    return writeResult(ResultFile::afterUpdate(m_result, m_failedSections, attempts, configSaved));
}

int UpdateRun::failedAttemptsOfThisStart() const
{
    return m_updateAttemptsBefore + 1;
}

void UpdateRun::logWhatStaysDue(bool configSaved)
{
    if (m_failedSections.isEmpty())
        return;
    const QString sections = m_failedSections.join(QStringLiteral(", "));
    const int attempts = failedAttemptsOfThisStart();
    if (!configSaved)
        say(QStringLiteral("Not completed: %1. The tool will not try again: the update configuration could "
                           "not be saved.")
                .arg(sections));
    else if (attempts >= ResultFile::kMaxFailedAttempts)
        say(QStringLiteral("Not completed: %1. The tool will not try again after %2 failed attempts.")
                .arg(sections)
                .arg(attempts));
    else
        say(QStringLiteral("Not completed: %1. The tool will try again at the next start (failed attempt %2 "
                           "of %3).")
                .arg(sections)
                .arg(attempts)
                .arg(ResultFile::kMaxFailedAttempts));
}

bool UpdateRun::writeFinishCheck(QJsonObject &result)
{
    const QJsonObject finished = ResultFile::finished(result);
    if (!writeResult(finished))
        return false;
    result = m_result;
    return true;
}

StateFile::Reading UpdateRun::readConfig()
{
    const StateFile::Reading reading = StateFile::read(m_paths.configFile());
    if (isPresent(reading))
        m_config = UpdateConfig::fromJson(reading.object);
    return reading;
}

bool UpdateRun::saveConfig()
{
    return recordState(m_paths.configFile(), m_config.toJson());
}

QString UpdateRun::lastKernelPackageByName() const
{
    const QStringList packages = KernelPackage::lookUp(m_paths.kernelDir());
    return packages.isEmpty() ? QString() : packages.last();
}

void UpdateRun::say(const QString &text)
{
    m_log.line(text);
    Journal::record(QStringLiteral("log"), {{QStringLiteral("text"), text}});
}

void UpdateRun::sayFailed(const QString &text)
{
    say(text);
    m_failedItems << text;
}

bool UpdateRun::canRecordProgress(const QString &path)
{
    if (StateFile::canWrite(path))
        return true;
    say(QStringLiteral("Cannot record progress: %1").arg(path));
    qDebug() << "startCheckEnv"
             << " Cannot record progress:" << path;
    return false;
}

bool UpdateRun::recordState(const QString &path, const QJsonObject &object)
{
    Journal::flushToDisk();
    const bool written = StateFile::writeObject(path, object);
    Journal::record(QStringLiteral("record"), {{QStringLiteral("file"), path},
                                               {QStringLiteral("written"), written},
                                               {QStringLiteral("content"), object}});
    return written;
}

// Every record of a start names what failed in it so far, and no longer what an earlier start failed at.
bool UpdateRun::writeResult(const QJsonObject &result)
{
    const QJsonObject named = ResultFile::withFailedItems(result, m_failedItems);
    if (!recordState(m_paths.resultFile, named))
        return false;
    m_result = named;
    return true;
}
