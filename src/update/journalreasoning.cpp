#include "journalreasoning.h"

#include "resultfile.h"
#include "updatepaths.h"

#include <QMap>

namespace JournalReport {

namespace {

using namespace JournalEvent;

// The autostart entry starts the tool with the switch: the next start restarts the board where its plan
// says so.
constexpr bool kNextStartIsAutomatic = true;

QString listed(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

Ending endingOf(HandoverTo to)
{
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

StartStory storyOf(const QList<QJsonObject> &events, bool last, bool verbose)
{
    StartStory story;
    QMap<QString, QList<JournalEvent::Failure>> failuresOf;
    QMap<QString, bool> ended;
    QStringList begun;
    QList<CommandEnded> commands;
    std::optional<Plan> plan;
    for (const QJsonObject &event : events) {
        if (story.time.isEmpty())
            story.time = Stamp::of(event).time;
        if (const auto started = fromJson<Start>(event)) {
            story.time = Stamp::of(event).time;
            story.start = started;
        } else if (const auto planned = fromJson<Plan>(event)) {
            plan = planned;
        } else if (const auto sectionStarted = fromJson<SectionStarted>(event)) {
            begun << sectionStarted->section;
        } else if (const auto sectionEnded = fromJson<SectionEnded>(event)) {
            ended.insert(sectionEnded->section, sectionEnded->succeeded);
        } else if (const auto failure = fromJson<JournalEvent::Failure>(event)) {
            if (failure->section)
                failuresOf[*failure->section].append(*failure);
            else
                story.otherFailures.append(*failure);
        } else if (const auto summary = fromJson<SectionsSummary>(event)) {
            story.summary = summary;
        } else if (const auto preparation = fromJson<PreparationEnded>(event)) {
            story.preparation = preparation;
        } else if (const auto command = fromJson<CommandEnded>(event)) {
            commands << *command;
            story.syncs += command->tags.isSync ? 1 : 0;
            story.failedCommands += command->outcome.succeeded() ? 0 : 1;
        }
    }
    if (plan) {
        story.sections = QList<SectionOutcome>();
        for (const Plan::Section &planned : plan->sections)
            story.sections->append({planned.section, outcomeOf(planned, ended, begun),
                                    planned.reason.value_or(QString()), failuresOf.value(planned.section)});
    }
    story.ending = endingOf(events, last);
    story.commands = int(commands.size());
    if (verbose)
        story.commandList = commandRunsOf(commands);
    return story;
}

QString versionText(const QJsonValue &version)
{
    if (version.isNull() || version.isUndefined())
        return QStringLiteral("1.0.7 (no FromVersion given)");
    return version.isString() ? version.toString() : jsonText(version);
}

QString forcingARetry(const QStringList &sections)
{
    return QStringLiteral(
               "A service engineer can mend the cause named above, then, as root on the board, set "
               "\"NeedUpdate\": true for %1 in OTA_UpdateConfig.json, set \"OTADownloaded\": true and delete "
               "\"UpdateAttempts\" and \"FailedSections\" in OTAMessage.result, and log in again or reboot.")
        .arg(listed(sections));
}

NextStart next(const QString &kind, const QString &text, const QString &source)
{
    NextStart next;
    next.kind = kind;
    next.text = text;
    next.source = source;
    return next;
}

std::optional<UpdateConfig> configOf(const StateFile::Reading &reading)
{
    if (reading.kind != StateFile::Reading::Kind::Object)
        return std::nullopt;
    return UpdateConfig::fromJson(reading.object);
}

NextStart nextStart(const Sources &sources, const QList<QJsonObject> &events)
{
    const StateSource result = readState(sources.resultFile, events);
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
    if (!state.downloaded) {
        const QStringList givenUp = ResultFile::givenUpSections(object);
        if (givenUp.isEmpty())
            return next(
                QStringLiteral("finished"),
                QStringLiteral("The update is finished: the next start changes nothing and starts the "
                               "camera application."),
                source);
        return next(
            QStringLiteral("givenUp"),
            QStringLiteral("The tool will not try again: %1 failed in %2 starts and the update was given "
                           "up; the next start changes nothing and starts the camera application. %3")
                .arg(listed(givenUp))
                .arg(ResultFile::failedAttemptsSoFar(object, ResultFile::kUpdateAttemptsKey))
                .arg(forcingARetry(givenUp)),
            source);
    }
    UpdatePaths payload;
    payload.applicationDir = sources.configDir;
    const StartPlan way = planStart(object, present, std::nullopt, payload, kNextStartIsAutomatic);
    if (way.legacyPreparation) {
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
        prepared.plan = planStart(
            object, present, configOf(StateFile::read(sources.configDir + QLatin1Char('/') + way.configFile)),
            payload, kNextStartIsAutomatic);
        return prepared;
    }
    const StateSource config = readState(sources.configDir + QLatin1Char('/') + way.configFile, events);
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
    const QString sourceText = QStringLiteral("%1 and %2").arg(source, config.source);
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
    retry.sections = due;
    retry.attempt = attempt;
    retry.maxFailedAttempts = ResultFile::kMaxFailedAttempts;
    retry.plan = plan;
    return retry;
}

// A restart that an earlier start held back, while dpkg or a kernel install ran, comes before whatever the
// state files ask for.
NextStart afterAnOwedRestart(NextStart next, const Sources &sources, const QList<QJsonObject> &events)
{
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

} // namespace

Summary summarize(const Sources &sources, const Options &options)
{
    Summary summary;
    const JournalLines lines = readJournal(sources);
    summary.journalFiles = lines.files;
    if (lines.files.isEmpty()) {
        summary.error = QStringLiteral("no journal at %1").arg(sources.journal);
        return summary;
    }
    summary.damagedLines = lines.damagedLines;
    const QList<QList<QJsonObject>> starts = startsOf(lines.events);
    summary.startsInJournal = int(starts.size());
    const qsizetype first =
        options.lastStarts > 0 ? qMax<qsizetype>(0, starts.size() - options.lastStarts) : 0;
    for (qsizetype i = first; i < starts.size(); ++i) {
        StartStory story = storyOf(starts.at(i), i == starts.size() - 1, options.verbose);
        story.number = int(i + 1);
        summary.starts.append(story);
    }
    summary.nextStart = afterAnOwedRestart(nextStart(sources, lines.events), sources, lines.events);
    return summary;
}

} // namespace JournalReport
