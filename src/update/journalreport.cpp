#include "journalreport.h"

#include "commandrunner.h"
#include "job.h"
#include "journal.h"
#include "plan.h"
#include "resultfile.h"
#include "statefile.h"
#include "updatepaths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>

#include <algorithm>
#include <optional>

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
constexpr QLatin1String kParts("parts");
constexpr QLatin1String kJobs("jobs");
constexpr QLatin1String kName("name");
constexpr QLatin1String kSteps("steps");
constexpr QLatin1String kRestartsAfter("restartsAfter");
} // namespace Key

// The autostart entry starts the tool with the switch: the next start restarts the board where its plan
// says so.
constexpr bool kNextStartIsAutomatic = true;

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

// What each step of a job runs, as a shell would take it: a burst of syncs once, with its count.
QJsonArray stepsJson(const QList<Step> &steps)
{
    QJsonArray lines;
    for (const Step &step : steps) {
        if (step.isSyncBurst()) {
            lines.append(QStringLiteral("%1 (%2 times)")
                             .arg(CommandRunner::commandLine(step.commands.first().programAndArguments()))
                             .arg(step.commands.size()));
            continue;
        }
        if (step.refusal) {
            lines.append(step.refusal->line);
            continue;
        }
        for (const Command &command : step.commands)
            lines.append(CommandRunner::commandLine(command.programAndArguments()));
    }
    return lines;
}

// The parts the next start runs, with their jobs and steps; a part with nothing to do is left out.
QJsonArray planJson(const StartPlan &plan)
{
    QJsonArray parts;
    for (const PlanPart &part : plan.parts) {
        if (part.jobs.isEmpty() && part.kind != PlanPart::Kind::OwedRestart)
            continue;
        QJsonArray jobs;
        for (const std::shared_ptr<Job> &job : part.jobs)
            jobs.append(QJsonObject{{Key::kName, job->description()},
                                    {Key::kCommands, job->plannedCommands()},
                                    {Key::kSteps, stepsJson(job->plannedSteps())}});
        parts.append(QJsonObject{{Key::kKind, partKindName(part.kind)},
                                 {Key::kJobs, jobs},
                                 {Key::kRestartsAfter, part.restartsAfter}});
    }
    return parts;
}

using namespace JournalEvent;

// A start begins anew at these, even in a process id that an earlier start had (a reboot).
bool beginsAStart(const QString &event)
{
    return event == JournalRestarted::type.name || event == Waiting::type.name ||
           event == NoDisplay::type.name || event == NotTheBoard::type.name ||
           event == LockUnavailable::type.name;
}

QString eventOf(const QJsonObject &event)
{
    return Stamp::of(event).event;
}

QStringList stringsOf(const QJsonValue &list)
{
    QStringList strings;
    for (const QJsonValue &value : list.toArray())
        strings << value.toString();
    return strings;
}

QString listed(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

QString versionText(const QJsonValue &version)
{
    if (version.isNull() || version.isUndefined())
        return QStringLiteral("1.0.7 (no FromVersion given)");
    return version.isString() ? version.toString() : jsonText(version);
}

// The command in words for a person and, where it failed, how and with which last line.
QJsonObject failureOf(const JournalEvent::Failure &event)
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

QJsonObject endingOf(HandoverTo to)
{
    switch (to) {
    case HandoverTo::Reboot:
        return {{Key::kKind, QStringLiteral("reboot")}, {Key::kText, QStringLiteral("rebooted the board")}};
    case HandoverTo::CameraApplication:
        return {{Key::kKind, QStringLiteral("cameraApplication")},
                {Key::kText, QStringLiteral("started the camera application")}};
    case HandoverTo::RestingDialog:
        return {{Key::kKind, QStringLiteral("restingDialog")},
                {Key::kText, QStringLiteral("left the dialog open (a manual start)")}};
    case HandoverTo::KernelNotInstalledDialog:
        break;
    }
    return {{Key::kKind, QStringLiteral("kernelNotInstalled")},
            {Key::kText, QStringLiteral("stayed on the dialog: the kernel is not installed")}};
}

QJsonObject endingOf(const QList<QJsonObject> &events, bool last)
{
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (const auto handover = fromJson<Handover>(*it))
            return endingOf(handover->to);
        if (const auto failed = fromJson<HandoverFailed>(*it))
            return {{Key::kKind, QStringLiteral("handoverFailed")},
                    {Key::kText, QStringLiteral("the hand-over failed: %1 (%2)")
                                     .arg(handoverName(failed->to), failed->status)}};
        if (const auto ended = fromJson<Ended>(*it))
            return {{Key::kKind, QStringLiteral("loggedOut")},
                    {Key::kText, QStringLiteral("ended by a log-out (signal %1), with its records written")
                                     .arg(ended->signal)}};
        if (const auto noDisplay = fromJson<NoDisplay>(*it))
            return {{Key::kKind, QStringLiteral("noDisplay")},
                    {Key::kText, QStringLiteral("ended at once without a display (%1); nothing was changed")
                                     .arg(noDisplay->reason)}};
        if (const auto refused = fromJson<NotTheBoard>(*it))
            return {
                {Key::kKind, QStringLiteral("notTheBoard")},
                {Key::kText,
                 QStringLiteral("refused to start: %1; nothing was run or changed").arg(refused->reason)}};
    }
    return {{Key::kKind, QStringLiteral("cutOff")},
            {Key::kText, last ? QStringLiteral("no ending recorded: cut off by a power cut or a kill, or "
                                               "still running")
                              : QStringLiteral("cut off by a power cut or a kill: no ending recorded")}};
}

