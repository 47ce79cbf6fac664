#pragma once

#include "journalevents.h"
#include "systemjournal.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// A record of every start of the tool, for the engineer who services a board: one JSON object a line
// (JSON Lines) beside the result file, appended to and never rewritten (see open() for the one exception),
// so that a power cut costs at most the line being written. A journal that cannot be written never stops the
// work.
namespace Journal {

constexpr qint64 kRotateAtBytes = 1024 * 1024;

QString pathBeside(const QString &resultFilePath);

// Appends from now on to `path`, which must be a regular file or nothing: a symbolic link is not followed,
// a FIFO not waited for, and anything but a regular file there is not used (the work goes on unjournaled).
// A journal grown past kRotateAtBytes is first moved to `path` + ".1", replacing the older one; where
// that cannot be replaced (a folder in its place), the journal is emptied and starts with a
// "journalRestarted" event, so that it stays under the limit all the same. Either case is said once in
// the debug output and kept for problem().
void open(const QString &path);

// Why the journal opened last is not written, or was started afresh, as words to put after its path
// ("is a symbolic link, not followed: not used"); empty while all is well.
QString problem();

// An event of the journal's types (journalevents.h) as the file and the system's journal get it:
// {"event": its type's name, ...its fields}, with its MESSAGE_ID, words and priority.
template <typename Event> SystemJournal::Entry entryOf(const Event &event)
{
    QJsonObject line = JournalEvent::toJson(event);
    line.insert(JournalField::kEvent, Event::type.name);
    return {line, Event::type.messageId, JournalEvent::messageOf(event), JournalEvent::priorityOf(event)};
}

// Appends the entry, with "time" and "toolPid", and hands it to the system's journal. Does nothing before
// open().
void recordEntry(SystemJournal::Entry entry);
template <typename Event> void record(const Event &event)
{
    recordEntry(entryOf(event));
}

// Puts what was appended so far on the disk; called before syncs, state-file writes and reboots.
void flushToDisk();

struct Reading
{
    QList<QJsonObject> events;
    // Lines that hold something but no event: a line cut off or left as NUL bytes by a power cut, or
    // damaged later.
    int damagedLines = 0;
};

// The events of a journal, skipping NUL bytes and lines that do not parse (a line cut by a power cut).
Reading read(const QString &path);
QList<QJsonObject> readEvents(const QString &path);

} // namespace Journal
