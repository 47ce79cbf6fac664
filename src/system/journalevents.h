#pragma once

#include "commandrunner.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

// The journal's contract: one type per event with its fields, written and read through the same code by the
// tool that writes the journal, the system journal's mirror, `update_check --journal` and the preview. Each
// event is one JSON object a line with "time", "event" (the type's name) and "toolPid" beside its fields.
//
// The names and shapes are those of the journals that boards in the field hold: a type may gain a field,
// never change or drop one, and reads an event of an earlier journal that lacks the new field as that
// journal meant it. Each type has a 128-bit id, sent to journald as MESSAGE_ID, that never changes.
//
// A type lists its fields once, in fields(): the same list writes the event and reads it back.
//
//     struct SectionStarted
//     {
//         static constexpr JournalEventType type{...};
//         QString section;
//         template <typename Fields> void fields(Fields &field) { field(JournalField::kSection, section); }
//     };
//     Journal::record(JournalEvent::SectionStarted{QStringLiteral("Lib")});
//     if (const auto started = JournalEvent::fromJson<JournalEvent::SectionStarted>(line)) ...

namespace JournalField {

constexpr QLatin1String kTime("time");
constexpr QLatin1String kEvent("event");
// The process id of the start that wrote the event: starts that run at the same time interleave.
constexpr QLatin1String kToolPid("toolPid");
constexpr QLatin1String kPid("pid");

constexpr QLatin1String kArguments("arguments");
constexpr QLatin1String kToolVersion("toolVersion");
constexpr QLatin1String kAutoMode("autoMode");
constexpr QLatin1String kResultFile("resultFile");
constexpr QLatin1String kResultFileProblem("resultFileProblem");
constexpr QLatin1String kDownloaded("downloaded");
constexpr QLatin1String kFromVersion("fromVersion");

constexpr QLatin1String kText("text");
constexpr QLatin1String kCommand("command");
constexpr QLatin1String kTimeLimitSeconds("timeLimitSeconds");
constexpr QLatin1String kOutcome("outcome");
constexpr QLatin1String kExitCode("exitCode");
constexpr QLatin1String kSignal("signal");
constexpr QLatin1String kDurationMs("durationMs");
constexpr QLatin1String kOutput("output");
constexpr QLatin1String kSync("sync");
constexpr QLatin1String kAdded("added");

constexpr QLatin1String kReason("reason");
constexpr QLatin1String kFile("file");
constexpr QLatin1String kWritten("written");
constexpr QLatin1String kContent("content");
constexpr QLatin1String kTo("to");
constexpr QLatin1String kLock("lock");
constexpr QLatin1String kEarlierInstall("earlierInstall");
constexpr QLatin1String kBytes("bytes");
constexpr QLatin1String kKeptAs("keptAs");
constexpr QLatin1String kFolder("folder");
constexpr QLatin1String kFreeBytes("freeBytes");
constexpr QLatin1String kNeededBytes("neededBytes");
constexpr QLatin1String kLimitSeconds("limitSeconds");
constexpr QLatin1String kPackage("package");
constexpr QLatin1String kWaitedMs("waitedMs");
constexpr QLatin1String kDpkgLock("dpkgLock");
constexpr QLatin1String kAdminDir("adminDir");
constexpr QLatin1String kState("state");
constexpr QLatin1String kHalfDone("halfDone");

constexpr QLatin1String kConfigFile("configFile");
constexpr QLatin1String kSections("sections");
constexpr QLatin1String kSection("section");
constexpr QLatin1String kDue("due");
constexpr QLatin1String kFailedAttemptsBefore("failedAttemptsBefore");
constexpr QLatin1String kParts("parts");
constexpr QLatin1String kJobs("jobs");
constexpr QLatin1String kRestartsAfter("restartsAfter");
constexpr QLatin1String kSucceeded("succeeded");
constexpr QLatin1String kGivenUp("givenUp");
constexpr QLatin1String kKind("kind");
constexpr QLatin1String kWhat("what");
constexpr QLatin1String kStatus("status");
constexpr QLatin1String kLastOutputLine("lastOutputLine");
constexpr QLatin1String kDone("done");
constexpr QLatin1String kFailed("failed");
constexpr QLatin1String kLeft("left");
constexpr QLatin1String kFailedAttempt("failedAttempt");
constexpr QLatin1String kMaxFailedAttempts("maxFailedAttempts");
constexpr QLatin1String kRetry("retry");
constexpr QLatin1String kLegacyPreparation("legacyPreparation");
constexpr QLatin1String kUid("uid");
constexpr QLatin1String kEnglish("english");

} // namespace JournalField