// Runs of the same command are listed once, with their count.
QJsonArray commandListOf(const QList<CommandEnded> &commands)
{
    QJsonArray list;
    QJsonObject previous;
    int times = 0;
    const auto flush = [&] {
        if (times == 0)
            return;
        previous.insert(Key::kTimes, times);
        list.append(previous);
    };
    for (const CommandEnded &event : commands) {
        const QJsonObject entry{{JournalField::kCommand, event.outcome.commandLine()},
                                {JournalField::kStatus, event.outcome.status()}};
        if (entry == previous) {
            ++times;
            continue;
        }
        flush();
        previous = entry;
        times = 1;
    }
    flush();
    return list;
}

QJsonObject startSummary(const QList<QJsonObject> &events, bool last, bool verbose)
{
    QJsonObject start;
    QJsonArray sections;
    QJsonArray otherFailures;
    QMap<QString, QJsonArray> failuresOf;
    QMap<QString, bool> ended;
    QStringList begun;
    QList<CommandEnded> commands;
    int syncs = 0;
    int failedCommands = 0;
    std::optional<Plan> plan;
    std::optional<SectionsSummary> summary;
    for (const QJsonObject &event : events) {
        if (!start.contains(JournalField::kTime))
            start.insert(JournalField::kTime, Stamp::of(event).time);
        if (const auto started = fromJson<Start>(event)) {
            start.insert(JournalField::kTime, Stamp::of(event).time);
            start.insert(JournalField::kPid, started->pid);
            start.insert(JournalField::kToolVersion, started->toolVersion);
            start.insert(JournalField::kAutoMode, started->autoMode);
            start.insert(JournalField::kDownloaded, started->downloaded);
            start.insert(JournalField::kFromVersion, started->fromVersion);
            start.insert(JournalField::kArguments, QJsonArray::fromStringList(started->arguments));
        } else if (const auto planned = fromJson<Plan>(event)) {
            plan = planned;
        } else if (const auto sectionStarted = fromJson<SectionStarted>(event)) {
            begun << sectionStarted->section;
        } else if (const auto sectionEnded = fromJson<SectionEnded>(event)) {
            ended.insert(sectionEnded->section, sectionEnded->succeeded);
        } else if (const auto failure = fromJson<JournalEvent::Failure>(event)) {
            if (failure->section)
                failuresOf[*failure->section].append(failureOf(*failure));
            else
                otherFailures.append(failureOf(*failure));
        } else if (const auto summarized = fromJson<SectionsSummary>(event)) {
            summary = summarized;
        } else if (const auto preparation = fromJson<PreparationEnded>(event)) {
            start.insert(Key::kPreparation, toJson(*preparation));
        } else if (const auto command = fromJson<CommandEnded>(event)) {
            commands << *command;
            syncs += command->tags.isSync ? 1 : 0;
            failedCommands += command->outcome.succeeded() ? 0 : 1;
        }
    }
    for (const Plan::Section &planned : plan ? plan->sections : QList<Plan::Section>()) {
        const QString section = planned.section;
        QJsonObject outcome{{JournalField::kSection, section}};
        if (!planned.due) {
            outcome.insert(Key::kOutcome, QStringLiteral("notDue"));
            outcome.insert(JournalField::kReason, planned.reason.value_or(QString()));
        } else if (!ended.contains(section)) {
            outcome.insert(Key::kOutcome,
                           begun.contains(section) ? QStringLiteral("interrupted") : QStringLiteral("left"));
        } else {
            outcome.insert(Key::kOutcome,
                           ended.value(section) ? QStringLiteral("done") : QStringLiteral("failed"));
        }
        if (failuresOf.contains(section))
            outcome.insert(Key::kFailures, failuresOf.value(section));
        sections.append(outcome);
    }
    if (plan)
        start.insert(JournalField::kSections, sections);
    if (!otherFailures.isEmpty())
        start.insert(Key::kOtherFailures, otherFailures);
    if (summary && summary->failedAttempt)
        start.insert(JournalField::kFailedAttempt, *summary->failedAttempt);
    if (summary && summary->maxFailedAttempts)
        start.insert(JournalField::kMaxFailedAttempts, *summary->maxFailedAttempts);
    if (summary && summary->retry)
        start.insert(JournalField::kRetry, *summary->retry);
    start.insert(Key::kEnding, endingOf(events, last));
    start.insert(Key::kCommands, commands.size());
    start.insert(Key::kSyncs, syncs);
    start.insert(Key::kFailedCommands, failedCommands);
    if (verbose)
        start.insert(Key::kCommandList, commandListOf(commands));
    return start;
}

