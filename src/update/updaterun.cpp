/*
 * Takes one start from the wait for the lock to the hand-over: it reads the result file, prepares
 * an old board, runs the due sections and records how they ended. start() sets up the journal, the
 * signals and the lock; checkAndStart() chooses the path; runSequence(), posted through the event
 * loop, does the sections. m_result and m_config carry the state between these steps, and the
 * lists of done, failed and planned sections feed the log, the journal summary and the result
 * file. runSequence() relies on the result and the old version number that checkAndStart() has
 * stored before it.
 */
#include "updaterun.h"

#include "checkrunenvthread.h"
#include "endsignals.h"
#include "journal.h"
#include "journalevents.h"
#include "kernelinstall.h"
#include "progressplan.h"
#include "startlock.h"
#include "statefile.h"
#include "updatelog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QTimer>

namespace {
constexpr int kUpdateSequenceDelayMs = 100;
QStringList g_toolArguments;
// A flag of its own, because an empty list is a valid value: a tool started without arguments must
// not fall back to those of the application object.
bool g_toolArgumentsSet = false;

QStringList toolArguments()
{
    // mid(1) drops the program's own name, which comes first in QCoreApplication::arguments().
    return g_toolArgumentsSet ? g_toolArguments : QCoreApplication::arguments().mid(1);
}

// Lets the run report without testing for a log. It discards plain lines; the other reports keep
// what the base class does.
class SilentLog : public UpdateLog
{
public:
    void line(const QString &) override {}
};

UpdateLog &silentLog()
{
    // A function-local static lives until the program ends, so a run can keep a pointer to it for
    // its whole life.
    static SilentLog log;
    return log;
}
} // namespace

void UpdateRun::setToolArguments(const QStringList &arguments)
{
    // Shared by the whole process; it has to be set before checkAndStart() journals the start
    // event to appear there.
    g_toolArguments = arguments;
    g_toolArgumentsSet = true;
}

QString UpdatePaths::systemPath(const char *variable, const QString &fallback)
{
    const QString path = qEnvironmentVariable(variable);
    // A variable that is set but empty counts like one that is not set:
    // UPDATE_CHECK_BOOT_DIR=/mnt/boot gives /mnt/boot, while an empty value gives /boot.
    return path.isEmpty() ? fallback : path;
}

UpdateRun::UpdateRun(bool autoMode, QObject *parent) : UpdateRun(silentLog(), autoMode, parent) {}

// m_lockFolder is worked out from m_paths, which the class declares earlier and so is already
// built here; changing the order of the members would break this. It follows the result file, so
// setApplicationDir() does not move it.
UpdateRun::UpdateRun(UpdateLog &log, bool autoMode, QObject *parent)
    : QObject(parent), m_log(&log), m_autoMode(autoMode), m_installer(std::make_unique<CheckRunEnvThread>()),
      m_lockFolder(KernelInstall::lockFolder(m_paths.resultFile))
{
}

// The installer thread, a member, is waited for before the run is gone: its success is posted to the run.
UpdateRun::~UpdateRun() = default;

void UpdateRun::setLog(UpdateLog &log)
{
    // Kept as a pointer and not owned: the log has to outlive the run or be replaced.
    m_log = &log;
}

bool UpdateRun::runOnProcess(QProcess &process, const QStringList &command)
{
    return CommandRunner::run(command, &process).started;
}

void UpdateRun::setApplicationDir(const QString &dir)
{
    // The payload folders and the configuration path are put together from this at each call, so
    // they follow at once; the result file and the system folders stay where they are.
    m_paths.applicationDir = dir;
}

void UpdateRun::setProcesses(QProcess *libCommands, QProcess *packageCommands)
{
    // Neither process is owned here, so both must live as long as commands may run on them.
    m_libCommands = libCommands;
    m_packageCommands = packageCommands;
}