// The name of an event type in the file, its MESSAGE_ID (32 lowercase hex digits, as journalctl shows it),
// and journald's priority of its entries (3 an error, 4 a warning, 6 for the rest).
struct JournalEventType
{
    QLatin1String name;
    const char *messageId;
    int priority;
};

// Reads and writes an event's fields: the one list of fields() serves both. A field whose value is
// missing, or of another type, reads as its default, as the readers of every earlier journal took it.
namespace JournalCodec {

class Writer
{
public:
    void operator()(QLatin1String key, const QString &value) { m_object.insert(key, value); }
    void operator()(QLatin1String key, bool value) { m_object.insert(key, value); }
    void operator()(QLatin1String key, int value) { m_object.insert(key, value); }
    void operator()(QLatin1String key, qint64 value) { m_object.insert(key, value); }
    void operator()(QLatin1String key, const QStringList &value)
    {
        m_object.insert(key, QJsonArray::fromStringList(value));
    }
    void operator()(QLatin1String key, const QJsonObject &value) { m_object.insert(key, value); }
    void operator()(QLatin1String key, const QJsonValue &value) { m_object.insert(key, value); }
    template <typename Value> void operator()(QLatin1String key, const std::optional<Value> &value)
    {
        if (value)
            (*this)(key, *value);
    }
    // A list of objects, each with fields() of its own.
    template <typename Item> void operator()(QLatin1String key, const QList<Item> &items)
    {
        QJsonArray array;
        for (Item item : items) {
            Writer nested;
            item.fields(nested);
            array.append(nested.object());
        }
        m_object.insert(key, array);
    }
    // Fields of a part of the event that stand beside the others rather than nested: written when the
    // part is there, read when `presentBy` is.
    template <typename Part> void flat(QLatin1String, const std::optional<Part> &part)
    {
        if (!part)
            return;
        Part copy = *part;
        copy.fields(*this);
    }
    // How a command ended: "command", "outcome" and one of "exitCode", "signal" or "timeLimitSeconds".
    void outcome(const CommandOutcome &outcome);

    const QJsonObject &object() const { return m_object; }

private:
    QJsonObject m_object;
};

class Reader
{
public:
    explicit Reader(const QJsonObject &object) : m_object(object) {}

    void operator()(QLatin1String key, QString &value) { value = m_object.value(key).toString(); }
    void operator()(QLatin1String key, bool &value) { value = m_object.value(key).toBool(); }
    void operator()(QLatin1String key, int &value) { value = m_object.value(key).toInt(); }
    void operator()(QLatin1String key, qint64 &value) { value = m_object.value(key).toInteger(); }
    void operator()(QLatin1String key, QStringList &value);
    void operator()(QLatin1String key, QJsonObject &value) { value = m_object.value(key).toObject(); }
    void operator()(QLatin1String key, QJsonValue &value) { value = m_object.value(key); }
    template <typename Value> void operator()(QLatin1String key, std::optional<Value> &value)
    {
        if (!m_object.contains(key))
            return;
        Value read{};
        (*this)(key, read);
        value = read;
    }
    template <typename Item> void operator()(QLatin1String key, QList<Item> &items)
    {
        for (const QJsonValue &value : m_object.value(key).toArray()) {
            Reader nested(value.toObject());
            Item item{};
            item.fields(nested);
            items.append(item);
        }
    }
    template <typename Part> void flat(QLatin1String presentBy, std::optional<Part> &part)
    {
        if (!m_object.contains(presentBy))
            return;
        Part read{};
        read.fields(*this);
        part = read;
    }
    void outcome(CommandOutcome &outcome);