// The last content the journal recorded for a state file, for a journal read without its state files.
std::optional<QJsonObject> lastRecordOf(const QList<QJsonObject> &events, const QString &fileName)
{
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        const std::optional<Record> record = fromJson<Record>(*it);
        if (record && record->written && QFileInfo(record->file).fileName() == fileName)
            return record->content;
    }
    return std::nullopt;
}

struct StateSource
{
    StateFile::Reading reading;
    QString source; // the path, or "the journal's last record"
};

StateSource readState(const QString &path, const QList<QJsonObject> &events)
{
    StateSource state{StateFile::read(path), path};
    if (state.reading.kind != StateFile::Reading::Kind::Missing)
        return state;
    if (const std::optional<QJsonObject> recorded = lastRecordOf(events, QFileInfo(path).fileName())) {
        state.reading.kind = StateFile::Reading::Kind::Object;
        state.reading.object = *recorded;
        state.source = QStringLiteral("the journal's last record of %1").arg(QFileInfo(path).fileName());
    }
    return state;
}

QString forcingARetry(const QStringList &sections)
{
    return QStringLiteral(
               "A service engineer can mend the cause named above, then, as root on the board, set "
               "\"NeedUpdate\": true for %1 in OTA_UpdateConfig.json, set \"OTADownloaded\": true and delete "
               "\"UpdateAttempts\" and \"FailedSections\" in OTAMessage.result, and log in again or reboot.")
        .arg(listed(sections));
}

QJsonObject next(const QString &kind, const QString &text, const QString &source)
{
    return {{Key::kKind, kind}, {Key::kText, text}, {Key::kSource, source}};
}

QJsonObject nextStart(const Sources &sources, const QList<QJsonObject> &events)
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
        const StateFile::Reading variant =
            StateFile::read(sources.configDir + QLatin1Char('/') + UpdateConfig::kLegacyVariantFileName);
        const StartPlan plan = planStart(object, present,
                                         variant.kind == StateFile::Reading::Kind::Object
                                             ? std::optional(UpdateConfig::fromJson(variant.object))
                                             : std::nullopt,
                                         payload, kNextStartIsAutomatic);
        const int attempt = ResultFile::failedAttemptsSoFar(object, ResultFile::kLegacyAttemptsKey) + 1;
        QJsonObject prepared =
            next(QStringLiteral("legacyPreparation"),
                 QStringLiteral(
                     "The next start prepares the board updated from %1 (the one-time preparation of "
                     "boards from 1.1.0 or earlier; attempt %2 of %3) and reboots it; the update follows "
                     "at the start after.")
                     .arg(versionText(ResultFile::reportedFromVersion(object)))
                     .arg(attempt)
                     .arg(ResultFile::kMaxFailedAttempts),
                 source);
        prepared.insert(Key::kAttempt, attempt);
        prepared.insert(Key::kPlan, planJson(plan));
        return prepared;
    }
    const StateSource config =
        readState(sources.configDir + QLatin1Char('/') + UpdateConfig::kFileName, events);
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
    QJsonObject retry =
        next(QStringLiteral("tries"),
             QStringLiteral(
                 "The next start will try %1 (from version %2): attempt %3 of %4. It reboots for the work "
                 "that succeeds; after the third failed attempt the tool gives the update up.")
                 .arg(listed(due), versionText(ResultFile::reportedFromVersion(object)))
                 .arg(attempt)
                 .arg(ResultFile::kMaxFailedAttempts),
             sourceText);
    retry.insert(JournalField::kSections, QJsonArray::fromStringList(due));
    retry.insert(Key::kPlan, planJson(plan));
    retry.insert(Key::kAttempt, attempt);
    retry.insert(JournalField::kMaxFailedAttempts, ResultFile::kMaxFailedAttempts);
    return retry;
}

