#include "systemjournal.h"

#include "commandrunner.h"
#include "journal.h"
#include "journalevents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/uio.h>
#include <systemd/sd-journal.h>

namespace SystemJournal {

namespace {

// A stuck journald makes its socket block; the events wait here meanwhile, and past this many the newest
// are given up: the file has them all.
constexpr std::size_t kMaxWaiting = 4096;
constexpr int kPriorityError = 3;
constexpr int kPriorityWarning = 4;
constexpr int kPriorityInfo = 6;

struct Queue
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QList<QByteArray>> waiting;
    bool sending = false;
    bool senderStarted = false;
};

// Never destroyed: the sender thread may still wait on it while the tool exits, and destroying a condition
// variable that a thread waits on blocks the exit.
Queue &queue()
{
    static Queue *const instance = new Queue;
    return *instance;
}

void sendEntry(const QList<QByteArray> &entry)
{
    std::vector<iovec> fields;
    fields.reserve(std::size_t(entry.size()));
    for (const QByteArray &field : entry)
        fields.push_back({const_cast<char *>(field.constData()), std::size_t(field.size())});
    // Without journald the entry is simply not kept.
    sd_journal_sendv(fields.data(), int(fields.size()));
}

void sendWhatWaits()
{
    Queue &q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    for (;;) {
        q.changed.wait(lock, [&q] { return !q.waiting.empty(); });
        const QList<QByteArray> entry = std::move(q.waiting.front());
        q.waiting.pop_front();
        q.sending = true;
        lock.unlock();
        sendEntry(entry);
        lock.lock();
        q.sending = false;
        q.changed.notify_all();
    }
}

QString commandLine(const QJsonValue &command)
{
    QStringList words;
    for (const QJsonValue &word : command.toArray())
        words << word.toString();
    return CommandRunner::commandLine(words);
}

QString names(const QJsonValue &list)
{
    QStringList all;
    for (const QJsonValue &name : list.toArray())
        all << name.toString();
    return all.isEmpty() ? QStringLiteral("none") : all.join(QStringLiteral(", "));
}

// The other fields, for the events that have no words of their own.
QString otherFields(QJsonObject event)
{
    for (const QLatin1String &known : {JournalField::kTime, JournalField::kEvent, JournalField::kToolPid})
        event.remove(known);
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

QString message(const QJsonObject &event)
{
    const QString name = event.value(JournalField::kEvent).toString();
    const QString section = event.value(JournalField::kSection).toString();
    if (name == JournalEvent::kLog || name == JournalEvent::kFailure)
        return event.value(JournalField::kText).toString();
    if (name == JournalEvent::kStarted)
        return QStringLiteral("Started: %1").arg(commandLine(event.value(JournalField::kCommand)));
    if (name == JournalEvent::kCommand)
        return QStringLiteral("%1: %2").arg(commandLine(event.value(JournalField::kCommand)),
                                            Journal::outcomeOf(event).status());
    if (name == JournalEvent::kStart)
        return QStringLiteral("Start of update_check %1, from version %2")
            .arg(event.value(JournalField::kToolVersion).toString(),
                 event.value(JournalField::kFromVersion).toVariant().toString());
    if (name == JournalEvent::kPlan) {
        QStringList due;
        for (const QJsonValue &planned : event.value(JournalField::kSections).toArray()) {
            if (planned.toObject().value(JournalField::kDue).toBool())
                due << planned.toObject().value(JournalField::kSection).toString();
        }
        return QStringLiteral("Sections due: %1")
            .arg(due.isEmpty() ? QStringLiteral("none") : due.join(QStringLiteral(", ")));
    }
    if (name == JournalEvent::kSectionStarted)
        return QStringLiteral("%1: started").arg(section);
    if (name == JournalEvent::kSectionEnded)
        return QStringLiteral("%1: %2").arg(section, event.value(JournalField::kSucceeded).toBool()
                                                         ? QStringLiteral("done")
                                                         : QStringLiteral("failed"));
    if (name == JournalEvent::kSectionsSummary)
        return QStringLiteral("Sections done: %1; failed: %2; left: %3")
            .arg(names(event.value(JournalField::kDone)), names(event.value(JournalField::kFailed)),
                 names(event.value(JournalField::kLeft)));
    if (name == JournalEvent::kHandover)
        return QStringLiteral("Hand-over: %1").arg(event.value(JournalField::kTo).toString());
    if (name == JournalEvent::kHandoverFailed)
        return QStringLiteral("Hand-over failed: %1 (%2)")
            .arg(event.value(JournalField::kTo).toString(), event.value(JournalField::kOutcome).toString());
    return QStringLiteral("%1 %2").arg(name, otherFields(event));
}

int priorityOf(const QJsonObject &event)
{
    const QString name = event.value(JournalField::kEvent).toString();
    if (name == JournalEvent::kFailure || name == JournalEvent::kHandoverFailed ||
        name == JournalEvent::kKernelNotInstalled || name == JournalEvent::kDamagedStateFile ||
        name == JournalEvent::kNoRoomForRecords || name == JournalEvent::kNoDisplay ||
        name == JournalEvent::kNotTheBoard)
        return kPriorityError;
    const bool failedCommand = name == JournalEvent::kCommand && event.contains(JournalField::kOutput);
    if (failedCommand || name == JournalEvent::kSyncsSkipped || name == JournalEvent::kRebootSkipped ||
        name == JournalEvent::kKernelInstallOverdue || name == JournalEvent::kWaitGivenUp)
        return kPriorityWarning;
    return kPriorityInfo;
}

QByteArray field(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + value.toUtf8();
}

} // namespace

QList<QByteArray> entryOf(const QJsonObject &event)
{
    QList<QByteArray> entry{
        field("MESSAGE", message(event)), field("PRIORITY", QString::number(priorityOf(event))),
        field("SYSLOG_IDENTIFIER", QStringLiteral("update_check")),
        field("UPDATE_CHECK_EVENT", event.value(JournalField::kEvent).toString()),
        field("UPDATE_CHECK_JSON", QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)))};
    if (event.contains(JournalField::kSection))
        entry << field("UPDATE_CHECK_SECTION", event.value(JournalField::kSection).toString());
    if (event.contains(JournalField::kCommand))
        entry << field("UPDATE_CHECK_COMMAND", commandLine(event.value(JournalField::kCommand)));
    if (event.contains(JournalField::kOutcome))
        entry << field("UPDATE_CHECK_OUTCOME", event.value(JournalField::kOutcome).toString());
    if (event.contains(JournalField::kExitCode))
        entry << field("UPDATE_CHECK_EXIT_STATUS",
                       QString::number(event.value(JournalField::kExitCode).toInt()));
    if (event.contains(JournalField::kSignal))
        entry << field("UPDATE_CHECK_SIGNAL", QString::number(event.value(JournalField::kSignal).toInt()));
    if (event.contains(JournalField::kLastOutputLine))
        entry << field("UPDATE_CHECK_LAST_OUTPUT_LINE",
                       event.value(JournalField::kLastOutputLine).toString());
    if (event.contains(JournalField::kTo))
        entry << field("UPDATE_CHECK_HANDOVER", event.value(JournalField::kTo).toString());
    return entry;
}

void send(const QJsonObject &event)
{
    QList<QByteArray> entry = entryOf(event);
    Queue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (!q.senderStarted) {
        q.senderStarted = true;
        // Detached: at the tool's exit it may still wait for the next event.
        std::thread(sendWhatWaits).detach();
    }
    if (q.waiting.size() >= kMaxWaiting)
        return;
    q.waiting.push_back(std::move(entry));
    q.changed.notify_all();
}

void drain(int limitMs)
{
    Queue &q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    q.changed.wait_for(lock, std::chrono::milliseconds(limitMs),
                       [&q] { return q.waiting.empty() && !q.sending; });
}

} // namespace SystemJournal