    const QJsonObject &object() const { return m_object; }

private:
    QJsonObject m_object;
};

} // namespace JournalCodec

namespace JournalEvent {

// The other fields of an event, as one compact JSON text: the words of the events that have none of their
// own.
QString fieldsText(const QJsonObject &fields);

template <typename Type, typename = void> struct HasMessage : std::false_type
{
};
template <typename Type>
struct HasMessage<Type, std::void_t<decltype(std::declval<const Type &>().message())>> : std::true_type
{
};
template <typename Type, typename = void> struct HasPriority : std::false_type
{
};
template <typename Type>
struct HasPriority<Type, std::void_t<decltype(std::declval<const Type &>().priority())>> : std::true_type
{
};

template <typename Type> QJsonObject toJson(Type event)
{
    JournalCodec::Writer writer;
    event.fields(writer);
    return writer.object();
}

// Nothing when the line is an event of another type.
template <typename Type> std::optional<Type> fromJson(const QJsonObject &line)
{
    if (line.value(JournalField::kEvent).toString() != Type::type.name)
        return std::nullopt;
    Type read{};
    JournalCodec::Reader reader(line);
    read.fields(reader);
    return read;
}

// The entry's words in the system journal: a type's own, else its name and its fields.
template <typename Type> QString messageOf(const Type &event)
{
    if constexpr (HasMessage<Type>::value)
        return event.message();
    else
        return QStringLiteral("%1 %2").arg(Type::type.name, fieldsText(toJson(event)));
}

template <typename Type> int priorityOf(const Type &event)
{
    if constexpr (HasPriority<Type>::value)
        return event.priority();
    else
        return Type::type.priority;
}

constexpr int kError = 3;
constexpr int kWarning = 4;
constexpr int kInfo = 6;

// A start: its first events, before the lock is held, and the reading of the state files.

// The journal had grown past its limit and could not be moved aside: it was emptied.
struct JournalRestarted
{
    static constexpr JournalEventType type{QLatin1String("journalRestarted"),
                                           "5c4df32a43104fef9aa6e9bf72f8155a", kInfo};
    QString reason;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kReason, reason); }
};

// The lock folder, or a file in it, cannot be used: the start changes nothing.
struct LockUnavailable
{
    static constexpr JournalEventType type{QLatin1String("lockUnavailable"),
                                           "7d7ea6e25a9c46ab85eedaaa414190fa", kInfo};
    QString file;
    QString reason;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kFile, file);
        field(JournalField::kReason, reason);
    }
};

// Another start holds the start lock, or an install of an earlier start runs on: this one waits.
struct Waiting
{
    static constexpr JournalEventType type{QLatin1String("waiting"), "570c77939eaf41aebcd2d15e14a2a411",
                                           kInfo};
    qint64 pid = 0;
    QString lock;
    bool earlierInstall = false;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kPid, pid);
        field(JournalField::kLock, lock);
        field(JournalField::kEarlierInstall, earlierInstall);
    }
};

struct WaitGivenUp
{
    static constexpr JournalEventType type{QLatin1String("waitGivenUp"), "a19e24b718f34f1aa050ceeb42e7d6c2",
                                           kWarning};
    QString lock;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kLock, lock); }
};