void UpdateRun::start()
{
    // The order counts: the journal is open before a signal or the wait has something to record,
    // and the signal is connected before the wait begins, so that a log-out during it reaches
    // endOnSignal().
    Journal::open(Journal::pathBeside(m_paths.resultFile));
    m_endSignals = std::make_unique<EndSignals>();
    connect(m_endSignals.get(), &EndSignals::received, this, &UpdateRun::endOnSignal);
    m_startLock = std::make_unique<StartLock>(StartLock::pathIn(m_lockFolder));
    m_lockWait.start();
    startWhenAlone();
}

// Decides what this start does. Reading and journaling come first, so that a start that is refused
// leaves a trace too, and the checks on the state files come before the preparation or a section
// changes the board. A start ends here in an early hand-over or an owed reboot, or goes on to the
// preparation, the posted update sequence or the finish record.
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

    // Planned before the preparation runs, because that may end in a reboot from which control
    // does not come back here.
    if (needsLegacyPreparation(state))
        planAfterLegacyPreparation(state);
    // The order in the condition matters: the preparation replaces the configuration, so it is not
    // begun unless the present one was kept. A preparation given up after its last attempt returns
    // true and goes on below.
    if (needsLegacyPreparation(state) && (!configKeptBeforeRewrite() || !runLegacyPreparation())) {
        handOverToCameraApplication();
        return;
    }
    if (state.downloaded) {
        m_fromVersion = state.fromVersionNumber;
        // checkAndStart() returns before the sequence begins, so m_fromVersion has to be stored by
        // now for planSections(). The run is the timer's context: if it is destroyed within the
        // 100 ms, the call is dropped.
        QTimer::singleShot(kUpdateSequenceDelayMs, this, [this] { runSequence(); });
        return;
    }
    // No update is waiting. The return value is not tested, since the start hands over either way.
    writeFinishCheck(m_result);
    say(QStringLiteral("Finished"));
    handOverToCameraApplication();
}

OtaResultState UpdateRun::readResult()
{
    // The reading is kept beside the content, because later steps ask it whether a file was there
    // at all. An object replaces m_result and a damaged file empties it; other kinds leave it
    // alone.
    m_resultReading = StateFile::read(m_paths.resultFile);
    if (m_resultReading.kind == StateFile::Reading::Kind::Object)
        m_result = m_resultReading.object;
    else if (m_resultReading.kind == StateFile::Reading::Kind::Damaged)
        m_result = QJsonObject();
    // Presence is passed separately, because an empty m_result may come from a damaged file as
    // well as from a missing one.
    return ResultFile::stateOf(m_result, isPresent(m_resultReading));
}

void UpdateRun::journalStart(const OtaResultState &state)
{
    // The result file is journaled as null unless it was read as an object: m_result may then be
    // empty or hold older content, and the problem field gives the reason instead.
    Journal::record(JournalEvent::kStart,
                    {{JournalField::kArguments, QJsonArray::fromStringList(toolArguments())},
                     {JournalField::kToolVersion, QStringLiteral(UPDATE_CHECK_VERSION)},
                     {JournalField::kAutoMode, m_autoMode},
                     {JournalField::kPid, QCoreApplication::applicationPid()},
                     {JournalField::kResultFile, m_resultReading.kind == StateFile::Reading::Kind::Object
                                                     ? QJsonValue(m_result)
                                                     : QJsonValue(QJsonValue::Null)},
                     {JournalField::kResultFileProblem, m_resultReading.reason},
                     {JournalField::kDownloaded, state.downloaded},
                     {JournalField::kFromVersion, ResultFile::reportedFromVersion(m_result)}});
}

void UpdateRun::removeTemporariesLeftByAPowerCut()
{
    // This belongs after the wait for the lock: a temporary that another start was still writing
    // would look like a left-over. Each removed file gets an event of its own.
    for (const QString &stateFile : {m_paths.resultFile, m_paths.configFile()}) {
        for (const QString &removed : StateFile::removeStaleTemporaries(stateFile))
            Journal::record(JournalEvent::kRemoved, {{JournalField::kFile, removed}});
    }
}

