/*
 * Works out what each start in the journal did and what the next start will do. summarize has
 * storyOf turn each group of events into a StartStory, numbers the stories, lets
 * tellWhatWasDoneEarlier relate them to one another, and only then picks those the options ask
 * for. nextStartOf decides from the state files and planStart, then adds an owed restart and the
 * recorded counts. boardStateName and exitStatusOf reduce that answer to one state. The kind
 * strings link these steps and are compared as text, so a changed kind has to be changed wherever
 * it is compared.
 */
#include "journalreasoning.h"

#include "exitstatus.h"
#include "resultfile.h"
#include "updatepaths.h"

#include <QMap>

#include <algorithm>

namespace JournalReport {

namespace {

using namespace JournalEvent;

// The autostart entry starts the tool with the switch: the next start restarts the board where its plan
// says so.
constexpr bool kNextStartIsAutomatic = true;

QString listed(const QStringList &names)
{
    // Used for text meant for people; code that needs the names takes the list itself.
    return names.join(QStringLiteral(", "));
}

Ending endingOf(HandoverTo to)
{
    // The last case leaves the switch, so the return below it also covers a value that no case
    // names.
    switch (to) {
    case HandoverTo::Reboot:
        return {QStringLiteral("reboot"), QStringLiteral("rebooted the board")};
    case HandoverTo::CameraApplication:
        return {QStringLiteral("cameraApplication"), QStringLiteral("started the camera application")};
    case HandoverTo::RestingDialog:
        return {QStringLiteral("restingDialog"), QStringLiteral("left the dialog open (a manual start)")};
    case HandoverTo::KernelNotInstalledDialog:
        break;
    }
    return {QStringLiteral("kernelNotInstalled"),
            QStringLiteral("stayed on the dialog: the kernel is not installed")};
}

// Searches from the back, so the ending written last decides. With none of these events the start
// counts as cut off; `last` changes only the words, since the newest group is the one that may
// still be running. The kind stays "cutOff" either way, and tellWhatWasDoneEarlier depends on
// that.
Ending endingOf(const QList<QJsonObject> &events, bool last)
{
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (const auto handover = fromJson<Handover>(*it))
            return endingOf(handover->to);
        if (const auto failed = fromJson<HandoverFailed>(*it))
            return {QStringLiteral("handoverFailed"), QStringLiteral("the hand-over failed: %1 (%2)")
                                                          .arg(handoverName(failed->to), failed->status)};
        if (const auto ended = fromJson<Ended>(*it))
            return {QStringLiteral("loggedOut"),
                    QStringLiteral("ended by a log-out (signal %1), with its records written")
                        .arg(ended->signal)};
        if (const auto noDisplay = fromJson<NoDisplay>(*it))
            return {QStringLiteral("noDisplay"),
                    QStringLiteral("ended at once without a display (%1); nothing was changed")
                        .arg(noDisplay->reason)};
        if (const auto refused = fromJson<NotTheBoard>(*it))
            return {QStringLiteral("notTheBoard"),
                    QStringLiteral("refused to start: %1; nothing was run or changed").arg(refused->reason)};
    }
    return {QStringLiteral("cutOff"),
            last ? QStringLiteral("no ending recorded: cut off by a power cut or a kill, or still running")
                 : QStringLiteral("cut off by a power cut or a kill: no ending recorded")};
}

// Merges a command into the run before it only when both the command line and the status are
// equal, so the order is kept and a changed status stays visible. Sync, sync, dpkg, sync with
// equal statuses gives three runs, with times 2, 1 and 1.
QList<CommandRun> commandRunsOf(const QList<CommandEnded> &commands)
{
    QList<CommandRun> runs;
    for (const CommandEnded &event : commands) {
        const QString command = event.outcome.commandLine();
        const QString status = event.outcome.status();
        if (!runs.isEmpty() && runs.last().command == command && runs.last().status == status)
            ++runs.last().times;
        else
            runs.append({command, status, 1});
    }
    return runs;
}

// The plan is asked first, then the recorded end, then the beginning. A section that began without
// an end is Interrupted, and a due one that never began is Left; neither makes
// StartStory::failed() true.
SectionOutcome::Kind outcomeOf(const Plan::Section &planned, const QMap<QString, bool> &ended,
                               const QStringList &begun)
{
    if (!planned.due)
        return SectionOutcome::Kind::NotDue;
    if (!ended.contains(planned.section))
        return begun.contains(planned.section) ? SectionOutcome::Kind::Interrupted
                                               : SectionOutcome::Kind::Left;
    return ended.value(planned.section) ? SectionOutcome::Kind::Done : SectionOutcome::Kind::Failed;
}

// Gathers the events in one pass and builds the sections afterwards, because a section's plan,
// beginning, failures and end come as separate events. Sections follow the order of the plan, not
// the order in which they ran.
StartStory storyOf(const QList<QJsonObject> &events, bool last, bool verbose)
{
    StartStory story;
    QMap<QString, QList<JournalEvent::Failure>> failuresOf;
    QMap<QString, bool> ended;
    QMap<QString, QString> beganAt;
    QMap<QString, QString> endedAt;
    QStringList begun;
    QList<CommandEnded> commands;
    QList<Log> windowLines;
    std::optional<Plan> plan;
    for (const QJsonObject &event : events) {
        const QString time = Stamp::of(event).time;
        // The first event's time holds until a Start event replaces it, so waiting before Start is
        // not part of the duration. Waiting at 10:00, Start at 10:02 and a last event at 10:05
        // give three minutes.
        if (story.time.isEmpty())
            story.time = time;
        story.endTime = time;
        if (const auto started = fromJson<Start>(event)) {
            story.time = time;
            story.start = started;
        } else if (const auto retry = fromJson<RetryArmed>(event)) {
            story.retry = retry;
        } else if (const auto planned = fromJson<Plan>(event)) {
            plan = planned;
        } else if (const auto sectionStarted = fromJson<SectionStarted>(event)) {
            begun << sectionStarted->section;
            beganAt.insert(sectionStarted->section, time);
        } else if (const auto sectionEnded = fromJson<SectionEnded>(event)) {
            ended.insert(sectionEnded->section, sectionEnded->succeeded);
            endedAt.insert(sectionEnded->section, time);
        } else if (const auto failure = fromJson<JournalEvent::Failure>(event)) {
            // A failure that names no section is kept apart, and a single one of these is enough
            // to make the whole start count as failed.
            if (failure->section)
                failuresOf[*failure->section].append(*failure);
            else
                story.otherFailures.append(*failure);
        } else if (const auto summary = fromJson<SectionsSummary>(event)) {
            story.summary = summary;
        } else if (const auto preparation = fromJson<PreparationEnded>(event)) {
            story.preparation = preparation;
        } else if (const auto record = fromJson<Record>(event)) {
            if (!record->written)
                story.recordsNotWritten << record->file;
        } else if (const auto command = fromJson<CommandEnded>(event)) {
            commands << *command;
            // The counts are kept whether or not `verbose` is set; the switch decides only on the
            // lists of commands and window lines.
            story.syncs += command->tags.isSync ? 1 : 0;
            story.failedCommands += command->outcome.succeeded() ? 0 : 1;
        } else if (verbose) {
            if (const auto line = fromJson<Log>(event))
                windowLines << *line;
        }
    }
    // Without a Plan event the sections stay unset, which differs from a plan with an empty list.
    // tellWhatWasDoneEarlier skips a story whose sections are unset.
    if (plan) {
        story.sections = QList<SectionOutcome>();
        for (const Plan::Section &planned : plan->sections) {
            SectionOutcome outcome;
            outcome.section = planned.section;
            outcome.kind = outcomeOf(planned, ended, begun);
            outcome.reason = planned.reason.value_or(QString());
            outcome.failures = failuresOf.value(planned.section);
            outcome.startTime = beganAt.value(planned.section);
            outcome.endTime = endedAt.value(planned.section);
            // A section that did not begin or did not end has an empty time here, which
            // millisecondsBetween answers with no duration instead of zero.
            outcome.durationMs = millisecondsBetween(outcome.startTime, outcome.endTime);
            story.sections->append(outcome);
        }
    }
    story.durationMs = millisecondsBetween(story.time, story.endTime);
    story.ending = endingOf(events, last);
    story.commands = int(commands.size());
    if (verbose) {
        story.commandList = commandRunsOf(commands);
        story.windowLines = windowLines;
    }
    return story;
}

QString versionText(const QJsonValue &version)
{
    // Null and a missing key are treated alike. A value of another type than string is shown as
    // its JSON text, so an odd entry in the result file stays visible.
    if (version.isNull() || version.isUndefined())
        return QStringLiteral("1.0.7 (no FromVersion given)");
    return version.isString() ? version.toString() : jsonText(version);
}

QString forcingARetry()
{
    return QStringLiteral("A service engineer can mend the cause named above, then run "
                          "\"update_check --retry\" as the desktop user (not as root), and log in again or "
                          "reboot.");
}

// Fills in what every answer has. Attempt, sections and plan keep their defaults unless the caller
// sets them afterwards.
NextStart next(const QString &kind, const QString &text, const QString &source)
{
    NextStart next;
    next.kind = kind;
    next.text = text;
    next.source = source;
    return next;
}

// Gives no configuration at all for a file that is missing, damaged or unreadable, so planStart
// can tell that from a configuration that was read.
std::optional<UpdateConfig> configOf(const StateFile::Reading &reading)
{
    if (reading.kind != StateFile::Reading::Kind::Object)
        return std::nullopt;
    return UpdateConfig::fromJson(reading.object);
}

// Asks the questions in a fixed order, and the first that applies gives the answer: an unusable
// result file, a kernel not installed, nothing left to do, the legacy preparation, an unusable
// configuration, nothing due, and at last another try. Moving one changes which message wins when
// several hold.
NextStart nextStart(const Sources &sources, const QList<QJsonObject> &events)
{
    const StateSource result = readState(sources.resultFile, events);
    // A missing file is not among these: it goes on with `present` false, which stateOf and
    // planStart are told.
    if (result.reading.kind == StateFile::Reading::Kind::Damaged ||
        result.reading.kind == StateFile::Reading::Kind::Unreadable)
        return next(
            QStringLiteral("damagedResultFile"),
            QStringLiteral("The result file %1 cannot be used (%2): the next start changes nothing and "
                           "starts the camera application. A service engineer can restore the file "
                           "from what the journal last recorded of it.")
                .arg(sources.resultFile, result.reading.reason),
            result.source);
    const QJsonObject &object = result.reading.object;
    const bool present = result.reading.kind == StateFile::Reading::Kind::Object;
    const QString source = present ? result.source : QStringLiteral("no result file");
    // Comes before the downloaded state is looked at, so a kernel that is not installed is
    // reported even when the rest would count as finished.
    if (ResultFile::saysKernelNotInstalled(object))
        return next(
            QStringLiteral("kernelNotInstalled"),
            QStringLiteral("The kernel is not installed: the board must not be switched off. Every start "
                           "tries the kernel package %1 again, with no limit, and neither reboots nor "
                           "starts the camera application until it is installed. A service engineer "
                           "can install it by hand as root (dpkg -i %1) and then reboot.")
                .arg(ResultFile::kernelPackage(object)),
            source);
    const OtaResultState state = ResultFile::stateOf(object, present);
    const bool legacyGivenUp = ResultFile::saysLegacyGivenUp(object);
    // With no download pending, given-up sections are named before a given-up legacy preparation;
    // with neither, the update is finished.
    if (!state.downloaded) {
        const QStringList givenUp = ResultFile::givenUpSections(object);
        if (!givenUp.isEmpty())
            return next(
                QStringLiteral("givenUp"),
                QStringLiteral("The tool will not try again: %1 failed in %2 starts and the update was "
                               "given up; the next start changes nothing and starts the camera "
                               "application. %3")
                    .arg(listed(givenUp))
                    .arg(ResultFile::failedAttemptsSoFar(object, ResultFile::kUpdateAttemptsKey))
                    .arg(forcingARetry()),
                source);
        if (legacyGivenUp)
            return next(QStringLiteral("givenUp"),
                        QStringLiteral("The tool will not try again: the legacy preparation failed in %1 "
                                       "starts and was given up, and the update went on without it; the "
                                       "next start changes nothing and starts the camera application. %2")
                            .arg(ResultFile::kMaxFailedAttempts)
                            .arg(forcingARetry()),
                        source);
        return next(QStringLiteral("finished"),
                    QStringLiteral("The update is finished: the next start changes nothing and starts the "
                                   "camera application."),
                    source);
    }
    // The payload is looked for in the same folder as the configuration, which for a copied
    // journal is the folder of the copy.
    UpdatePaths payload;
    payload.applicationDir = sources.configDir;
    // Planned without a configuration at first, because this plan names the configuration file to
    // read and tells whether the legacy preparation comes before it. The sections due are known
    // only from the second plan further down.
    const StartPlan way = planStart(object, present, std::nullopt, payload, kNextStartIsAutomatic);
    if (way.legacyPreparation) {
        // The file counts failed attempts, so the coming one is one more: a recorded 1 gives
        // attempt 2.
        const int attempt = ResultFile::failedAttemptsSoFar(object, ResultFile::kLegacyAttemptsKey) + 1;
        NextStart prepared = next(
            QStringLiteral("legacyPreparation"),
            QStringLiteral("The next start prepares the board updated from %1 (the one-time preparation of "
                           "boards from 1.1.0 or earlier; attempt %2 of %3) and reboots it; the update "
                           "follows at the start after.")
                .arg(versionText(ResultFile::reportedFromVersion(object)))
                .arg(attempt)
                .arg(ResultFile::kMaxFailedAttempts),
            source);
        prepared.attempt = attempt;
        // An unusable configuration does not change this answer, as the preparation comes first;
        // configOf turns it into none and the plan is made without it.
        prepared.plan = planStart(
            object, present, configOf(StateFile::read(sources.configDir + QLatin1Char('/') + way.configFile)),
            payload, kNextStartIsAutomatic);
        return prepared;
    }
    const StateSource config = readState(sources.configDir + QLatin1Char('/') + way.configFile, events);
    // Damaged and unreadable end here, while a missing configuration with no record in the journal
    // goes on to the planning below.
    if (config.reading.kind == StateFile::Reading::Kind::Damaged ||
        config.reading.kind == StateFile::Reading::Kind::Unreadable)
        return next(QStringLiteral("damagedConfiguration"),
                    QStringLiteral("The update configuration %1 cannot be used (%2): the next start changes "
                                   "nothing and starts the camera application.")
                        .arg(config.source, config.reading.reason),
                    config.source);
    const StartPlan plan = planStart(object, present, UpdateConfig::fromJson(config.reading.object), payload,
                                     kNextStartIsAutomatic);
    const QStringList due = plan.dueSectionNames();
    // Both files decided the answers from here on, so both are named as the source.
    const QString sourceText = QStringLiteral("%1 and %2").arg(source, config.source);
    // The download is still marked as pending although no section is left. The kind differs from
    // "finished" because the next start still has a record to write, yet boardStateName gives both
    // the same state.
    if (due.isEmpty())
        return next(
            QStringLiteral("nothingDue"),
            QStringLiteral("Nothing is due any more: the next start records the update as finished and "
                           "starts the camera application."),
            sourceText);
    const int attempt = ResultFile::failedAttemptsSoFar(object, ResultFile::kUpdateAttemptsKey) + 1;
    NextStart retry =
        next(QStringLiteral("tries"),
             QStringLiteral("The next start will try %1 (from version %2): attempt %3 of %4. It "
                            "reboots for the work that succeeds; after the third failed attempt "
                            "the tool gives the update up.")
                 .arg(listed(due), versionText(ResultFile::reportedFromVersion(object)))
                 .arg(attempt)
                 .arg(ResultFile::kMaxFailedAttempts),
             sourceText);
    // summarize needs these names to add why a section is due again.
    retry.sections = due;
    retry.attempt = attempt;
    retry.maxFailedAttempts = ResultFile::kMaxFailedAttempts;
    retry.plan = plan;
    return retry;
}

// What --status and the exit status need beside the words: what was given up, the attempts so far and
// the version the board came from.
NextStart withTheRecords(NextStart next, const Sources &sources, const QList<QJsonObject> &events)
{
    // nextStart hands back its decision and not the object it read, so the result file is read
    // again here.
    const StateSource result = readState(sources.resultFile, events);
    const QJsonObject &object = result.reading.object;
    next.fromVersion = ResultFile::reportedFromVersion(object);
    next.failedAttempts = ResultFile::failedAttemptsSoFar(object, ResultFile::kUpdateAttemptsKey);
    // While a download is pending the update is still being tried, so given-up sections are listed
    // only once it no longer is.
    if (!ResultFile::stateOf(object, true).downloaded)
        next.givenUp = ResultFile::givenUpSections(object);
    // Added whatever the download state, because the update goes on without the preparation once
    // that is given up.
    if (ResultFile::saysLegacyGivenUp(object))
        next.givenUp << QStringLiteral("LegacyPreparation");
    return next;
}

// A restart that an earlier start held back, while dpkg or a kernel install ran, comes before whatever the
// state files ask for.
NextStart afterAnOwedRestart(NextStart next, const Sources &sources, const QList<QJsonObject> &events)
{
    // Sets the flag and puts the restart before the text, but leaves the kind alone, so the answer
    // about the update itself is kept. boardStateName reads the flag: a finished update with a
    // restart owed becomes "willTryAgain".
    const StateSource result = readState(sources.resultFile, events);
    if (result.reading.kind != StateFile::Reading::Kind::Object ||
        !ResultFile::saysRebootOwed(result.reading.object))
        return next;
    next.rebootOwed = true;
    next.text =
        QStringLiteral("A restart is owed: an earlier start did not restart the board while dpkg or a "
                       "kernel install ran. The next start with -r 1 restarts the board first, once "
                       "neither runs; then %1")
            .arg(next.text);
    return next;
}

// A section done in an earlier start of the same update.
struct EarlierDone
{
    // Counts from 1 as in StartStory::number; 0 is just what a lookup without a match gives.
    int start = 0;
    bool recordLost = false; // that start was cut off before it ended
};

QString dueAgainReason(const QString &section, const QMap<QString, EarlierDone> &doneEarlier)
{
    // The caller must know that the section is in the map, or the text would speak of start 0.
    // Both callers ask contains() first.
    const EarlierDone done = doneEarlier.value(section);
    return done.recordLost ? QStringLiteral("done in start %1, but its record was lost to a cut: tried again")
                                 .arg(done.start)
                           : QStringLiteral("done in start %1, and due again").arg(done.start);
}

// Reasons that say where a section not due was done ("done in start 1"), and why a section that an earlier
// start did is tried again; returns what stands done at the end, for the next start's paragraph.
QMap<QString, EarlierDone> tellWhatWasDoneEarlier(QList<StartStory> &stories)
{
    // Goes through the starts from oldest to newest and carries along what stands done. If start 1
    // does Lib, start 2 finds it not marked and gets "done in start 1", and a start 3 that has it
    // due gets "done in start 1, and due again". If start 3 then fails at it, Lib leaves the map.
    QMap<QString, EarlierDone> doneEarlier;
    QJsonValue fromVersion;
    for (StartStory &story : stories) {
        // A retry asks for these sections anew, so being due afterwards needs no explanation and
        // their earlier success is forgotten.
        if (story.retry) {
            for (const QString &section : story.retry->sections)
                doneEarlier.remove(section);
            continue;
        }
        // A story without a Start event keeps the version of the one before it, and so counts as
        // part of the same update.
        if (story.start) {
            // Another update starts afresh.
            if (story.start->fromVersion != fromVersion)
                doneEarlier.clear();
            fromVersion = story.start->fromVersion;
        }
        if (!story.sections)
            continue;
        for (SectionOutcome &section : *story.sections) {
            if (!doneEarlier.contains(section.section))
                continue;
            // Only the plain "not marked" reason is replaced; another reason for not being due
            // says more and stays.
            if (section.kind == SectionOutcome::Kind::NotDue &&
                section.reason == reasonText(StartPlan::Reason::NotMarked))
                section.reason =
                    QStringLiteral("done in start %1").arg(doneEarlier.value(section.section).start);
            else if (section.kind != SectionOutcome::Kind::NotDue)
                section.dueAgain = dueAgainReason(section.section, doneEarlier);
        }
        // The section's success was journaled, but the start has no recorded ending, so a later
        // try is explained by the lost record.
        const bool cutOff = story.ending.kind == QLatin1String("cutOff");
        // Runs after the loop above, so a section is compared with earlier starts and not with its
        // own result. NotDue changes nothing in the map, which lets a success last over starts
        // that had no work for the section.
        for (const SectionOutcome &section : *story.sections) {
            if (section.kind == SectionOutcome::Kind::Done)
                doneEarlier.insert(section.section, {story.number, cutOff});
            else if (section.kind != SectionOutcome::Kind::NotDue)
                doneEarlier.remove(section.section);
        }
    }
    return doneEarlier;
}

QString dueAgainText(const QStringList &due, const QMap<QString, EarlierDone> &doneEarlier)
{
    // Every sentence begins with a space because summarize appends the result to a finished
    // paragraph; with nothing to tell it is empty and the paragraph stays as it was.
    QString text;
    for (const QString &section : due) {
        if (doneEarlier.contains(section))
            text += QStringLiteral(" %1 was %2.").arg(section, dueAgainReason(section, doneEarlier));
    }
    return text;
}

bool isWithin(const StartStory &story, const Options &options)
{
    // Both bounds are inclusive. A start whose time cannot be read is left out as soon as either
    // bound is set, but stays in without them.
    const QDateTime time = QDateTime::fromString(story.time, Qt::ISODateWithMs);
    if (options.since && (!time.isValid() || time < *options.since))
        return false;
    if (options.until && (!time.isValid() || time > *options.until))
        return false;
    return true;
}

// The starts the options pick and, unless a start or only failures are asked for, the retries among them.
QList<StartStory> chosen(const QList<StartStory> &stories, const Options &options)
{
    // Filters first and counts afterwards, so `lastStarts` means the last ones among those that
    // match, not the last in the journal.
    QList<StartStory> picked;
    for (const StartStory &story : stories) {
        if (!isWithin(story, options))
            continue;
        if (story.retry) {
            if (options.startNumber == 0 && !options.failedOnly)
                picked << story;
            continue;
        }
        if (options.startNumber != 0 && story.number != options.startNumber)
            continue;
        if (options.failedOnly && !story.failed())
            continue;
        picked << story;
    }
    if (options.lastStarts <= 0)
        return picked;
    // The retries just before the first start shown stay with it: they say why it tried.
    int starts = 0;
    qsizetype first = picked.size();
    // Steps back over retries freely and over starts until enough are counted. For start 1, start
    // 2, retry, start 3 and a limit of 1, it takes start 3 and the retry, then stops at start 2.
    while (first > 0 && (picked.at(first - 1).retry || starts < options.lastStarts)) {
        --first;
        starts += picked.at(first).retry ? 0 : 1;
    }
    return picked.mid(first);
}

} // namespace