struct Start
{
    static constexpr JournalEventType type{QLatin1String("start"), "078e61c678fc4e57b48665b24c56a9fc", kInfo};
    QStringList arguments;
    QString toolVersion;
    bool autoMode = false;
    qint64 pid = 0;
    QJsonValue resultFile; // the object as read, null when missing or unreadable
    QString resultFileProblem;
    bool downloaded = true;
    QJsonValue fromVersion; // as the updater wrote it, null when it wrote none
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kArguments, arguments);
        field(JournalField::kToolVersion, toolVersion);
        field(JournalField::kAutoMode, autoMode);
        field(JournalField::kPid, pid);
        field(JournalField::kResultFile, resultFile);
        field(JournalField::kResultFileProblem, resultFileProblem);
        field(JournalField::kDownloaded, downloaded);
        field(JournalField::kFromVersion, fromVersion);
    }
    QString message() const;
};

// A state file's temporary that a power cut left, removed at start-up.
struct Removed
{
    static constexpr JournalEventType type{QLatin1String("removed"), "9cd6abf9848a47ce8ac5dcc3dcfa2f6e",
                                           kInfo};
    QString file;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kFile, file); }
};

struct NulBytesIgnored
{
    static constexpr JournalEventType type{QLatin1String("nulBytesIgnored"),
                                           "ac23aac838f643089049ee0114e71008", kInfo};
    QString file;
    qint64 bytes = 0;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kFile, file);
        field(JournalField::kBytes, bytes);
    }
};

struct DamagedStateFile
{
    static constexpr JournalEventType type{QLatin1String("damagedStateFile"),
                                           "1ca35c80273e482495dd920b1e30a7a0", kError};
    QString file;
    QString reason;
    // The configuration's bytes kept before the legacy preparation rewrites it; empty when no copy was made.
    std::optional<QString> keptAs;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kFile, file);
        field(JournalField::kReason, reason);
        field(JournalField::kKeptAs, keptAs);
    }
};

struct NoRoomForRecords
{
    static constexpr JournalEventType type{QLatin1String("noRoomForRecords"),
                                           "39ade8a5787c4fa1853c6cb1826bdec7", kError};
    QString folder;
    qint64 freeBytes = 0;
    qint64 neededBytes = 0;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kFolder, folder);
        field(JournalField::kFreeBytes, freeBytes);
        field(JournalField::kNeededBytes, neededBytes);
    }
};

// The tool ended at once without a display.
struct NoDisplay
{
    static constexpr JournalEventType type{QLatin1String("noDisplay"), "137426b82e7949f99af39810d1546849",
                                           kError};
    QString reason;
    QStringList arguments;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kReason, reason);
        field(JournalField::kArguments, arguments);
    }
};

// The machine is not the board: the start ran nothing (see MachineGuard).
struct NotTheBoard
{
    static constexpr JournalEventType type{QLatin1String("notTheBoard"), "9f78316276fe4d79a1d2b55639613c0a",
                                           kError};
    QString reason;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kReason, reason); }
};

// The work: the preparation of a board from an old version, the plan of the sections, each section's start
// and end, what failed, and the sections' summary before the start hands over.

struct PreparationEnded
{
    static constexpr JournalEventType type{QLatin1String("preparationEnded"),
                                           "caee93232c1048fd88062b1dc94ccb63", kInfo};
    bool succeeded = false;
    // After a failure: which one it was of how many the tool makes, and whether it gave the preparation up.
    std::optional<int> failedAttempt;
    std::optional<int> maxFailedAttempts;
    std::optional<bool> givenUp;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kSucceeded, succeeded);
        field(JournalField::kFailedAttempt, failedAttempt);
        field(JournalField::kMaxFailedAttempts, maxFailedAttempts);
        field(JournalField::kGivenUp, givenUp);
    }
};