void UpdateRun::explain(const QString &line, const char *caller)
{
    say(line);
    // noquote() keeps qDebug() from putting the text in quotation marks and escaping it.
    qDebug().noquote() << caller << line;
}

// Returns whether the start goes on to the update: after a preparation that is recorded (and whose reboot
// returned or was not done), or one given up after its last attempt.
bool UpdateRun::runLegacyPreparation()
{
    // Without this record every start of a board updated from an old version would prepare and reboot
    // again, for ever, and never reach the configuration the preparation installed.
    beginWork(std::nullopt);
    // endWork() has the last word: steps that returned true still count as failed when a command
    // was ended at its time limit.
    if (endWork(legacyPreparationSteps())) {
        Journal::record(JournalEvent::kPreparationEnded, {{JournalField::kSucceeded, true}});
        // First the record, then the syncs, then the reboot, so that the record is on its way to
        // the disk before the board goes down. The false marks a preparation that succeeded,
        // against true where it is given up.
        const bool recorded = writeResult(ResultFile::legacyPrepared(m_result, false));
        syncDisks(10);
        rebootIfRecorded(recorded, "startCheckEnv");
        return true;
    }
    // A log-out left the rest of the preparation not started: the next start prepares again, and this one
    // is no failed attempt.
    if (m_endSignal != 0)
        return false;
    // The attempt that just failed is added to the recorded ones. With a limit of 3, one recorded
    // attempt gives 2 and another try; two recorded give 3, and the preparation is given up.
    const int failures = ResultFile::failedAttemptsSoFar(m_result, ResultFile::kLegacyAttemptsKey) + 1;
    Journal::record(JournalEvent::kPreparationEnded,
                    {{JournalField::kSucceeded, false},
                     {JournalField::kFailedAttempt, failures},
                     {JournalField::kMaxFailedAttempts, ResultFile::kMaxFailedAttempts},
                     {JournalField::kGivenUp, failures >= ResultFile::kMaxFailedAttempts}});
    if (failures >= ResultFile::kMaxFailedAttempts) {
        say(tr("The preparation failed %1 times; the tool goes on without it.").arg(failures));
        writeResult(ResultFile::legacyPrepared(m_result, true));
        return true;
    }
    // If this write fails, the old count stays, and the next failed start arrives at the same
    // number again.
    writeResult(ResultFile::withAttempts(m_result, ResultFile::kLegacyAttemptsKey, failures));
    say(tr("The preparation will be tried again at the next start (failed attempt %1 of %2).")
            .arg(failures)
            .arg(ResultFile::kMaxFailedAttempts));
    return false;
}

