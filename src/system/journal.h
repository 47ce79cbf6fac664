#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct CommandOutcome;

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

// Appends one event: {"time": ..., "event": event, ...fields}. Does nothing before open().
void record(const QString &event, QJsonObject fields = {});
// {"event": "started", "command": [...], "pid": processId, "timeLimitSeconds": ...}, when a command has
// started: a command that hangs shows in the journal as one started and never ended. The limit is left out
// for a command without one.
void recordCommandStarted(const QStringList &command, qint64 processId, int timeLimitSeconds = 0);
void recordCommand(const CommandOutcome &outcome);
// The command and how it ended, as a command event holds them: kCommand, kOutcome and its kExitCode,
// kSignal or kTimeLimitSeconds.
QJsonObject outcomeFields(const CommandOutcome &outcome);
// The outcome a command event tells, with its output's end where it has one.
CommandOutcome outcomeOf(const QJsonObject &event);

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