// The sections of the update as the start reads them, and the parts of its plan: the jobs of each, and
// whether the board restarts after it (journals of earlier versions have no parts).
struct Plan
{
    static constexpr JournalEventType type{QLatin1String("plan"), "03be2a4573954617a3d5228abdd89648", kInfo};
    struct Section
    {
        QString section;
        bool due = false;
        std::optional<QString> reason; // why not, when not due
        template <typename Fields> void fields(Fields &field)
        {
            field(JournalField::kSection, section);
            field(JournalField::kDue, due);
            field(JournalField::kReason, reason);
        }
    };
    struct Part
    {
        QStringList jobs;
        bool restartsAfter = false;
        template <typename Fields> void fields(Fields &field)
        {
            field(JournalField::kJobs, jobs);
            field(JournalField::kRestartsAfter, restartsAfter);
        }
    };
    QString configFile;
    QList<Section> sections;
    int failedAttemptsBefore = 0;
    std::optional<QList<Part>> parts;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kConfigFile, configFile);
        field(JournalField::kSections, sections);
        field(JournalField::kFailedAttemptsBefore, failedAttemptsBefore);
        field(JournalField::kParts, parts);
    }
    QStringList dueSections() const;
    QString message() const;
};

struct SectionStarted
{
    static constexpr JournalEventType type{QLatin1String("sectionStarted"),
                                           "1c58ffdc8eb14d0cb4861d5c8357a9f5", kInfo};
    QString section;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kSection, section); }
    QString message() const { return QStringLiteral("%1: started").arg(section); }
};

// A section ended by a log-out is neither done nor failed: it has no sectionEnded.
struct SectionEnded
{
    static constexpr JournalEventType type{QLatin1String("sectionEnded"), "666e25ba4bf8437d90aad90ebba568b8",
                                           kInfo};
    QString section;
    bool succeeded = false;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kSection, section);
        field(JournalField::kSucceeded, succeeded);
    }
    QString message() const;
};

// Something the work needed did not happen. "text" is the line the log view and "FailedItems" keep;
// "section" is there when a section's work failed. A failed command (kind "command") has the command and
// how it ended, what it does in words (in English whatever the board's language), its status ("exit 100")
// and the last line of its output. Journals of earlier versions have no kind: one with a command is a
// command's.
struct Failure
{
    static constexpr JournalEventType type{QLatin1String("failure"), "c641dfdc18834eb3819924f4d57bebcc",
                                           kError};
    enum class Kind
    {
        Command,   // a command did not succeed
        Refusal,   // a file or folder of the payload was not handed to a command
        Condition, // what the work needs was not there: a folder, room, a free dpkg, a package
    };
    struct Command
    {
        CommandOutcome outcome;
        QString what;
        QString status;
        QString lastOutputLine;
        template <typename Fields> void fields(Fields &field)
        {
            field.outcome(outcome);
            field(JournalField::kWhat, what);
            field(JournalField::kStatus, status);
            field(JournalField::kLastOutputLine, lastOutputLine);
        }
    };
    QString text;
    std::optional<QString> section;
    Kind kind = Kind::Condition;
    std::optional<Command> command;
    template <typename Fields> void fields(Fields &field);
    QString message() const { return text; }
};

struct SectionsSummary
{
    static constexpr JournalEventType type{QLatin1String("sectionsSummary"),
                                           "67bb0024f280425e95d92ca0a89bea9e", kInfo};
    // The sections of the plan this start did, failed, and left for a later start without trying them.
    QStringList done;
    QStringList failed;
    QStringList left;
    // With failures: whether a later start tries again and, where they count against the retry bound,
    // this start's failed attempt of how many.
    std::optional<bool> retry;
    std::optional<int> failedAttempt;
    std::optional<int> maxFailedAttempts;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kDone, done);
        field(JournalField::kFailed, failed);
        field(JournalField::kLeft, left);
        field(JournalField::kRetry, retry);
        field(JournalField::kFailedAttempt, failedAttempt);
        field(JournalField::kMaxFailedAttempts, maxFailedAttempts);
    }
    QString message() const;
};

// What the dialog showed, and the commands.

