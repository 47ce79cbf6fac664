/*
 * Renders an already reasoned Summary, NextStart or BoardStatus as JSON or as terminal text; what
 * happened and what comes next is decided before these functions are called. toJson() and text()
 * walk the same list of stories, send a retry and a start down different paths, and close with the
 * next start. Both forms share partsToTell(), stepLines() and outcomeName(), so a plan or an
 * outcome is told alike in each. statusLine() prints from the object that statusJson() builds. The
 * append functions add to one QString in reading order and keep nothing between calls. Where a
 * string is both escaped and coloured, safe() comes first, since the colour codes are control
 * characters themselves.
 */
#include "journalreport.h"

#include "commandrunner.h"
#include "job.h"
#include "resultfile.h"
#include "terminaltext.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>
#include <array>

namespace JournalReport {

namespace {

namespace Key {
// These strings are the keys that readers of the JSON and of the status line look up, so changing
// one changes the output format. Keys not listed here are taken from JournalField, and one object
// often mixes both sets.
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
constexpr QLatin1String kWindowLines("windowLines");
// The string differs from the constant's name; partKindName() gives the same word as the kind of a
// plan's preparation part.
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
constexpr QLatin1String kEndTime("endTime");
constexpr QLatin1String kStartTime("startTime");
constexpr QLatin1String kDueAgain("dueAgain");
constexpr QLatin1String kRetries("retries");
constexpr QLatin1String kRecordsNotWritten("recordsNotWritten");
constexpr QLatin1String kLatestFailureNotShown("latestFailureNotShown");
constexpr QLatin1String kGivenUp("givenUp");
constexpr QLatin1String kFailedAttempts("failedAttempts");
constexpr QLatin1String kState("state");
constexpr QLatin1String kDue("due");
constexpr QLatin1String kLastFailureSection("lastFailureSection");
constexpr QLatin1String kLastFailureTime("lastFailureTime");
} // namespace Key

// In the order --status prints them.
constexpr std::array<QLatin1String, 11> kStatusKeys{Key::kState,
                                                    Key::kNextStart,
                                                    Key::kDue,
                                                    Key::kGivenUp,
                                                    Key::kAttempt,
                                                    Key::kFailedAttempts,
                                                    JournalField::kMaxFailedAttempts,
                                                    Key::kRebootOwed,
                                                    JournalField::kFromVersion,
                                                    Key::kLastFailureSection,
                                                    Key::kLastFailureTime};

// A value as a script that splits at the blanks takes it: quoted where it has a blank or a quote, and
// never a control character (escaped as the reader's text escapes them, a backslash as two).
QString statusValue(const QString &value)
{
    // Escaping comes before the test for blanks and quotes, so the choice is made on the text as
    // it will be printed.
    const QString shown = TerminalText::safeText(value);
    const bool plain = std::none_of(shown.cbegin(), shown.cend(),
                                    [](QChar c) { return c.isSpace() || c == QLatin1Char('"'); });
    // An empty value has no blank and no quote, so it counts as plain and prints as nothing after
    // the equals sign, without quotes.
    if (plain)
        return shown;
    // Only the quotes still need a backslash here, as safeText() has already dealt with the
    // value's own backslashes. The outer quotes go on last, or they would be escaped too: say "hi"
    // becomes "say \"hi\"".
    QString quoted = shown;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Text that the tool did not write itself, on one line of a terminal.
QString safe(const QString &text)
{
    // Meant for single pieces of text before they are put together. A finished line must not go
    // through it again: its colour codes and line breaks would be escaped, and backslashes already
    // doubled would be doubled once more.
    return TerminalText::safeText(text);
}

// Colour for a terminal: failures in red, what is done in green, what is left in yellow, headings bold.
struct Paint
{
    // When off, with() returns the text unchanged, so callers paint without asking whether the
    // output is a terminal.
    bool on = false;
    QString with(const char *code, const QString &text) const
    {
        // The closing code resets every attribute, not just the one set here, so painted text
        // should not be nested: a green word inside a bold line would end the bold as well. Both
        // values go into one arg() call, so a percent sign with a digit inside the text is not
        // taken for a placeholder.
        return on ? QStringLiteral("\x1b[%1m%2\x1b[0m").arg(QLatin1String(code), text) : text;
    }
    QString bold(const QString &text) const { return with("1", text); }
    QString red(const QString &text) const { return with("31", text); }
    QString green(const QString &text) const { return with("32", text); }
    QString yellow(const QString &text) const { return with("33", text); }
};

// "0.4 s", "12.3 s", "3 min 12 s", "1 h 02 min".
QString durationText(qint64 ms)
{
    // Below a minute the value keeps one decimal: 12345 ms gives "12.3 s". A negative duration
    // also takes this branch and keeps its sign.
    if (ms < 60 * 1000)
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    // From here on whole seconds count and fractions are dropped, not rounded: 192900 ms is 192 s,
    // which is 3 min 12 s.
    const qint64 seconds = ms / 1000;
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    // The minutes are padded to two digits and the leftover seconds are dropped: 3725 s is 1 h and
    // 125 s, printed as "1 h 02 min".
    return QStringLiteral("%1 h %2 min")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// Shared by a start and by each of its sections. An unknown time or duration leaves its key out
// instead of writing null; a known duration of 0 is still written, because the optional is tested
// and not its value.
void insertTimes(QJsonObject &json, const QString &endTime, const std::optional<qint64> &durationMs)
{
    if (!endTime.isEmpty())
        json.insert(Key::kEndTime, endTime);
    if (durationMs)
        json.insert(JournalField::kDurationMs, *durationMs);
}

QString listed(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

// These words are values in the JSON, and outcomeText() also shows two of them to a person, so a
// new wording changes both forms.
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
    // Leaves the switch for the return at the end, which also gives the function a result on every
    // path. With no default label, a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    case SectionOutcome::Kind::NotDue:
        break;
    }
    return QStringLiteral("notDue");
}

// The words for a part's kind in the JSON plan; the text form describes a part through partText()
// instead.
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
    // The pointers refer to elements inside plan.parts, so the list may be used only while the
    // plan lives and its parts are not changed. Both callers use it up before they return.
    QList<const PlanPart *> parts;
    for (const PlanPart &part : plan.parts) {
        // An owed restart is work even without jobs, so an empty job list must not drop it.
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
        // The burst is tested first because it stands for all the step's commands with one line: a
        // burst of 3 gives the first command followed by "(3 times)". A refused step gives its
        // refusal's line in place of its commands, and an ordinary step gives one line for each
        // command, so none when it has no commands.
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

// Writes the parts in plan order. A job's "commands" is the job's own count, and "steps" can be
// shorter than the number of commands run, since stepLines() folds a burst into one entry.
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
    // The text is there for each failure; the command's fields follow only when the failure came
    // from a command. The description in words is left out when empty, while the last output line
    // is written even when empty.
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

// A part of the story that is not known is left out as a key, not written as null. The counts, the
// ending, the time and the number are written for every start.
QJsonObject startJson(const StartStory &story)
{
    QJsonObject start{{JournalField::kTime, story.time}, {Key::kNumber, story.number}};
    insertTimes(start, story.endTime, story.durationMs);
    // The start event can be absent from a story, and then its process, version, mode and
    // arguments have no keys at all.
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
    // A start that planned no sections has no "sections" key, while one that planned an empty list
    // has an empty array, so a reader can tell the two apart.
    if (story.sections) {
        QJsonArray sections;
        for (const SectionOutcome &section : *story.sections) {
            QJsonObject outcome{{JournalField::kSection, section.section},
                                {Key::kOutcome, outcomeName(section.kind)}};
            // The reason explains why a section is not due, so it is written for that outcome
            // alone; the other keys depend on whether their value is set, not on the outcome.
            if (section.kind == SectionOutcome::Kind::NotDue)
                outcome.insert(JournalField::kReason, section.reason);
            if (!section.dueAgain.isEmpty())
                outcome.insert(Key::kDueAgain, section.dueAgain);
            if (!section.startTime.isEmpty())
                outcome.insert(Key::kStartTime, section.startTime);
            insertTimes(outcome, section.endTime, section.durationMs);
            if (!section.failures.isEmpty())
                outcome.insert(Key::kFailures, failuresJson(section.failures));
            sections.append(outcome);
        }
        start.insert(JournalField::kSections, sections);
    }
    if (!story.otherFailures.isEmpty())
        start.insert(Key::kOtherFailures, failuresJson(story.otherFailures));
    // Each field of the summary is optional by itself, so each is tested separately: a summary may
    // give the failed attempt without the maximum or the retry flag.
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
    // Set only with the verbose option, as are the window lines below; without it both keys are
    // absent, not empty.
    if (story.commandList) {
        QJsonArray list;
        for (const CommandRun &run : *story.commandList)
            list.append(QJsonObject{{JournalField::kCommand, run.command},
                                    {JournalField::kStatus, run.status},
                                    {Key::kTimes, run.times}});
        start.insert(Key::kCommandList, list);
    }
    if (story.windowLines) {
        QJsonArray lines;
        for (const JournalEvent::Log &line : *story.windowLines) {
            QJsonObject json{{JournalField::kText, line.text}};
            if (line.english)
                json.insert(JournalField::kEnglish, *line.english);
            lines.append(json);
        }
        start.insert(Key::kWindowLines, lines);
    }
    return start;
}

// Needs story.retry to be set, as it is dereferenced without a test; toJson() calls this only
// after checking it. The time comes from the story and is added to the event's own fields.
QJsonObject retryJson(const StartStory &story)
{
    QJsonObject retry = JournalEvent::toJson(*story.retry);
    retry.insert(JournalField::kTime, story.time);
    if (!story.recordsNotWritten.isEmpty())
        retry.insert(Key::kRecordsNotWritten, QJsonArray::fromStringList(story.recordsNotWritten));
    return retry;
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
    // Written only when true, so a missing key means no restart is owed. statusJson() differs here
    // and writes the flag in both cases.
    if (next.rebootOwed)
        json.insert(Key::kRebootOwed, true);
    if (!next.givenUp.isEmpty())
        json.insert(Key::kGivenUp, QJsonArray::fromStringList(next.givenUp));
    json.insert(Key::kFailedAttempts, next.failedAttempts);
    if (next.plan)
        json.insert(Key::kPlan, planJson(*next.plan));
    return json;
}

// Shows a time in UTC without its milliseconds, so 10:00:00.250+02:00 reads 08:00:00 UTC. A string
// that does not parse is returned as it came, so that a damaged time is still seen.
QString timeText(const QString &time)
{
    const QDateTime when = QDateTime::fromString(time, Qt::ISODateWithMs);
    return when.isValid() ? when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")) : time;
}

// Null and undefined both mean that no version was named and give the fixed text. A string is
// shown bare, without JSON quotes, and another JSON type goes through jsonText().
QString versionText(const QJsonValue &version)
{
    if (version.isNull() || version.isUndefined())
        return QStringLiteral("1.0.7 (no FromVersion given)");
    return version.isString() ? version.toString() : jsonText(version);
}

// Returns text whose pieces are already escaped, and callers must not pass it through safe()
// again, as it may hold a line break of its own.
QString failureText(const JournalEvent::Failure &failure)
{
    // Without a command, or without words for it, the event's own text is all that is shown.
    if (!failure.command || failure.command->what.isEmpty())
        return safe(failure.text);
    QString line = QStringLiteral("%1: %2").arg(safe(failure.command->what), safe(failure.command->status));
    if (!failure.command->lastOutputLine.isEmpty())
        line += QStringLiteral(": ") + safe(failure.command->lastOutputLine);
    // The full command goes on a second line, indented deeper than the failure it belongs to:
    // "what: status: last line", then the command in brackets. The last line and its colon are
    // missing when there was no output line.
    return line + QStringLiteral("\n      (") + safe(failure.command->outcome.commandLine()) +
           QLatin1Char(')');
}

QString outcomeText(const SectionOutcome &section, const Paint &paint)
{
    QString text;
    // A section that is not due returns at once, with its reason and no duration. The other kinds
    // set a coloured phrase and go on to the common endings below.
    switch (section.kind) {
    case SectionOutcome::Kind::NotDue:
        return QStringLiteral("not due (%1)").arg(safe(section.reason));
    case SectionOutcome::Kind::Left:
        text = paint.yellow(QStringLiteral("left for the next start"));
        break;
    case SectionOutcome::Kind::Interrupted:
        text = paint.yellow(QStringLiteral("interrupted while it ran: left for the next start"));
        break;
    case SectionOutcome::Kind::Done:
        text = paint.green(outcomeName(section.kind));
        break;
    case SectionOutcome::Kind::Failed:
        text = paint.red(outcomeName(section.kind));
        break;
    }
    // Added after the colour has been closed, so only the outcome itself is coloured: a section
    // done in 12300 ms reads "done (took 12.3 s)" with "done" alone in green.
    if (section.durationMs)
        text += QStringLiteral(" (took %1)").arg(durationText(*section.durationMs));
    if (!section.dueAgain.isEmpty())
        text += QStringLiteral("; due again: %1").arg(safe(section.dueAgain));
    return text;
}

QString partText(const PlanPart &part)
{
    // Must come before the jobs are listed: this part can have none, and the line would otherwise
    // start with an empty list.
    if (part.kind == PlanPart::Kind::OwedRestart)
        return QStringLiteral("the restart an earlier start owed");
    QStringList jobs;
    for (const std::shared_ptr<Job> &job : part.jobs) {
        const int commands = job->plannedCommands();
        jobs << QStringLiteral("%1 (%2 command%3)")
                    .arg(safe(job->description()))
                    .arg(commands)
                    .arg(commands == 1 ? "" : "s");
    }
    return listed(jobs) + (part.restartsAfter ? QStringLiteral("; then the board restarts")
                                              : QStringLiteral("; the board does not restart after it"));
}

// "Part 1 of 2: Kernel (1 command); then the board restarts", and with --verbose each job's commands.
void appendPlan(QString &out, const StartPlan &plan, bool verbose)
{
    // Numbers are counted over the parts that are told, not over the whole plan: with three parts
    // of which one is empty, the lines read "Part 1 of 2" and "Part 2 of 2", with no gap.
    const QList<const PlanPart *> parts = partsToTell(plan);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        out +=
            QStringLiteral("  Part %1 of %2: %3\n").arg(i + 1).arg(parts.size()).arg(partText(*parts.at(i)));
        // Without verbose the loop runs over an empty list. Both branches have to give the same
        // list type, hence the spelled-out empty one.
        for (const std::shared_ptr<Job> &job : verbose ? parts.at(i)->jobs : QList<std::shared_ptr<Job>>()) {
            for (const QString &line : stepLines(job->plannedSteps()))
                out += QStringLiteral("    %1\n").arg(safe(line));
        }
    }
}

void appendRetry(QString &out, const StartStory &story, const Paint &paint)
{
    // A copy, so that the preparation can be added to the names without changing the story.
    QStringList armed = story.retry->sections;
    if (story.retry->legacyPreparation)
        armed << QStringLiteral("the legacy preparation");
    // The line break at the front puts an empty line between this block and what was printed
    // before it; appendStart() opens its block in the same way.
    out += paint.bold(QStringLiteral("\nRetry armed at %1").arg(timeText(story.time))) +
           QStringLiteral(" (update_check --retry, uid %1): %2\n")
               .arg(story.retry->uid)
               .arg(safe(listed(armed)));
    if (!story.recordsNotWritten.isEmpty())
        out += paint.red(QStringLiteral("  Not written: %1; the next start does not run it\n")
                             .arg(safe(listed(story.recordsNotWritten))));
}

void appendStart(QString &out, const StartStory &story, const Paint &paint)
{
    // A retry shares the type of a start but has number 0 and no run to tell, so it gets its own
    // block and none of the lines below.
    if (story.retry) {
        appendRetry(out, story, paint);
        return;
    }
    out += paint.bold(QStringLiteral("\nStart %1 at %2").arg(story.number).arg(timeText(story.time)));
    if (story.start)
        out += QStringLiteral(" (update_check %1, %2, process %3)")
                   .arg(safe(story.start->toolVersion),
                        story.start->autoMode ? QStringLiteral("auto mode") : QStringLiteral("manual mode"))
                   .arg(story.start->pid);
    out += QLatin1Char('\n');
    if (story.durationMs)
        out += QStringLiteral("  Took %1, until %2\n")
                   .arg(durationText(*story.durationMs), timeText(story.endTime));
    if (story.start)
        out +=
            QStringLiteral("  From version %1; update %2\n")
                .arg(safe(versionText(story.start->fromVersion)),
                     story.start->downloaded ? QStringLiteral("downloaded") : QStringLiteral("not pending"));
    // A missing attempt or maximum prints as 0; the numbers appear only when the preparation
    // failed.
    if (story.preparation)
        out += story.preparation->succeeded
                   ? QStringLiteral("  Legacy preparation: done\n")
                   : QStringLiteral("  Legacy preparation: failed (attempt %1 of %2)\n")
                         .arg(story.preparation->failedAttempt.value_or(0))
                         .arg(story.preparation->maxFailedAttempts.value_or(0));
    if (story.sections) {
        // Everything but "not due" was due when the start planned its sections, whatever became of
        // it. With one section done, one left and one not due, the line names the first two, and
        // "none" stands for an empty list.
        QStringList due;
        for (const SectionOutcome &section : *story.sections) {
            if (section.kind != SectionOutcome::Kind::NotDue)
                due << section.section;
        }
        out += QStringLiteral("  Due: %1\n").arg(due.isEmpty() ? QStringLiteral("none") : listed(due));
        for (const SectionOutcome &section : *story.sections) {
            // The name is escaped but the outcome is not: outcomeText() has already escaped its
            // parts and may have added colour codes that must reach the terminal as they are.
            out += QStringLiteral("  %1: %2\n").arg(safe(section.section), outcomeText(section, paint));
            for (const JournalEvent::Failure &failure : section.failures)
                out += QStringLiteral("    %1\n").arg(failureText(failure));
        }
    }
    for (const JournalEvent::Failure &failure : story.otherFailures)
        out += QStringLiteral("  Failed outside the sections: %1\n").arg(paint.red(failureText(failure)));
    // Shown only when the summary names a failed attempt. A summary without a retry flag is told
    // as one after which the tool does not try again.
    if (story.summary && story.summary->failedAttempt)
        out += QStringLiteral("  Failed attempt %1 of %2; %3\n")
                   .arg(*story.summary->failedAttempt)
                   .arg(story.summary->maxFailedAttempts.value_or(0))
                   .arg(story.summary->retry.value_or(false)
                            ? QStringLiteral("the tool tries again at the next start.")
                            : QStringLiteral("the tool does not try again."));
    out += QStringLiteral("  Ended: %1\n").arg(safe(story.ending.text));
    out += QStringLiteral("  Commands: %1, of which %2 syncs; %3 failed\n")
               .arg(story.commands)
               .arg(story.syncs)
               .arg(story.failedCommands);
    // An absent list becomes an empty one, so nothing is printed without verbose. The count is
    // shown only for a command run more than once in a row.
    for (const CommandRun &run : story.commandList.value_or(QList<CommandRun>()))
        out += QStringLiteral("    %1: %2%3\n")
                   .arg(safe(run.command), safe(run.status),
                        run.times > 1 ? QStringLiteral(" (%1 times)").arg(run.times) : QString());
    // The heading needs at least one line below it, so a list that is set but empty prints
    // nothing.
    if (story.windowLines && !story.windowLines->isEmpty())
        out += QStringLiteral("  The window showed:\n");
    for (const JournalEvent::Log &line : story.windowLines.value_or(QList<JournalEvent::Log>())) {
        out += QStringLiteral("    %1\n").arg(safe(line.text));
        if (line.english)
            out += QStringLiteral("      in English: %1\n").arg(safe(*line.english));
    }
}

} // namespace

QJsonObject toJson(const Summary &summary)
{
    // The two names differ: the first is the key string in Key, the second is found outside that
    // namespace and is the value written.
    QJsonObject json{{Key::kSchemaVersion, kSchemaVersion},
                     {Key::kJournalFiles, QJsonArray::fromStringList(summary.journalFiles)}};
    // With an error, the object ends after the schema version, the files and the error itself. A
    // reader must check for "error" before it looks for starts or the next start.
    if (!summary.error.isEmpty()) {
        json.insert(Key::kError, summary.error);
        return json;
    }
    json.insert(Key::kDamagedLines, summary.damagedLines);
    json.insert(Key::kStartsInJournal, summary.startsInJournal);
    QJsonArray starts;
    QJsonArray retries;
    // Splits the one list into two arrays. Each keeps the order of the summary, but how retries
    // and starts lie between each other is then visible only from their times.
    for (const StartStory &story : summary.starts) {
        if (story.retry)
            retries.append(retryJson(story));
        else
            starts.append(startJson(story));
    }
    json.insert(Key::kStarts, starts);
    json.insert(Key::kRetries, retries);
    // Only the number and time are given, enough to ask for that start by its number; the whole
    // story is not repeated.
    if (summary.latestFailureNotShown)
        json.insert(Key::kLatestFailureNotShown,
                    QJsonObject{{Key::kNumber, summary.latestFailureNotShown->number},
                                {JournalField::kTime, summary.latestFailureNotShown->time}});
    json.insert(Key::kNextStart, nextStartJson(summary.nextStart));
    return json;
}

QString text(const Summary &summary, const Options &options)
{
    // Without a readable journal this one line is the entire text, and not even the next start is
    // told.
    if (!summary.error.isEmpty())
        return QStringLiteral("update_check: %1\n").arg(summary.error);
    const Paint paint{options.colour};
    const int starts = summary.startsInJournal;
    QString out = QStringLiteral("Journal: %1; %2 start%3")
                      .arg(safe(summary.journalFiles.join(QStringLiteral(" and "))))
                      .arg(starts)
                      .arg(starts == 1 ? "" : "s");
    // Retries are no starts, so they are not counted as shown. With 12 starts in the journal and a
    // list of two starts and one retry, the heading says "12 starts, 2 of them shown".
    const auto shown = std::count_if(summary.starts.cbegin(), summary.starts.cend(),
                                     [](const StartStory &story) { return !story.retry; });
    if (shown < starts)
        out += shown == 0 ? QStringLiteral(", none of them shown")
                          : QStringLiteral(", %1 of them shown").arg(shown);
    const int damaged = summary.damagedLines;
    out +=
        damaged == 0
            ? QStringLiteral(".\n")
            : QStringLiteral("; %1 damaged line%2 passed over.\n").arg(damaged).arg(damaged == 1 ? "" : "s");
    // The first arg() fills both places marked %1, so the start's number also appears in the
    // option that shows it.
    if (summary.latestFailureNotShown)
        out += paint.red(QStringLiteral("The latest failure, in start %1 at %2, is not shown (--start %1 "
                                        "shows it).\n")
                             .arg(summary.latestFailureNotShown->number)
                             .arg(timeText(summary.latestFailureNotShown->time)));
    for (const StartStory &story : summary.starts)
        appendStart(out, story, paint);
    return out + QLatin1Char('\n') + nextStartText(summary.nextStart, options.verbose, options.colour);
}

QString statusLine(const BoardStatus &status)
{
    // Built on statusJson() so that the line and the JSON give the same values.
    const QJsonObject json = statusJson(status);
    QStringList pairs;
    // A QJsonObject keeps its keys sorted by name, so the printing order has to come from
    // kStatusKeys. A key that statusJson() adds is not printed until it is listed there too.
    for (const QLatin1String key : kStatusKeys) {
        const QJsonValue value = json.value(key);
        QString text;
        // Items are joined before quoting, so a list is one value: A and B give due=A,B, and a
        // blank in either item puts quotes round the whole list.
        if (value.isArray()) {
            QStringList items;
            for (const QJsonValue &item : value.toArray())
                items << item.toString();
            text = items.join(QLatin1Char(','));
        } else if (value.isBool()) {
            text = value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
        } else if (value.isDouble()) {
            text = QString::number(value.toInteger());
        } else {
            // Null gives an empty string here, so an unknown attempt prints as "attempt=" and each
            // line has the same keys in the same places.
            text = value.toString();
        }
        pairs << QStringLiteral("%1=%2").arg(key, statusValue(text));
    }
    return pairs.join(QLatin1Char(' ')) + QLatin1Char('\n');
}

QJsonObject statusJson(const BoardStatus &status)
{
    const NextStart &next = status.next;
    // Every key is present, with null for what is unknown. The maximum is the constant of
    // ResultFile, not the optional one in NextStart, so it has a value in any state. A version
    // that is neither a string nor null is turned into text, which leaves readers two types to
    // handle. A failure outside the sections has a null section but still a time, which tells it
    // apart from no failure at all, where both are null.
    QJsonObject json{
        {Key::kState, boardStateName(next)},
        {Key::kNextStart, next.kind},
        {Key::kDue, QJsonArray::fromStringList(next.sections)},
        {Key::kGivenUp, QJsonArray::fromStringList(next.givenUp)},
        {Key::kAttempt, next.attempt ? QJsonValue(*next.attempt) : QJsonValue(QJsonValue::Null)},
        {Key::kFailedAttempts, next.failedAttempts},
        {JournalField::kMaxFailedAttempts, ResultFile::kMaxFailedAttempts},
        {Key::kRebootOwed, next.rebootOwed},
        {JournalField::kFromVersion, next.fromVersion.isString() || next.fromVersion.isNull()
                                         ? next.fromVersion
                                         : QJsonValue(jsonText(next.fromVersion))},
        {Key::kLastFailureSection, status.lastFailure && status.lastFailure->section
                                       ? QJsonValue(*status.lastFailure->section)
                                       : QJsonValue(QJsonValue::Null)},
        {Key::kLastFailureTime,
         status.lastFailure ? QJsonValue(status.lastFailureTime) : QJsonValue(QJsonValue::Null)},
    };
    return json;
}

// Also the closing block of text(). The plan's parts follow only when the next start has a plan,
// and verbose adds the commands of each job.
QString nextStartText(const NextStart &next, bool verbose, bool colour)
{
    const Paint paint{colour};
    QString out = paint.bold(QStringLiteral("What the next start will do")) +
                  QStringLiteral(" (from %1): %2\n").arg(safe(next.source), safe(next.text));
    if (next.plan)
        appendPlan(out, *next.plan, verbose);
    return out;
}

} // namespace JournalReport