Summary summarize(const Sources &sources, const Options &options)
{
    Summary summary;
    const JournalLines lines = readJournal(sources);
    summary.journalFiles = lines.files;
    // No journal file at all is an error and ends here; a file without events goes on, and the
    // next start is still told from the state files.
    if (lines.files.isEmpty()) {
        summary.error = QStringLiteral("no journal at %1").arg(sources.journal);
        return summary;
    }
    summary.damagedLines = lines.damagedLines;
    const QList<QList<QJsonObject>> groups = startsOf(lines.events);
    QList<StartStory> stories;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        // Only the newest group is passed as last, the one that may still be running.
        StartStory story = storyOf(groups.at(i), i == groups.size() - 1, options.verbose);
        // Retries get no number: start, retry, start are numbered 1 and 2, so a number names a
        // real start.
        if (!story.retry)
            story.number = ++summary.startsInJournal;
        stories.append(story);
    }
    // Has to see all the stories before chosen() drops some, so that a start that is shown can
    // refer to one that is not. The numbers are given before this for the same reason, and stay
    // the same under any filter.
    const QMap<QString, EarlierDone> doneEarlier = tellWhatWasDoneEarlier(stories);
    summary.nextStart = nextStartOf(sources, lines.events);
    if (summary.nextStart.kind == QLatin1String("tries"))
        summary.nextStart.text += dueAgainText(summary.nextStart.sections, doneEarlier);
    summary.starts = chosen(stories, options);
    // Looks at the newest failed start alone. If that one is shown already, nothing is added, even
    // when older failures were filtered out.
    for (auto it = stories.crbegin(); it != stories.crend(); ++it) {
        if (!it->failed())
            continue;
        const bool shown = std::any_of(summary.starts.cbegin(), summary.starts.cend(),
                                       [&](const StartStory &story) { return story.number == it->number; });
        if (!shown)
            summary.latestFailureNotShown = *it;
        break;
    }
    return summary;
}