// A line the log view showed (not the kernel's line, redrawn while it installs), as it showed it: in the
// window's language and its words, and beside it the engineer's English line where that reads otherwise.
struct Log
{
    static constexpr JournalEventType type{QLatin1String("log"), "38dee182940944408e42d58f96eb1637", kInfo};
    QString text;
    std::optional<QString> english;
    // The English only where it differs from what the window showed.
    static Log of(const QString &shown, const QString &english);
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kText, text);
        field(JournalField::kEnglish, english);
    }
    QString message() const;
};

// The step line under the log view was too long for the window: the whole of it.
struct StepLineShortened
{
    static constexpr JournalEventType type{QLatin1String("stepLineShortened"),
                                           "72ebb412963441b094bc7445485c3bf1", kInfo};
    QString text;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kText, text); }
};

// The command's tags (CommandTags): "sync", "section" and "added".
template <typename Fields> void tagFields(Fields &field, CommandTags &tags)
{
    field(JournalField::kSync, tags.isSync);
    field(JournalField::kSection, tags.section);
    field(JournalField::kAdded, tags.added);
}

// A command has started: one that hangs shows as started and never ended.
struct CommandStarted
{
    static constexpr JournalEventType type{QLatin1String("started"), "5ede1c1d0ca241dcb03486a69fcacfb2",
                                           kInfo};
    QStringList command;
    qint64 pid = 0;
    std::optional<int> timeLimitSeconds; // none for a command without one
    CommandTags tags;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kCommand, command);
        field(JournalField::kPid, pid);
        field(JournalField::kTimeLimitSeconds, timeLimitSeconds);
        tagFields(field, tags);
    }
    QString message() const;
};

// A command has ended, or did not start: the arguments exactly (a fixed line as ["/bin/sh", "-c", LINE]),
// how it ended, how long it took, and the end of what a failed command printed.
struct CommandEnded
{
    static constexpr JournalEventType type{QLatin1String("command"), "dc444001595c4165bddc35e3d30e6bcc",
                                           kInfo};
    CommandOutcome outcome;
    CommandTags tags;
    template <typename Fields> void fields(Fields &field);
    QString message() const;
    int priority() const { return outcome.succeeded() ? kInfo : kWarning; }
};

struct SyncsSkipped
{
    static constexpr JournalEventType type{QLatin1String("syncsSkipped"), "d4a655acd8474064a474dddfd996e914",
                                           kWarning};
    QString reason;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kReason, reason); }
};

// A state file written, or not: its content as meant.
struct Record
{
    static constexpr JournalEventType type{QLatin1String("record"), "749fea056145423c89ee830df81f75b2",
                                           kInfo};
    QString file;
    bool written = false;
    QJsonObject content;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kFile, file);
        field(JournalField::kWritten, written);
        field(JournalField::kContent, content);
    }
};

// The package locks and the kernel's install.

struct WaitingForPackageLock
{
    static constexpr JournalEventType type{QLatin1String("waitingForPackageLock"),
                                           "c3aaf8fd3c73499d85003ca7cd023f86", kInfo};
    qint64 pid = 0;
    bool earlierInstall = false;
    bool dpkgLock = false;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kPid, pid);
        field(JournalField::kEarlierInstall, earlierInstall);
        field(JournalField::kDpkgLock, dpkgLock);
    }
};

struct PackageLocksFree
{
    static constexpr JournalEventType type{QLatin1String("packageLocksFree"),
                                           "27d11c1b5be24609a37e4811f18aff44", kInfo};
    qint64 waitedMs = 0;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kWaitedMs, waitedMs); }
};

struct PackageLockWaitGivenUp
{
    static constexpr JournalEventType type{QLatin1String("packageLockWaitGivenUp"),
                                           "7d43221b225f4153981b84065817eac4", kInfo};
    qint64 waitedMs = 0;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kWaitedMs, waitedMs); }
};

