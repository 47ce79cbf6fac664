#include "journalreport.h"

#include "commandrunner.h"
#include "job.h"

#include <QDateTime>
#include <QJsonArray>

namespace JournalReport {

namespace {

namespace Key {
constexpr QLatin1String kSchemaVersion("schemaVersion");
constexpr QLatin1String kJournalFiles("journalFiles");
constexpr QLatin1String kDamagedLines("damagedLines");
constexpr QLatin1String kStartsInJournal("startsInJournal");
constexpr QLatin1String kStarts("starts");
constexpr QLatin1String kNumber("number");
constexpr QLatin1String kOutcome("outcome");
constexpr QLatin1String kFailures("failures");
constexpr QLatin1String kWhat("what");
constexpr QLatin1String kEnding("ending");
constexpr QLatin1String kKind("kind");
constexpr QLatin1String kText("text");
constexpr QLatin1String kCommands("commands");
constexpr QLatin1String kSyncs("syncs");
constexpr QLatin1String kFailedCommands("failedCommands");
constexpr QLatin1String kCommandList("commandList");
constexpr QLatin1String kTimes("times");
constexpr QLatin1String kPreparation("legacyPreparation");
constexpr QLatin1String kOtherFailures("otherFailures");
constexpr QLatin1String kNextStart("nextStart");
constexpr QLatin1String kSource("source");
constexpr QLatin1String kAttempt("attempt");
constexpr QLatin1String kRebootOwed("rebootOwed");
constexpr QLatin1String kError("error");
constexpr QLatin1String kPlan("plan");
constexpr QLatin1String kJobs("jobs");
constexpr QLatin1String kName("name");
constexpr QLatin1String kSteps("steps");
constexpr QLatin1String kRestartsAfter("restartsAfter");
} // namespace Key

QString listed(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

QString outcomeName(SectionOutcome::Kind kind)
{
    switch (kind) {
    case SectionOutcome::Kind::Done:
        return QStringLiteral("done");
    case SectionOutcome::Kind::Failed:
        return QStringLiteral("failed");
    case SectionOutcome::Kind::Interrupted:
        return QStringLiteral("interrupted");
    case SectionOutcome::Kind::Left:
        return QStringLiteral("left");
    case SectionOutcome::Kind::NotDue:
        break;
    }
    return QStringLiteral("notDue");
}

QString partKindName(PlanPart::Kind kind)
{
    switch (kind) {
    case PlanPart::Kind::OwedRestart:
        return QStringLiteral("owedRestart");
    case PlanPart::Kind::Preparation:
        return QStringLiteral("legacyPreparation");
    case PlanPart::Kind::RestartsFirst:
        return QStringLiteral("restartsFirst");
    case PlanPart::Kind::Rest:
        break;
    }
    return QStringLiteral("rest");
}

// The parts the next start runs; a part with nothing to do is left out, the owed restart aside.
QList<const PlanPart *> partsToTell(const StartPlan &plan)
{
    QList<const PlanPart *> parts;
    for (const PlanPart &part : plan.parts) {
        if (!part.jobs.isEmpty() || part.kind == PlanPart::Kind::OwedRestart)
            parts << &part;
    }
    return parts;
}

// What each step of a job runs, as a shell would take it: a burst of syncs once, with its count; a refused
// step as its refusal.
QStringList stepLines(const QList<Step> &steps)
{
    QStringList lines;
    for (const Step &step : steps) {
        if (step.isSyncBurst())
            lines << QStringLiteral("%1 (%2 times)")
                         .arg(CommandRunner::commandLine(step.commands.first().programAndArguments()))
                         .arg(step.commands.size());
        else if (step.refusal)
            lines << step.refusal->line;
        else
            for (const Command &command : step.commands)
                lines << CommandRunner::commandLine(command.programAndArguments());
    }
    return lines;
}

QJsonArray planJson(const StartPlan &plan)
{
    QJsonArray parts;
    for (const PlanPart *part : partsToTell(plan)) {
        QJsonArray jobs;
        for (const std::shared_ptr<Job> &job : part->jobs)
            jobs.append(
                QJsonObject{{Key::kName, job->description()},
                            {Key::kCommands, job->plannedCommands()},
                            {Key::kSteps, QJsonArray::fromStringList(stepLines(job->plannedSteps()))}});
        parts.append(QJsonObject{{Key::kKind, partKindName(part->kind)},
                                 {Key::kJobs, jobs},
                                 {Key::kRestartsAfter, part->restartsAfter}});
    }
    return parts;
}

// The command in words for a person and, where it failed, how and with which last line.
QJsonObject failureJson(const JournalEvent::Failure &event)
{
    QJsonObject failure{{Key::kText, event.text}};
    if (event.command) {
        if (!event.command->what.isEmpty())
            failure.insert(Key::kWhat, event.command->what);
        failure.insert(JournalField::kCommand, event.command->outcome.commandLine());
        failure.insert(JournalField::kStatus, event.command->status);
        failure.insert(JournalField::kLastOutputLine, event.command->lastOutputLine);
    }
    return failure;
}

QJsonArray failuresJson(const QList<JournalEvent::Failure> &failures)
{
    QJsonArray array;
    for (const JournalEvent::Failure &failure : failures)
        array.append(failureJson(failure));
    return array;
}

QJsonObject startJson(const StartStory &story)
{
    QJsonObject start{{JournalField::kTime, story.time}, {Key::kNumber, story.number}};
    if (story.start) {
        start.insert(JournalField::kPid, story.start->pid);
        start.insert(JournalField::kToolVersion, story.start->toolVersion);
        start.insert(JournalField::kAutoMode, story.start->autoMode);
        start.insert(JournalField::kDownloaded, story.start->downloaded);
        start.insert(JournalField::kFromVersion, story.start->fromVersion);
        start.insert(JournalField::kArguments, QJsonArray::fromStringList(story.start->arguments));
    }
    if (story.preparation)
        start.insert(Key::kPreparation, JournalEvent::toJson(*story.preparation));
    if (story.sections) {
        QJsonArray sections;
        for (const SectionOutcome &section : *story.sections) {
            QJsonObject outcome{{JournalField::kSection, section.section},
                                {Key::kOutcome, outcomeName(section.kind)}};
            if (section.kind == SectionOutcome::Kind::NotDue)
                outcome.insert(JournalField::kReason, section.reason);
            if (!section.failures.isEmpty())
                outcome.insert(Key::kFailures, failuresJson(section.failures));
            sections.append(outcome);
        }
        start.insert(JournalField::kSections, sections);
    }
    if (!story.otherFailures.isEmpty())
        start.insert(Key::kOtherFailures, failuresJson(story.otherFailures));
    if (story.summary && story.summary->failedAttempt)
        start.insert(JournalField::kFailedAttempt, *story.summary->failedAttempt);
    if (story.summary && story.summary->maxFailedAttempts)
        start.insert(JournalField::kMaxFailedAttempts, *story.summary->maxFailedAttempts);
    if (story.summary && story.summary->retry)
        start.insert(JournalField::kRetry, *story.summary->retry);
    start.insert(Key::kEnding, QJsonObject{{Key::kKind, story.ending.kind}, {Key::kText, story.ending.text}});
    start.insert(Key::kCommands, story.commands);
    start.insert(Key::kSyncs, story.syncs);
    start.insert(Key::kFailedCommands, story.failedCommands);
    if (story.commandList) {
        QJsonArray list;
        for (const CommandRun &run : *story.commandList)
            list.append(QJsonObject{{JournalField::kCommand, run.command},
                                    {JournalField::kStatus, run.status},
                                    {Key::kTimes, run.times}});
        start.insert(Key::kCommandList, list);
    }
    return start;
}

QJsonObject nextStartJson(const NextStart &next)
{
    QJsonObject json{{Key::kKind, next.kind}, {Key::kText, next.text}, {Key::kSource, next.source}};
    if (!next.sections.isEmpty())
        json.insert(JournalField::kSections, QJsonArray::fromStringList(next.sections));
    if (next.attempt)
        json.insert(Key::kAttempt, *next.attempt);
    if (next.maxFailedAttempts)
        json.insert(JournalField::kMaxFailedAttempts, *next.maxFailedAttempts);
    if (next.rebootOwed)
        json.insert(Key::kRebootOwed, true);
    if (next.plan)
        json.insert(Key::kPlan, planJson(*next.plan));
    return json;
}

QString timeText(const QString &time)
{
    const QDateTime when = QDateTime::fromString(time, Qt::ISODateWithMs);
    return when.isValid() ? when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")) : time;
}

QString versionText(const QJsonValue &version)
{
    if (version.isNull() || version.isUndefined())
        return QStringLiteral("1.0.7 (no FromVersion given)");
    return version.isString() ? version.toString() : jsonText(version);
}

QString failureText(const JournalEvent::Failure &failure)
{
    if (!failure.command || failure.command->what.isEmpty())
        return failure.text;
    QString line = QStringLiteral("%1: %2").arg(failure.command->what, failure.command->status);
    if (!failure.command->lastOutputLine.isEmpty())
        line += QStringLiteral(": ") + failure.command->lastOutputLine;
    return line + QStringLiteral("\n      (") + failure.command->outcome.commandLine() + QLatin1Char(')');
}

QString outcomeText(const SectionOutcome &section)
{
    switch (section.kind) {
    case SectionOutcome::Kind::NotDue:
        return QStringLiteral("not due (%1)").arg(section.reason);
    case SectionOutcome::Kind::Left:
        return QStringLiteral("left for the next start");
    case SectionOutcome::Kind::Interrupted:
        return QStringLiteral("interrupted while it ran: left for the next start");
    case SectionOutcome::Kind::Done:
    case SectionOutcome::Kind::Failed:
        break;
    }
    return outcomeName(section.kind);
}

QString partText(const PlanPart &part)
{
    if (part.kind == PlanPart::Kind::OwedRestart)
        return QStringLiteral("the restart an earlier start owed");
    QStringList jobs;
    for (const std::shared_ptr<Job> &job : part.jobs) {
        const int commands = job->plannedCommands();
        jobs << QStringLiteral("%1 (%2 command%3)")
                    .arg(job->description())
                    .arg(commands)
                    .arg(commands == 1 ? "" : "s");
    }
    return listed(jobs) + (part.restartsAfter ? QStringLiteral("; then the board restarts")
                                              : QStringLiteral("; the board does not restart after it"));
}

// "Part 1 of 2: Kernel (1 command); then the board restarts", and with --verbose each job's commands.
void appendPlan(QString &out, const StartPlan &plan, bool verbose)
{
    const QList<const PlanPart *> parts = partsToTell(plan);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        out +=
            QStringLiteral("  Part %1 of %2: %3\n").arg(i + 1).arg(parts.size()).arg(partText(*parts.at(i)));
        for (const std::shared_ptr<Job> &job : verbose ? parts.at(i)->jobs : QList<std::shared_ptr<Job>>()) {
            for (const QString &line : stepLines(job->plannedSteps()))
                out += QStringLiteral("    %1\n").arg(line);
        }
    }
}

void appendStart(QString &out, const StartStory &story)
{
    out += QStringLiteral("\nStart %1 at %2").arg(story.number).arg(timeText(story.time));
    if (story.start)
        out += QStringLiteral(" (update_check %1, %2, process %3)")
                   .arg(story.start->toolVersion,
                        story.start->autoMode ? QStringLiteral("auto mode") : QStringLiteral("manual mode"))
                   .arg(story.start->pid);
    out += QLatin1Char('\n');
    if (story.start)
        out +=
            QStringLiteral("  From version %1; update %2\n")
                .arg(versionText(story.start->fromVersion),
                     story.start->downloaded ? QStringLiteral("downloaded") : QStringLiteral("not pending"));
    if (story.preparation)
        out += story.preparation->succeeded
                   ? QStringLiteral("  Legacy preparation: done\n")
                   : QStringLiteral("  Legacy preparation: failed (attempt %1 of %2)\n")
                         .arg(story.preparation->failedAttempt.value_or(0))
                         .arg(story.preparation->maxFailedAttempts.value_or(0));
    if (story.sections) {
        QStringList due;
        for (const SectionOutcome &section : *story.sections) {
            if (section.kind != SectionOutcome::Kind::NotDue)
                due << section.section;
        }
        out += QStringLiteral("  Due: %1\n").arg(due.isEmpty() ? QStringLiteral("none") : listed(due));
        for (const SectionOutcome &section : *story.sections) {
            out += QStringLiteral("  %1: %2\n").arg(section.section, outcomeText(section));
            for (const JournalEvent::Failure &failure : section.failures)
                out += QStringLiteral("    %1\n").arg(failureText(failure));
        }
    }
    for (const JournalEvent::Failure &failure : story.otherFailures)
        out += QStringLiteral("  Failed outside the sections: %1\n").arg(failureText(failure));
    if (story.summary && story.summary->failedAttempt)
        out += QStringLiteral("  Failed attempt %1 of %2; %3\n")
                   .arg(*story.summary->failedAttempt)
                   .arg(story.summary->maxFailedAttempts.value_or(0))
                   .arg(story.summary->retry.value_or(false)
                            ? QStringLiteral("the tool tries again at the next start.")
                            : QStringLiteral("the tool does not try again."));
    out += QStringLiteral("  Ended: %1\n").arg(story.ending.text);
    out += QStringLiteral("  Commands: %1, of which %2 syncs; %3 failed\n")
               .arg(story.commands)
               .arg(story.syncs)
               .arg(story.failedCommands);
    for (const CommandRun &run : story.commandList.value_or(QList<CommandRun>()))
        out += QStringLiteral("    %1: %2%3\n")
                   .arg(run.command, run.status,
                        run.times > 1 ? QStringLiteral(" (%1 times)").arg(run.times) : QString());
}

} // namespace

QJsonObject toJson(const Summary &summary)
{
    QJsonObject json{{Key::kSchemaVersion, kSchemaVersion},
                     {Key::kJournalFiles, QJsonArray::fromStringList(summary.journalFiles)}};
    if (!summary.error.isEmpty()) {
        json.insert(Key::kError, summary.error);
        return json;
    }
    json.insert(Key::kDamagedLines, summary.damagedLines);
    json.insert(Key::kStartsInJournal, summary.startsInJournal);
    QJsonArray starts;
    for (const StartStory &story : summary.starts)
        starts.append(startJson(story));
    json.insert(Key::kStarts, starts);
    json.insert(Key::kNextStart, nextStartJson(summary.nextStart));
    return json;
}

QString text(const Summary &summary, const Options &options)
{
    if (!summary.error.isEmpty())
        return QStringLiteral("update_check: %1\n").arg(summary.error);
    const int starts = summary.startsInJournal;
    QString out = QStringLiteral("Journal: %1; %2 start%3")
                      .arg(summary.journalFiles.join(QStringLiteral(" and ")))
                      .arg(starts)
                      .arg(starts == 1 ? "" : "s");
    if (summary.starts.size() < starts)
        out += QStringLiteral(", the last %1 shown").arg(summary.starts.size());
    const int damaged = summary.damagedLines;
    out +=
        damaged == 0
            ? QStringLiteral(".\n")
            : QStringLiteral("; %1 damaged line%2 passed over.\n").arg(damaged).arg(damaged == 1 ? "" : "s");
    for (const StartStory &story : summary.starts)
        appendStart(out, story);
    out += QStringLiteral("\nWhat the next start will do (from %1): %2\n")
               .arg(summary.nextStart.source, summary.nextStart.text);
    if (summary.nextStart.plan)
        appendPlan(out, *summary.nextStart.plan, options.verbose);
    return out;
}

} // namespace JournalReport