// Runs the kernel and AutoRun sections, saves a checkpoint, then runs the other three and records
// the end. In auto mode a success among the first two asks for a reboot at the checkpoint, and the
// start after it goes on from the saved marks. Without auto mode, or when that reboot does not
// happen, the later sections follow in this same start.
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
    // Asked once, before the sections run. With a configuration that cannot be written the work is
    // still done, but both saves below are skipped and count as not saved.
    const bool configRecordable = canRecordProgress(m_paths.configFile());
    m_updateAttemptsBefore = ResultFile::failedAttemptsSoFar(m_result, ResultFile::kUpdateAttemptsKey);
    const QList<StartPlan::Section> sections = planSections(m_config, m_fromVersion);
    journalPlan(sections);
    // The plan is indexed by the value of the section id, so planSections() has to give an entry
    // for each section, due or not, in the order of the enum.
    const auto planned = [&sections](SectionId id) { return sections.at(int(id)); };
    // After the legacy preparation's restart, the preparation was the update's first part.
    const int firstPart = ResultFile::stateOf(m_result, isPresent(m_resultReading)).legacyPrepared ? 1 : 0;
    // The record from an earlier start is read here before recordWholeUpdate() puts a new one into
    // m_result.
    const QList<PlannedStep> whole = wholeUpdate(UpdatePartsRecord::read(m_result),
                                                 plannedSteps(sections, m_paths), m_autoMode, firstPart);
    recordWholeUpdate(whole);
    m_log->planned(whole);
    // A section that succeeds sets this and nothing clears it, so a checkpoint reboot that did not
    // happen is asked for again at the end.
    bool isNeedReboot = false;

    runSectionIfDue(planned(SectionId::Kernel), isNeedReboot);
    // Leaves before the checkpoint, and so before both places below that could reboot.
    if (!m_kernelNotInstalled.isEmpty()) {
        stayWithoutKernel();
        return;
    }
    runSectionIfDue(planned(SectionId::AutoRun), isNeedReboot);

    // Puts the marks of the first two sections on disk even when no reboot is wanted, so that a
    // power cut during the later ones does not make them due again.
    const bool checkpointSaved = configRecordable && saveConfig();
    syncDisks(5);
    if (isNeedReboot) {
        syncDisks(5);
        // The failed attempt is written before the reboot, as the end of this function may not be
        // reached. If one attempt was recorded and AutoRun fails, 2 is written; should the reboot
        // not happen, recordUpdateEnd() starts from the same earlier count and writes 2 again, not
        // 3.
        if (m_autoMode) {
            if (!m_failedSections.isEmpty())
                writeResult(ResultFile::withAttempts(m_result, ResultFile::kUpdateAttemptsKey,
                                                     failedAttemptsOfThisStart()));
            journalSectionsSummary(failedAttemptsOfThisStart() < ResultFile::kMaxFailedAttempts);
            rebootIfRecorded(checkpointSaved, "operator()");
        }
    }

    // After a log-out these three calls return at once, since runSectionIfDue() looks at
    // m_endSignal before it begins.
    runSectionIfDue(planned(SectionId::AptGet), isNeedReboot);
    runSectionIfDue(planned(SectionId::Driver), isNeedReboot);
    runSectionIfDue(planned(SectionId::Lib), isNeedReboot);

    qDebug() << "operator()"
             << "isNeedReboot:" << isNeedReboot << " End!";
    // Saves the marks of the last three sections as well. This outcome, not the checkpoint's,
    // decides whether the update can be recorded as finished.
    const bool configSaved = configRecordable && saveConfig();
    // A log-out leaves before recordUpdateEnd(), so that an update with sections left is not
    // recorded as finished.
    if (m_endSignal != 0) {
        if (isNeedReboot && m_autoMode)
            rebootIfRecorded(configSaved, "operator()");
        endIfAsked();
        return;
    }
    const bool resultWritten = recordUpdateEnd(configSaved);
    logWhatStaysDue(configSaved);
    // Another try is announced under the same conditions as in logWhatStaysDue(): the
    // configuration is saved and the attempts are below the limit.
    journalSectionsSummary(configSaved && failedAttemptsOfThisStart() < ResultFile::kMaxFailedAttempts);
    say(QStringLiteral("Finished"));

    if (!isNeedReboot) {
        handOverToCameraApplication();
        return;
    }
    syncDisks(10);
    if (!m_autoMode) {
        m_log->aboutToHandOver();
        finishWork(JournalHandover::kRestingDialog);
        return;
    }
    // A reboot needs a record that keeps the work from being repeated: the saved configuration, or
    // a written result file in which nothing is downloaded any more. The second lets a board
    // reboot although its configuration could not be saved.
    const bool handled = resultWritten && m_result.value(ResultFile::kDownloadedKey) == QJsonValue(false);
    if (!rebootIfRecorded(configSaved || handled, "operator()")) {
        handOverToCameraApplication();
        return;
    }
    finishWork(JournalHandover::kRestingDialog);
}

