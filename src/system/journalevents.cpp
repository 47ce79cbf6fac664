/*
 * Translates journal events between C++ values and JSON words, and words them as English
 * sentences. The writer reduces a command's outcome to one word plus the number that belongs to
 * it, and the reader rebuilds the flags from that word. Failure kinds and hand-over targets are
 * likewise mapped by pairs of functions, one for each direction, with a fallback for a word that
 * matches nothing. The two directions must therefore change together.
 */
#include "journalevents.h"

#include <QJsonDocument>

namespace JournalCodec {

namespace {
// These words are stored in journals, so changing one alters how lines already written are read:
// an unmatched word is taken for a plain exit.
constexpr QLatin1String kExit("exit");
constexpr QLatin1String kSignal("signal");
constexpr QLatin1String kTimeLimit("timeLimit");
constexpr QLatin1String kNotStarted("not started");
constexpr QLatin1String kStartedInBackground("started");
} // namespace

void Writer::outcome(const CommandOutcome &outcome)
{
    (*this)(JournalField::kCommand, outcome.command);
    // The order of the tests decides which word wins. A command ended at its limit may also have
    // died by a signal, so the limit is tested first: with a limit of 120 it is stored as the time
    // limit and 120, without the signal's number.
    if (!outcome.started) {
        m_object.insert(JournalField::kOutcome, kNotStarted);
    } else if (outcome.detached) {
        m_object.insert(JournalField::kOutcome, kStartedInBackground);
    } else if (outcome.timedOut) {
        m_object.insert(JournalField::kOutcome, kTimeLimit);
        m_object.insert(JournalField::kTimeLimitSeconds, outcome.timeLimitSeconds);
    } else if (outcome.killedBySignal) {
        m_object.insert(JournalField::kOutcome, kSignal);
        m_object.insert(JournalField::kSignal, outcome.exitCode);
    } else {
        m_object.insert(JournalField::kOutcome, kExit);
        m_object.insert(JournalField::kExitCode, outcome.exitCode);
    }
}

void Reader::operator()(QLatin1String key, QStringList &value)
{
    // A missing key or a value that is no array leaves the list empty, not with its former
    // content.
    value.clear();
    for (const QJsonValue &item : m_object.value(key).toArray())
        value << item.toString();
}

void Reader::outcome(CommandOutcome &outcome)
{
    (*this)(JournalField::kCommand, outcome.command);
    const QString kind = m_object.value(JournalField::kOutcome).toString();
    // A line without an outcome word counts as started, with no other flag set.
    outcome.started = kind != kNotStarted;
    outcome.detached = kind == kStartedInBackground;
    outcome.timedOut = kind == kTimeLimit;
    outcome.timeLimitSeconds = m_object.value(JournalField::kTimeLimitSeconds).toInt();
    outcome.killedBySignal = kind == kSignal;
    // The number's key depends on the flag just set: signal 9 reads back as 9 from the signal's
    // field. A missing number gives -1, so that it cannot pass for exit status 0.
    outcome.exitCode =
        m_object.value(outcome.killedBySignal ? JournalField::kSignal : JournalField::kExitCode).toInt(-1);
}

} // namespace JournalCodec

namespace JournalEvent {

namespace {

QString listed(const QStringList &names)
{
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

const QString kRefusal = QStringLiteral("refusal");
const QString kCommandFailed = QStringLiteral("command");
const QString kCondition = QStringLiteral("condition");

} // namespace

QString fieldsText(const QJsonObject &fields)
{
    return QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

QString Start::message() const
{
    return QStringLiteral("Start of update_check %1, from version %2")
        .arg(toolVersion, fromVersion.toVariant().toString());
}

QStringList Plan::dueSections() const
{
    QStringList due;
    for (const Section &planned : sections) {
        if (planned.due)
            due << planned.section;
    }
    return due;
}

QString Plan::message() const
{
    return QStringLiteral("Sections due: %1").arg(listed(dueSections()));
}

QString SectionEnded::message() const
{
    return QStringLiteral("%1: %2").arg(section,
                                        succeeded ? QStringLiteral("done") : QStringLiteral("failed"));
}

Log Log::of(const QString &shown, const QString &english)
{
    // The English text is kept only where it adds something: empty or equal to the shown text, it
    // is dropped, and message() then gives the text alone.
    return {shown, english.isEmpty() || english == shown ? std::nullopt : std::optional(english)};
}

QString Log::message() const
{
    return english ? QStringLiteral("%1 [English: %2]").arg(text, *english) : text;
}

QString SectionsSummary::message() const
{
    return QStringLiteral("Sections done: %1; failed: %2; left: %3")
        .arg(listed(done), listed(failed), listed(left));
}

QString RetryArmed::message() const
{
    QStringList armed = sections;
    if (legacyPreparation)
        armed << QStringLiteral("the legacy preparation");
    return QStringLiteral("Retry armed for the next start: %1").arg(listed(armed));
}

QString CommandStarted::message() const
{
    return QStringLiteral("Started: %1").arg(CommandRunner::commandLine(command));
}

QString CommandEnded::message() const
{
    // Both texts go into one arg() call, because a command line may itself hold "%2", which a
    // second, chained call would replace.
    return QStringLiteral("%1: %2").arg(outcome.commandLine(), outcome.status());
}

bool isSyncOfEarlierJournals(const QStringList &command)
{
    // Only the exact argument list matches; a sync with one more argument does not.
    return command == CommandRunner::shellCommand(QStringLiteral("sudo sync"));
}

QString failureKindName(Failure::Kind kind)
{
    switch (kind) {
    case Failure::Kind::Command:
        return kCommandFailed;
    case Failure::Kind::Refusal:
        return kRefusal;
    case Failure::Kind::Condition:
        break;
    }
    return kCondition;
}

Failure::Kind failureKindNamed(const QString &name, bool withCommand)
{
    if (name == kRefusal)
        return Failure::Kind::Refusal;
    // A line without a kind is judged by whether it carries a command; an unknown word falls
    // through to Condition.
    if (name == kCommandFailed || (name.isEmpty() && withCommand))
        return Failure::Kind::Command;
    return Failure::Kind::Condition;
}

QString handoverName(HandoverTo to)
{
    switch (to) {
    case HandoverTo::Reboot:
        return QStringLiteral("reboot");
    case HandoverTo::CameraApplication:
        return QStringLiteral("camera application");
    case HandoverTo::RestingDialog:
        return QStringLiteral("resting dialog");
    case HandoverTo::KernelNotInstalledDialog:
        break;
    }
    return QStringLiteral("dialog: the kernel is not installed");
}

HandoverTo handoverNamed(const QString &name)
{
    // Comparing with handoverName() keeps the spelling in one place. A new target must join this
    // list, or its name reads back as the kernel dialog.
    for (HandoverTo to : {HandoverTo::Reboot, HandoverTo::CameraApplication, HandoverTo::RestingDialog}) {
        if (name == handoverName(to))
            return to;
    }
    return HandoverTo::KernelNotInstalledDialog;
}

Stamp Stamp::of(const QJsonObject &line)
{
    // A line without a process number gets -1.
    return {line.value(JournalField::kEvent).toString(), line.value(JournalField::kTime).toString(),
            line.value(JournalField::kToolPid).toInteger(-1)};
}

} // namespace JournalEvent
