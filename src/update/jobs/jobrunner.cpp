#include "jobrunner.h"

#include "journal.h"
#include "journalevents.h"
#include "updatelog.h"
#include "updaterecords.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

CommandOutcome notStarted(const QStringList &programAndArguments)
{
    CommandOutcome outcome;
    outcome.command = programAndArguments;
    return outcome;
}

JournalEvent::Failure::Kind journalKind(Failure::Kind kind)
{
    switch (kind) {
    case Failure::Kind::Command:
        return JournalEvent::Failure::Kind::Command;
    case Failure::Kind::Refusal:
        return JournalEvent::Failure::Kind::Refusal;
    case Failure::Kind::Condition:
        break;
    }
    return JournalEvent::Failure::Kind::Condition;
}

} // namespace

JobRunner::JobRunner(UpdateLog &log, UpdateRecords &records, const QString &lockFolder,
                     std::function<bool()> endAsked)
    : m_log(&log), m_records(records), m_lockFolder(lockFolder), m_endAsked(std::move(endAsked))
{
}

// The section's own limit, else the configuration's general one, else the command's default. Before the
// configuration is read (the legacy preparation) the defaults hold.
int JobRunner::timeLimitFor(const Command &command) const
{
    if (command.timeLimitSeconds <= 0 || !command.limitConfigurable)
        return qMax(0, command.timeLimitSeconds);
    const std::optional<int> configured = m_runningSection
                                              ? m_records.config().timeLimitSeconds(*m_runningSection)
                                              : m_records.config().generalTimeLimitSeconds();
    return configured.value_or(command.timeLimitSeconds);
}

// Every command of the update starts here: within its time limit, journaled by the runner, its start and
// end told to the log. A check changes nothing and is no part of the progress.
CommandOutcome JobRunner::run(const Command &command)
{
    const QStringList programAndArguments = command.programAndArguments();
    const bool isCheck = command.kind == Command::Kind::Check;
    if (endAsked() && !command.runsWhenEnding)
        return notStarted(programAndArguments);
    if (!isCheck)
        m_log->commandStarted(command);
    const CommandTags tags{
        command.isSync, m_runningSection ? std::optional(sectionName(*m_runningSection)) : std::nullopt,
        command.addedBecause.isEmpty() ? std::nullopt : std::optional(command.addedBecause)};
    const bool planned =
        command.kind != Command::Kind::Check && !command.isSync && command.addedBecause.isEmpty();
    QProcess *process =
        planned && m_runningSection ? m_processes.at(std::size_t(*m_runningSection)) : nullptr;
    CommandOutcome outcome;
    if (command.kind == Command::Kind::SudoDetached) {
        outcome = CommandRunner::startDetached(programAndArguments, tags);
    } else if (command.outputDiscarded) {
        QProcess discarding;
        discarding.setStandardOutputFile(QProcess::nullDevice());
        discarding.setStandardInputFile(QProcess::nullDevice());
        outcome = CommandRunner::run(programAndArguments, &discarding, timeLimitFor(command), tags);
    } else {
        outcome = CommandRunner::run(programAndArguments, process, timeLimitFor(command), tags);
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
void JobRunner::stopAfterTimeLimit(const Command &command, const CommandOutcome &outcome)
{
    fail(Failure::ofCommand(command.words, outcome), &outcome);
    m_workCut = true;
    if (command.isSync && !m_syncsCut) {
        m_syncsCut = true;
        Journal::record(JournalEvent::SyncsSkipped{QStringLiteral("a sync did not end within its limit")});
    }
}

void JobRunner::say(const QString &text)
{
    m_log->line(text);
    journalLine(text);
}

void JobRunner::journalLine(const QString &shown, const QString &english)
{
    Journal::record(JournalEvent::Log::of(shown, english));
}

JobOutcome JobRunner::fail(const Failure &failure, const CommandOutcome *outcome)
{
    m_log->failed(failure);
    journalLine(m_log->failureLine(failure), failure.line);
    const QString lastLine = outcome ? outcome->lastOutputLine() : QString();
    JournalEvent::Failure event{
        failure.line, m_runningSection ? std::optional(sectionName(*m_runningSection)) : std::nullopt,
        journalKind(failure.kind), std::nullopt};
    if (outcome)
        event.command = {*outcome, failure.words.doingUntranslated(), outcome->status(), lastLine};
    Journal::record(event);
    m_records.noteFailure(lastLine.isEmpty() ? failure.line
                                             : QStringLiteral("%1: %2").arg(failure.line, lastLine));
    return JobOutcome::failed(failure.line, outcome);
}

// The syncs come before the moments a power cut or a reboot is most likely; the journal goes first. Work
// whose syncs are left out is not known to be on the disk, so it is not recorded as done.
void JobRunner::syncDisks(int times, const Command &sync)
{
    Journal::flushToDisk();
    for (int i = 0; i < times && !m_syncsCut; ++i)
        run(sync);
    if (m_syncsCut && m_inWork)
        m_workCut = true;
}

// Each section starts afresh: one whose command hung does not hold back the next.
void JobRunner::beginWork(std::optional<SectionId> section)
{
    m_runningSection = section;
    m_inWork = true;
    m_workCut = false;
}

bool JobRunner::endWork(const JobOutcome &outcome)
{
    const bool cut = m_workCut;
    if (cut && m_runningSection)
        say(QCoreApplication::translate("JobRunner",
                                        "%1 is left for the next start: a command of it did not end "
                                        "within its time limit.")
                .arg(stepName(*m_runningSection)));
    m_runningSection.reset();
    m_inWork = false;
    m_workCut = false;
    return outcome.succeeded() && !cut;
}