// The preparation is the update's first start; the sections that the configuration it installs makes due
// come in the starts after it, and are recorded as the parts of the whole update before it begins.
void UpdateRun::planAfterLegacyPreparation(const OtaResultState &state)
{
    const StateFile::Reading variant =
        StateFile::read(m_paths.applicationDir + QLatin1Char('/') + UpdateConfig::kLegacyVariantFileName);
    // Without a readable variant no plan is shown or recorded; the preparation goes ahead all the
    // same, as the caller gets no result from here.
    if (variant.kind != StateFile::Reading::Kind::Object)
        return;
    const QList<StartPlan::Section> sections =
        planSections(UpdateConfig::fromJson(variant.object), state.fromVersionNumber);
    // The 1 counts the preparation as a part before the sections; runSequence() uses the same
    // offset after the restart, so the numbers agree.
    const QList<PlannedStep> whole = splitIntoParts(plannedSteps(sections, m_paths), m_autoMode, 1);
    m_log->planned(whole);
    m_log->preparationStarted();
    if (state.downloaded)
        recordWholeUpdate(whole);
}

// An update of more than one start writes its parts down once, before its first command, so that the
// starts after a restart (or a power cut) count the whole update. A record that is not written costs only
// the count: the next start numbers its own steps.
void UpdateRun::recordWholeUpdate(const QList<PlannedStep> &whole)
{
    // Emptiness is tested first because last() needs an element. Part 0 on the last step means
    // that there is nothing to count across starts.
    if (whole.isEmpty() || whole.last().part == 0)
        return;
    const QJsonObject record = UpdatePartsRecord::toJson(whole, m_result.value(ResultFile::kFromVersionKey));
    // The same parts are already recorded, as in a start after a restart, and another write would
    // change nothing.
    if (m_result.value(UpdatePartsRecord::kKey) == record)
        return;
    // Changed on a copy, so that a write that fails leaves m_result without parts the file does
    // not have.
    QJsonObject result = m_result;
    result.insert(UpdatePartsRecord::kKey, record);
    // A board from an old version may have no result file yet: none is made for the count alone, which
    // goes with the first record the start writes.
    if (!isPresent(m_resultReading)) {
        m_result = result;
        return;
    }
    writeResult(result);
}

// A section is recorded as done only when its work succeeded; only then does it want a reboot.
void UpdateRun::runSectionIfDue(const StartPlan::Section &section, bool &isNeedReboot)
{
    if (!section.due() || m_endSignal != 0)
        return;
    const QString name = sectionName(section.id);
    m_log->stepStarted(section.id);
    Journal::record(JournalEvent::kSectionStarted, {{JournalField::kSection, name}});
    beginWork(section.id);
    // Success marks the section in the configuration in memory, which reaches the disk with the
    // next saveConfig(). A failure counts as one only without a log-out. Work that succeeds
    // although a log-out has come in is still kept as done.
    if (endWork(runSectionWork(section.id))) {
        m_config.markDone(section.id);
        m_doneSections << name;
        isNeedReboot = true;
    } else if (m_endSignal == 0) {
        m_failedSections << name;
    }
    // This says that the section did not fail, which holds for one left by a log-out too; the
    // journal condition below needs m_doneSections to tell them apart.
    const bool succeeded = !m_failedSections.contains(name);
    m_log->stepEnded(section.id, succeeded);
    // A section ended by a log-out is neither done nor failed: it is left.
    if (m_doneSections.contains(name) || !succeeded)
        Journal::record(JournalEvent::kSectionEnded,
                        {{JournalField::kSection, name}, {JournalField::kSucceeded, succeeded}});
}