// A restart that an earlier start held back, while dpkg or a kernel install ran, comes before whatever the
// state files ask for.
QJsonObject afterAnOwedRestart(QJsonObject next, const Sources &sources, const QList<QJsonObject> &events)
{
    const StateSource result = readState(sources.resultFile, events);
    if (result.reading.kind != StateFile::Reading::Kind::Object ||
        !ResultFile::saysRebootOwed(result.reading.object))
        return next;
    next.insert(Key::kRebootOwed, true);
    next.insert(
        Key::kText,
        QStringLiteral("A restart is owed: an earlier start did not restart the board while dpkg or a "
                       "kernel install ran. The next start with -r 1 restarts the board first, once "
                       "neither runs; then %1")
            .arg(next.value(Key::kText).toString()));
    return next;
}

QString timeText(const QJsonValue &time)
{
    const QDateTime when = QDateTime::fromString(time.toString(), Qt::ISODateWithMs);
    return when.isValid() ? when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                          : time.toString();
}

QString failureText(const QJsonObject &failure)
{
    if (!failure.contains(Key::kWhat))
        return failure.value(Key::kText).toString();
    QString line = QStringLiteral("%1: %2").arg(failure.value(Key::kWhat).toString(),
                                                failure.value(JournalField::kStatus).toString());
    const QString lastLine = failure.value(JournalField::kLastOutputLine).toString();
    if (!lastLine.isEmpty())
        line += QStringLiteral(": ") + lastLine;
    return line + QStringLiteral("\n      (") + failure.value(JournalField::kCommand).toString() +
           QLatin1Char(')');
}

QString outcomeText(const QJsonObject &section)
{
    const QString outcome = section.value(Key::kOutcome).toString();
    if (outcome == QLatin1String("notDue"))
        return QStringLiteral("not due (%1)").arg(section.value(JournalField::kReason).toString());
    if (outcome == QLatin1String("left"))
        return QStringLiteral("left for the next start");
    if (outcome == QLatin1String("interrupted"))
        return QStringLiteral("interrupted while it ran: left for the next start");
    return outcome;
}

QString partText(const QJsonObject &part)
{
    if (part.value(Key::kKind) == QLatin1String("owedRestart"))
        return QStringLiteral("the restart an earlier start owed");
    QStringList jobs;
    for (const QJsonValue &value : part.value(Key::kJobs).toArray()) {
        const QJsonObject job = value.toObject();
        const int commands = job.value(Key::kCommands).toInt();
        jobs << QStringLiteral("%1 (%2 command%3)")
                    .arg(job.value(Key::kName).toString())
                    .arg(commands)
                    .arg(commands == 1 ? "" : "s");
    }
    return listed(jobs) + (part.value(Key::kRestartsAfter).toBool()
                               ? QStringLiteral("; then the board restarts")
                               : QStringLiteral("; the board does not restart after it"));
}

// "Part 1: Kernel (1 command); then the board restarts", and with --verbose each job's commands.
void appendPlan(QString &out, const QJsonArray &parts, bool verbose)
{
    for (int i = 0; i < parts.size(); ++i) {
        const QJsonObject part = parts.at(i).toObject();
        out += QStringLiteral("  Part %1 of %2: %3\n").arg(i + 1).arg(parts.size()).arg(partText(part));
        for (const QJsonValue &job : part.value(Key::kJobs).toArray()) {
            if (!verbose)
                continue;
            for (const QJsonValue &step : job.toObject().value(Key::kSteps).toArray())
                out += QStringLiteral("    %1\n").arg(step.toString());
        }
    }
}

