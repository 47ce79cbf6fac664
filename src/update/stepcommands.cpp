// How the update runs its steps' commands: each within its time limit, what a failure says, and what a
// command ended at its limit leaves undone.

#include "updaterun.h"

#include "journal.h"
#include "journalevents.h"
#include "updatelog.h"

#include <QProcess>

namespace {

CommandOutcome notStarted(const QStringList &programAndArguments)
{
    CommandOutcome outcome;
    outcome.command = programAndArguments;
    return outcome;
}

} // namespace

// A step whose outcome decides whether its section is done: a failure is shown with the command as run.
// A command ended at its limit has said so already.
bool UpdateRun::decides(const Command &command, const CommandOutcome &outcome)
{
    if (!outcome.succeeded() && !outcome.timedOut) {
        const FailedCommand failed{command.words, outcome};
        sayFailed(QStringLiteral("Failed: %1 (%2)").arg(outcome.commandLine(), outcome.status()), &failed);
    }
    return outcome.succeeded();
}

bool UpdateRun::runDeciding(const Command &command)
{
    return decides(command, execute(command));
}

// The section's own limit, else the configuration's general one, else the command's default. Before the
// configuration is read (the legacy preparation) the defaults hold.
int UpdateRun::timeLimitFor(const Command &command) const
{
    if (command.timeLimitSeconds <= 0 || !command.limitConfigurable)
        return qMax(0, command.timeLimitSeconds);
    const std::optional<int> configured =
        m_runningSection ? m_config.timeLimitSeconds(*m_runningSection) : m_config.generalTimeLimitSeconds();
    return configured.value_or(command.timeLimitSeconds);
}

// Every command of the update starts here: within its time limit, journaled by the runner, its start and
// end told to the log. A check changes nothing and is no part of the progress.
CommandOutcome UpdateRun::execute(const Command &command, QProcess *process)
{
    const QStringList programAndArguments = command.programAndArguments();
    const bool isCheck = command.kind == Command::Kind::Check;
    if (m_endSignal != 0 && !command.runsWhenEnding)
        return notStarted(programAndArguments);
    if (!isCheck)
        m_log->commandStarted(command);
    CommandOutcome outcome;
    if (command.kind == Command::Kind::SudoDetached) {
        outcome = CommandRunner::startDetached(programAndArguments);
    } else if (command.outputDiscarded) {
        QProcess discarding;
        discarding.setStandardOutputFile(QProcess::nullDevice());
        discarding.setStandardInputFile(QProcess::nullDevice());
        outcome = CommandRunner::run(programAndArguments, &discarding, timeLimitFor(command));
    } else {
        outcome = CommandRunner::run(programAndArguments, process, timeLimitFor(command));
    }
    if (!isCheck)
        m_log->commandEnded(command, outcome);
    if (outcome.timedOut)
        stopAfterTimeLimit(command, outcome);
    return outcome;
}

// A command that did not end within its limit fails its section whether or not it decides, and the rest of
// the section is left for the next start: what hung once would most likely hang again. A sync that hung
// would hang again too, and each would add its limit to the wait, so no later sync of this start is run.
void UpdateRun::stopAfterTimeLimit(const Command &command, const CommandOutcome &outcome)
{
    const FailedCommand failed{command.words, outcome};
    sayFailed(QStringLiteral("Failed: %1 (%2)").arg(outcome.commandLine(), outcome.status()), &failed);
    m_workCut = true;
    if (command.isSync && !m_syncsCut) {
        m_syncsCut = true;
        Journal::record(JournalEvent::kSyncsSkipped,
                        {{JournalField::kReason, QStringLiteral("a sync did not end within its limit")}});
    }
}

bool UpdateRun::runStep(const Step &step, QProcess *process)
{
    if (m_workCut)
        return false;
    if (!step.progressLine.isEmpty())
        say(step.progressLine);
    if (!step.refusal.isEmpty()) {
        sayFailed(step.refusal);
        return false;
    }
    bool succeeded = true;
    for (const Command &command : step.commands) {
        if (m_workCut)
            return false;
        const CommandOutcome outcome = execute(command, process);
        if (command.decides)
            succeeded &= decides(command, outcome);
        succeeded &= !outcome.timedOut;
    }
    return succeeded;
}

bool UpdateRun::runSteps(const QList<Step> &steps, QProcess *process)
{
    bool succeeded = true;
    for (const Step &step : steps)
        succeeded &= runStep(step, process);
    return succeeded;
}

// The syncs come before the moments a power cut or a reboot is most likely; the journal goes first. Work
// whose syncs are left out is not known to be on the disk, so it is not recorded as done.
void UpdateRun::syncDisks(int times, const Command &sync)
{
    Journal::flushToDisk();
    for (int i = 0; i < times && !m_syncsCut; ++i)
        execute(sync);
    if (m_syncsCut && m_inWork)
        m_workCut = true;
}

// Each section starts afresh: one whose command hung does not hold back the next.
void UpdateRun::beginWork(std::optional<SectionId> section)
{
    m_runningSection = section;
    m_inWork = true;
    m_workCut = false;
}

bool UpdateRun::endWork(bool succeeded)
{
    const bool cut = m_workCut;
    if (cut && m_runningSection)
        say(QStringLiteral(
                "%1 is left for the next start: a command of it did not end within its time limit.")
                .arg(sectionName(*m_runningSection)));
    m_runningSection.reset();
    m_inWork = false;
    m_workCut = false;
    return succeeded && !cut;
}
