#include "systemjournal.h"

#include "commandrunner.h"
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

// The mutex guards every other member. One condition variable serves both the sender, waiting for
// an entry, and drain, waiting for none.
struct Queue
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QList<QByteArray>> waiting;
    // True while an entry has left `waiting` but is not sent yet; without it drain would return
    // too early.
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

// The iovecs point into the entry's own bytes without copying them, so the entry must stay alive
// and unchanged until the call returns. The const_cast is there because iovec has no const form.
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
        // The wait releases the mutex while it sleeps and holds it again afterwards, so the front
        // entry can be taken at once.
        q.changed.wait(lock, [&q] { return !q.waiting.empty(); });
        const QList<QByteArray> entry = std::move(q.waiting.front());
        q.waiting.pop_front();
        q.sending = true;
        // Sending may block for long; with the mutex held, send would block along with it.
        lock.unlock();
        sendEntry(entry);
        lock.lock();
        q.sending = false;
        // For drain, which may be waiting for this entry to be done.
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

// journald splits a field at its first '=', so the value may hold more of them, and since the
// length is passed along, line breaks too.
QByteArray field(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + value.toUtf8();
}

} // namespace

// The fields a log shipper filters on, by the journal's own field names.
QList<QByteArray> fieldsOf(const Entry &given)
{
    const QJsonObject &event = given.event;
    QList<QByteArray> entry{
        field("MESSAGE", given.message),
        field("MESSAGE_ID", QString::fromLatin1(given.messageId)),
        field("PRIORITY", QString::number(given.priority)),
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

void send(const Entry &given)
{
    QList<QByteArray> entry = fieldsOf(given);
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

// Events queued during the wait are waited for as well. The caller is not told whether the queue
// emptied or the time ran out.
void drain(int limitMs)
{
    Queue &q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    q.changed.wait_for(lock, std::chrono::milliseconds(limitMs),
                       [&q] { return q.waiting.empty() && !q.sending; });
}

} // namespace SystemJournal