// dpkg's records were found half-done: they are completed first.
struct DpkgInterrupted
{
    static constexpr JournalEventType type{QLatin1String("dpkgInterrupted"),
                                           "22224418e11a49a9bf81418388940f65", kInfo};
    QString adminDir;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kAdminDir, adminDir); }
};

struct KernelInstallOverdue
{
    static constexpr JournalEventType type{QLatin1String("kernelInstallOverdue"),
                                           "86f5e3f1dc8d4af2bda0983e8639109c", kWarning};
    int limitSeconds = 0;
    QString text;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kLimitSeconds, limitSeconds);
        field(JournalField::kText, text);
    }
};

// The end of what dpkg printed during the kernel's install, read from its output file.
struct KernelInstallOutput
{
    static constexpr JournalEventType type{QLatin1String("kernelInstallOutput"),
                                           "91e3ce30755f47e7999b612c28f1f8af", kInfo};
    QString file;
    QString text;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kFile, file);
        field(JournalField::kText, text);
    }
};

// The kernel package's state as dpkg-query abbreviates it ("iF").
struct KernelPackageState
{
    static constexpr JournalEventType type{QLatin1String("kernelPackageState"),
                                           "c145fcb733e846f4be51f52ac3ab3cc5", kInfo};
    QString package;
    QString state;
    bool halfDone = false;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kPackage, package);
        field(JournalField::kState, state);
        field(JournalField::kHalfDone, halfDone);
    }
};

struct KernelNotInstalled
{
    static constexpr JournalEventType type{QLatin1String("kernelNotInstalled"),
                                           "53ce08984d184035ace3acead0456af5", kError};
    QString package;
    QString state;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kPackage, package);
        field(JournalField::kState, state);
    }
};

// A service engineer re-armed work for the next start with `update_check --retry`: the sections, and the
// legacy preparation where it was given up, with the user that asked.
struct RetryArmed
{
    static constexpr JournalEventType type{QLatin1String("retryArmed"), "3cc20625a9e74007a8fbd02ffdf6071f",
                                           kInfo};
    QStringList sections;
    bool legacyPreparation = false;
    qint64 uid = -1;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kSections, sections);
        field(JournalField::kLegacyPreparation, legacyPreparation);
        field(JournalField::kUid, uid);
    }
    QString message() const;
};

// How a start ends.

struct RebootSkipped
{
    static constexpr JournalEventType type{QLatin1String("rebootSkipped"), "3d03eac945f34919bf9e0a1ed0408b58",
                                           kWarning};
    QString reason;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kReason, reason); }
};

// A reboot waits for dpkg or an install; the result file records that it is owed.
struct RebootHeldBack
{
    static constexpr JournalEventType type{QLatin1String("rebootHeldBack"),
                                           "d74f2df58a094ac9a4268817284227aa", kInfo};
    bool dpkgLock = false;
    bool earlierInstall = false;
    template <typename Fields> void fields(Fields &field)
    {
        field(JournalField::kDpkgLock, dpkgLock);
        field(JournalField::kEarlierInstall, earlierInstall);
    }
};

// What a start hands over to.
enum class HandoverTo
{
    Reboot,
    CameraApplication,
    RestingDialog,
    KernelNotInstalledDialog,
};
// "reboot", "camera application", "resting dialog", "dialog: the kernel is not installed".
QString handoverName(HandoverTo to);
// A name no start wrote is a dialog that stayed, as the kernel's is.
HandoverTo handoverNamed(const QString &name);

struct Handover
{
    static constexpr JournalEventType type{QLatin1String("handover"), "3ed67dfe9e3f48d8abc7522c5a13c931",
                                           kInfo};
    HandoverTo to = HandoverTo::Reboot;
    template <typename Fields> void fields(Fields &field);
    QString message() const { return QStringLiteral("Hand-over: %1").arg(handoverName(to)); }
};