void appendStart(QString &out, const QJsonObject &start)
{
    out += QStringLiteral("\nStart %1 at %2")
               .arg(start.value(Key::kNumber).toInt())
               .arg(timeText(start.value(JournalField::kTime)));
    if (start.contains(JournalField::kToolVersion))
        out += QStringLiteral(" (update_check %1, %2, process %3)")
                   .arg(start.value(JournalField::kToolVersion).toString(),
                        start.value(JournalField::kAutoMode).toBool() ? QStringLiteral("auto mode")
                                                                      : QStringLiteral("manual mode"))
                   .arg(start.value(JournalField::kPid).toInteger());
    out += QLatin1Char('\n');
    if (start.contains(JournalField::kFromVersion))
        out += QStringLiteral("  From version %1; update %2\n")
                   .arg(versionText(start.value(JournalField::kFromVersion)),
                        start.value(JournalField::kDownloaded).toBool() ? QStringLiteral("downloaded")
                                                                        : QStringLiteral("not pending"));
    if (start.contains(Key::kPreparation)) {
        const QJsonObject preparation = start.value(Key::kPreparation).toObject();
        out += preparation.value(JournalField::kSucceeded).toBool()
                   ? QStringLiteral("  Legacy preparation: done\n")
                   : QStringLiteral("  Legacy preparation: failed (attempt %1 of %2)\n")
                         .arg(preparation.value(JournalField::kFailedAttempt).toInt())
                         .arg(preparation.value(JournalField::kMaxFailedAttempts).toInt());
    }
    QStringList due;
    for (const QJsonValue &value : start.value(JournalField::kSections).toArray()) {
        if (value.toObject().value(Key::kOutcome) != QLatin1String("notDue"))
            due << value.toObject().value(JournalField::kSection).toString();
    }
    if (start.contains(JournalField::kSections))
        out += QStringLiteral("  Due: %1\n").arg(due.isEmpty() ? QStringLiteral("none") : listed(due));
    for (const QJsonValue &value : start.value(JournalField::kSections).toArray()) {
        const QJsonObject section = value.toObject();
        out += QStringLiteral("  %1: %2\n")
                   .arg(section.value(JournalField::kSection).toString(), outcomeText(section));
        for (const QJsonValue &failure : section.value(Key::kFailures).toArray())
            out += QStringLiteral("    %1\n").arg(failureText(failure.toObject()));
    }
    for (const QJsonValue &failure : start.value(Key::kOtherFailures).toArray())
        out += QStringLiteral("  Failed outside the sections: %1\n").arg(failureText(failure.toObject()));
    if (start.contains(JournalField::kFailedAttempt))
        out += QStringLiteral("  Failed attempt %1 of %2; %3\n")
                   .arg(start.value(JournalField::kFailedAttempt).toInt())
                   .arg(start.value(JournalField::kMaxFailedAttempts).toInt())
                   .arg(start.value(JournalField::kRetry).toBool()
                            ? QStringLiteral("the tool tries again at the next start.")
                            : QStringLiteral("the tool does not try again."));
    out += QStringLiteral("  Ended: %1\n")
               .arg(start.value(Key::kEnding).toObject().value(Key::kText).toString());
    out += QStringLiteral("  Commands: %1, of which %2 syncs; %3 failed\n")
               .arg(start.value(Key::kCommands).toInt())
               .arg(start.value(Key::kSyncs).toInt())
               .arg(start.value(Key::kFailedCommands).toInt());
    for (const QJsonValue &value : start.value(Key::kCommandList).toArray()) {
        const QJsonObject command = value.toObject();
        const int times = command.value(Key::kTimes).toInt();
        out += QStringLiteral("    %1: %2%3\n")
                   .arg(command.value(JournalField::kCommand).toString(),
                        command.value(JournalField::kStatus).toString(),
                        times > 1 ? QStringLiteral(" (%1 times)").arg(times) : QString());
    }
}

} // namespace

Sources boardSources(const QString &applicationDir)
{
    const QString resultFile = UpdatePaths().resultFile;
    return {Journal::pathBeside(resultFile), resultFile, applicationDir};
}