NextStart nextStartOf(const Sources &sources, const QList<QJsonObject> &events)
{
    // The inner call decides, the next puts an owed restart before its text, and the outer one
    // adds the recorded counts. Neither addition changes the kind, which summarize and
    // boardStateName go by.
    return withTheRecords(afterAnOwedRestart(nextStart(sources, events), sources, events), sources, events);
}

BoardStatus boardStatus(const Sources &sources)
{
    // Without a journal the events are empty and the state files alone give the answer; the last
    // failure then stays unset.
    const JournalLines lines = readJournal(sources);
    BoardStatus status;
    status.next = nextStartOf(sources, lines.events);
    // Takes the newest failure of any start, also when later starts went well.
    for (auto it = lines.events.crbegin(); it != lines.events.crend(); ++it) {
        if (const auto failure = fromJson<JournalEvent::Failure>(*it)) {
            status.lastFailure = failure;
            status.lastFailureTime = Stamp::of(*it).time;
            break;
        }
    }
    return status;
}

QString boardStateName(const NextStart &next)
{
    // Matches both the damaged result file and the damaged configuration. This and the kernel come
    // before the owed restart, so that a restart to come does not hide them.
    if (next.kind.startsWith(QLatin1String("damaged")))
        return QStringLiteral("damagedStateFile");
    if (next.kind == QLatin1String("kernelNotInstalled"))
        return next.kind;
    // An owed restart outranks "givenUp", "finished" and "nothingDue", as the next start still has
    // something to do.
    if (next.kind == QLatin1String("tries") || next.kind == QLatin1String("legacyPreparation") ||
        next.rebootOwed)
        return QStringLiteral("willTryAgain");
    if (next.kind == QLatin1String("givenUp"))
        return next.kind;
    return QStringLiteral("finished");
}