// The camera application did not start, or the reboot was refused; "outcome" is the command's status.
struct HandoverFailed
{
    static constexpr JournalEventType type{QLatin1String("handoverFailed"),
                                           "2e14fb421f5c482a8f003527a2e3a8c9", kError};
    HandoverTo to = HandoverTo::Reboot;
    QString status;
    template <typename Fields> void fields(Fields &field);
    QString message() const
    {
        return QStringLiteral("Hand-over failed: %1 (%2)").arg(handoverName(to), status);
    }
};

// A log-out (or Ctrl-C) asked the start to end; it ended with its records written.
struct EndAsked
{
    static constexpr JournalEventType type{QLatin1String("endAsked"), "e375ecb74cb3480ca40ee134f608f6e4",
                                           kInfo};
    int signal = 0;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kSignal, signal); }
};

struct Ended
{
    static constexpr JournalEventType type{QLatin1String("ended"), "d6040976575b4eafbfeda1bf185b8452", kInfo};
    int signal = 0;
    template <typename Fields> void fields(Fields &field) { field(JournalField::kSignal, signal); }
};

// Every event type, for what must hold of all of them: one name and one id each.
using AllTypes =
    std::tuple<JournalRestarted, LockUnavailable, Waiting, WaitGivenUp, Start, Removed, NulBytesIgnored,
               DamagedStateFile, NoRoomForRecords, NoDisplay, NotTheBoard, PreparationEnded, Plan,
               SectionStarted, SectionEnded, Failure, SectionsSummary, Log, StepLineShortened, CommandStarted,
               CommandEnded, SyncsSkipped, Record, WaitingForPackageLock, PackageLocksFree,
               PackageLockWaitGivenUp, DpkgInterrupted, KernelInstallOverdue, KernelInstallOutput,
               KernelPackageState, KernelNotInstalled, RebootSkipped, RebootHeldBack, Handover,
               HandoverFailed, EndAsked, Ended, RetryArmed>;

// What every line of the journal holds beside its event's own fields.
struct Stamp
{
    QString event;
    QString time;
    qint64 toolPid = -1;
    static Stamp of(const QJsonObject &line);
};

// The kinds' names in the file: "command", "refusal", "condition".
QString failureKindName(Failure::Kind kind);
// An earlier journal's failure has no kind: one with a command is a command's.
Failure::Kind failureKindNamed(const QString &name, bool withCommand);

template <typename Fields> void Failure::fields(Fields &field)
{
    field(JournalField::kText, text);
    field(JournalField::kSection, section);
    field.flat(JournalField::kCommand, command);
    QString name = failureKindName(kind);
    field(JournalField::kKind, name);
    kind = failureKindNamed(name, command.has_value());
}

// Journals of earlier versions do not say which command is a sync: theirs were all the one fixed line.
bool isSyncOfEarlierJournals(const QStringList &command);

template <typename Fields> void CommandEnded::fields(Fields &field)
{
    field.outcome(outcome);
    field(JournalField::kDurationMs, outcome.durationMs);
    std::optional<QString> output;
    if (!outcome.succeeded())
        output = QString::fromUtf8(outcome.outputTail);
    field(JournalField::kOutput, output);
    if (output)
        outcome.outputTail = output->toUtf8();
    tagFields(field, tags);
    if constexpr (std::is_same_v<Fields, JournalCodec::Reader>) {
        if (!field.object().contains(JournalField::kSync))
            tags.isSync = isSyncOfEarlierJournals(outcome.command);
    }
}

template <typename Fields> void Handover::fields(Fields &field)
{
    QString name = handoverName(to);
    field(JournalField::kTo, name);
    to = handoverNamed(name);
}

template <typename Fields> void HandoverFailed::fields(Fields &field)
{
    QString name = handoverName(to);
    field(JournalField::kTo, name);
    to = handoverNamed(name);
    field(JournalField::kOutcome, status);
}

} // namespace JournalEvent