Sources sourcesBeside(const QString &journalPath)
{
    const QString folder = QFileInfo(journalPath).absolutePath();
    return {journalPath, folder + QLatin1Char('/') + ResultFile::kFileName, folder};
}

QList<QList<QJsonObject>> startsOf(const QList<QJsonObject> &events)
{
    QList<QList<QJsonObject>> starts;
    QMap<qint64, int> latestOf; // process id -> index in starts
    for (const QJsonObject &event : events) {
        const qint64 pid = Stamp::of(event).toolPid;
        const QString name = eventOf(event);
        const auto latest = latestOf.constFind(pid);
        bool fresh = latest == latestOf.cend() || beginsAStart(name);
        if (!fresh && name == Start::type.name) {
            const QList<QJsonObject> &sofar = starts.at(*latest);
            fresh = std::any_of(sofar.cbegin(), sofar.cend(), [](const QJsonObject &earlier) {
                return eventOf(earlier) == Start::type.name;
            });
        }
        if (fresh) {
            latestOf.insert(pid, int(starts.size()));
            starts.append(QList<QJsonObject>());
        }
        starts[latestOf.value(pid)].append(event);
    }
    return starts;
}

QJsonObject summarize(const Sources &sources, const Options &options)
{
    QJsonObject summary{{Key::kSchemaVersion, kSchemaVersion}};
    QList<QJsonObject> events;
    int damaged = 0;
    QStringList files;
    for (const QString &path : {sources.journal + QStringLiteral(".1"), sources.journal}) {
        if (!QFileInfo(path).isFile())
            continue;
        const Journal::Reading reading = Journal::read(path);
        events += reading.events;
        damaged += reading.damagedLines;
        files << path;
    }
    summary.insert(Key::kJournalFiles, QJsonArray::fromStringList(files));
    if (files.isEmpty()) {
        summary.insert(Key::kError, QStringLiteral("no journal at %1").arg(sources.journal));
        return summary;
    }
    summary.insert(Key::kDamagedLines, damaged);
    const QList<QList<QJsonObject>> starts = startsOf(events);
    summary.insert(Key::kStartsInJournal, starts.size());
    const qsizetype first =
        options.lastStarts > 0 ? qMax<qsizetype>(0, starts.size() - options.lastStarts) : 0;
    QJsonArray shown;
    for (qsizetype i = first; i < starts.size(); ++i) {
        QJsonObject start = startSummary(starts.at(i), i == starts.size() - 1, options.verbose);
        start.insert(Key::kNumber, int(i + 1));
        shown.append(start);
    }
    summary.insert(Key::kStarts, shown);
    summary.insert(Key::kNextStart, afterAnOwedRestart(nextStart(sources, events), sources, events));
    return summary;
}

QString text(const QJsonObject &summary, const Options &options)
{
    const QStringList files = stringsOf(summary.value(Key::kJournalFiles));
    if (summary.contains(Key::kError))
        return QStringLiteral("update_check: %1\n").arg(summary.value(Key::kError).toString());
    const int starts = summary.value(Key::kStartsInJournal).toInt();
    QString out = QStringLiteral("Journal: %1; %2 start%3")
                      .arg(files.join(QStringLiteral(" and ")))
                      .arg(starts)
                      .arg(starts == 1 ? "" : "s");
    const int shown = summary.value(Key::kStarts).toArray().size();
    if (shown < starts)
        out += QStringLiteral(", the last %1 shown").arg(shown);
    const int damaged = summary.value(Key::kDamagedLines).toInt();
    out +=
        damaged == 0
            ? QStringLiteral(".\n")
            : QStringLiteral("; %1 damaged line%2 passed over.\n").arg(damaged).arg(damaged == 1 ? "" : "s");
    for (const QJsonValue &start : summary.value(Key::kStarts).toArray())
        appendStart(out, start.toObject());
    const QJsonObject nextStart = summary.value(Key::kNextStart).toObject();
    out += QStringLiteral("\nWhat the next start will do (from %1): %2\n")
               .arg(nextStart.value(Key::kSource).toString(), nextStart.value(Key::kText).toString());
    appendPlan(out, nextStart.value(Key::kPlan).toArray(), options.verbose);
    return out;
}

} // namespace JournalReport