int exitStatusOf(const NextStart &next)
{
    // Goes by the state's name and not by the kind, so that the exit status and the printed state
    // agree. A state added to boardStateName needs a branch here, or it ends as nothing to do.
    const QString state = boardStateName(next);
    if (state == QLatin1String("damagedStateFile"))
        return ExitStatus::kDamagedStateFile;
    if (state == QLatin1String("kernelNotInstalled"))
        return ExitStatus::kKernelNotInstalled;
    if (state == QLatin1String("willTryAgain"))
        return ExitStatus::kWillTryAgain;
    if (state == QLatin1String("givenUp"))
        return ExitStatus::kGivenUp;
    return ExitStatus::kNothingToDo;
}

std::optional<qint64> millisecondsBetween(const QString &from, const QString &to)
{
    // An empty or unreadable time gives no value. The times come from the clock, so one set back
    // in between gives a negative number.
    const QDateTime begin = QDateTime::fromString(from, Qt::ISODateWithMs);
    const QDateTime end = QDateTime::fromString(to, Qt::ISODateWithMs);
    if (!begin.isValid() || !end.isValid())
        return std::nullopt;
    return begin.msecsTo(end);
}

bool StartStory::failed() const
{
    // Goes by how sections ended: Interrupted and Left do not count, and neither does a start that
    // was merely cut off. chosen() uses this for `failedOnly`, and summarize for the latest
    // failure.
    const bool sectionFailed =
        sections && std::any_of(sections->cbegin(), sections->cend(), [](const SectionOutcome &section) {
            return section.kind == SectionOutcome::Kind::Failed;
        });
    return sectionFailed || !otherFailures.isEmpty() || (preparation && !preparation->succeeded) ||
           ending.kind == QLatin1String("handoverFailed") ||
           ending.kind == QLatin1String("kernelNotInstalled");
}

} // namespace JournalReport