// An update is finished only with no failed section and a saved configuration. If nothing failed
// but the save did, the record gets an empty list and 0 attempts; if Driver failed after one
// earlier attempt, it gets that section and 2.
bool UpdateRun::recordUpdateEnd(bool configSaved)
{
    if (m_failedSections.isEmpty() && configSaved)
        return writeFinishCheck(m_result);
    const int attempts = m_failedSections.isEmpty() ? 0 : failedAttemptsOfThisStart();
    return writeResult(ResultFile::afterUpdate(m_result, m_failedSections, attempts, configSaved));
}

int UpdateRun::failedAttemptsOfThisStart() const
{
    // Counted from the number read before the sections ran, so one start is one attempt however
    // many sections fail: with 1 recorded and two sections failing, the result is 2.
    return m_updateAttemptsBefore + 1;
}

void UpdateRun::logWhatStaysDue(bool configSaved)
{
    if (m_failedSections.isEmpty())
        return;
    const QString sections = m_failedSections.join(QStringLiteral(", "));
    const int attempts = failedAttemptsOfThisStart();
    QString engineerLine;
    UpdateLog::Retry retry = UpdateLog::Retry::NextStart;
    // The unsaved configuration is tested first, because it rules out another try whatever the
    // count. Otherwise, with a limit of 3, attempt 2 announces another try and attempt 3 says that
    // they are used up.
    if (!configSaved) {
        retry = UpdateLog::Retry::NotRecorded;
        engineerLine =
            QStringLiteral("Not completed: %1. The tool will not try again: the update configuration "
                           "could not be saved.")
                .arg(sections);
    } else if (attempts >= ResultFile::kMaxFailedAttempts) {
        retry = UpdateLog::Retry::AttemptsUsedUp;
        engineerLine =
            QStringLiteral("Not completed: %1. The tool will not try again after %2 failed attempts.")
                .arg(sections)
                .arg(attempts);
    } else {
        engineerLine = QStringLiteral("Not completed: %1. The tool will try again at the next start (failed "
                                      "attempt %2 of %3).")
                           .arg(sections)
                           .arg(attempts)
                           .arg(ResultFile::kMaxFailedAttempts);
    }
    // The failures are kept by name; the ids are found again from the names and come out in run
    // order.
    QList<SectionId> due;
    for (SectionId section : kSectionsInRunOrder) {
        if (m_failedSections.contains(sectionName(section)))
            due << section;
    }
    m_log->leftDue(engineerLine, due, attempts, ResultFile::kMaxFailedAttempts, retry);
    journalLine(engineerLine);
}

bool UpdateRun::writeFinishCheck(QJsonObject &result)
{
    // The finished state is built as a separate object because `result` may be m_result itself. It
    // is taken back from m_result after the write, so it also has the changes writeResult() makes.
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
    m_log->line(text);
    journalLine(text);
}

// For text that the log gets through another call, such as leftDue() or failed(), where say()
// would send it to the log a second time.
void UpdateRun::journalLine(const QString &text)
{
    Journal::record(JournalEvent::kLog, {{JournalField::kText, text}});
}

// Reports a failure to the log and the journal, and keeps it for the next result record. `command`
// is null for a refusal with no command behind it; the failure event then has no outcome fields.
void UpdateRun::sayFailed(const QString &text, const FailedCommand *command)
{
    m_log->failed(text, command);
    journalLine(text);
    QJsonObject failure = command ? Journal::outcomeFields(command->outcome) : QJsonObject();
    failure.insert(JournalField::kText, text);
    // Empty during the preparation, whose failures therefore name no section.
    if (m_runningSection)
        failure.insert(JournalField::kSection, sectionName(*m_runningSection));
    const QString lastLine = command ? command->outcome.lastOutputLine() : QString();
    if (command) {
        failure.insert(JournalField::kWhat, command->words.doingUntranslated());
        failure.insert(JournalField::kStatus, command->outcome.status());
        failure.insert(JournalField::kLastOutputLine, lastLine);
    }
    Journal::record(JournalEvent::kFailure, failure);
    // "Copy failed" with the last line "No space left" becomes "Copy failed: No space left". arg()
    // with two texts fills both places in one pass, so a %2 inside the first text stays as it is.
    m_failedItems << (lastLine.isEmpty() ? text : QStringLiteral("%1: %2").arg(text, lastLine));
}

void UpdateRun::journalPlan(const QList<StartPlan::Section> &sections)
{
    // Kept for journalSectionsSummary(), which works out from it what was left, so the plan has to
    // be journaled before the sections run.
    m_plannedSections = sections;
    QJsonArray planned;
    for (const StartPlan::Section &section : sections) {
        QJsonObject entry{{JournalField::kSection, sectionName(section.id)},
                          {JournalField::kDue, section.due()}};
        if (!section.due())
            entry.insert(JournalField::kReason, reasonText(section.reason));
        planned.append(entry);
    }
    Journal::record(JournalEvent::kPlan, {{JournalField::kConfigFile, m_paths.configFile()},
                                          {JournalField::kSections, planned},
                                          {JournalField::kFailedAttemptsBefore, m_updateAttemptsBefore}});
}

void UpdateRun::journalSectionsSummary(bool retry, bool attemptCounted)
{
    QStringList left;
    // Left means due, but neither done nor failed: with Kernel, AutoRun and Lib due, Kernel done
    // and AutoRun failed, Lib is left.
    for (const StartPlan::Section &section : m_plannedSections) {
        const QString name = sectionName(section.id);
        if (section.due() && !m_doneSections.contains(name) && !m_failedSections.contains(name))
            left << name;
    }
    QJsonObject summary{{JournalField::kDone, QJsonArray::fromStringList(m_doneSections)},
                        {JournalField::kFailed, QJsonArray::fromStringList(m_failedSections)},
                        {JournalField::kLeft, QJsonArray::fromStringList(left)}};
    if (!m_failedSections.isEmpty())
        summary.insert(JournalField::kRetry, retry);
    if (!m_failedSections.isEmpty() && attemptCounted) {
        summary.insert(JournalField::kFailedAttempt, failedAttemptsOfThisStart());
        summary.insert(JournalField::kMaxFailedAttempts, ResultFile::kMaxFailedAttempts);
    }
    Journal::record(JournalEvent::kSectionsSummary, summary);
}

bool UpdateRun::canRecordProgress(const QString &path)
{
    // What a refusal costs is up to the caller: for the result file the start ends, for the
    // configuration its saves are skipped.
    if (StateFile::canWrite(path))
        return true;
    say(tr("Cannot record progress: %1").arg(path));
    qDebug() << "startCheckEnv"
             << " Cannot record progress:" << path;
    return false;
}

bool UpdateRun::recordState(const QString &path, const QJsonObject &object)
{
    // The journal goes to disk before the state file changes, so that after a power cut it does
    // not lag behind the state it explains. The event for the write itself follows, as it has to
    // tell whether the write succeeded.
    Journal::flushToDisk();
    const bool written = StateFile::writeObject(path, object);
    Journal::record(
        JournalEvent::kRecord,
        {{JournalField::kFile, path}, {JournalField::kWritten, written}, {JournalField::kContent, object}});
    return written;
}

// Every record of a start names what failed in it so far, and no longer what an earlier start failed at.
bool UpdateRun::writeResult(const QJsonObject &result)
{
    // Works on a copy. The test for the parts below compares with a JSON false, so a result
    // without that key keeps them; toBool() would take the missing key for false.
    QJsonObject named = ResultFile::withFailedItems(result, m_failedItems);
    // The parts of an update are of no use once it is over, finished or given up.
    if (named.value(ResultFile::kDownloadedKey) == QJsonValue(false))
        named.remove(UpdatePartsRecord::kKey);
    if (!recordState(m_paths.resultFile, named))
        return false;
    // Taken over only after the write, so that later records build on what the file holds.
    m_result = named;
    return true;
}
