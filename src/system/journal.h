#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

struct CommandOutcome;

// A record of every start of the tool, for the engineer who services a board: one JSON object a line
// (JSON Lines) beside the result file, appended and never rewritten, so that a power cut costs at most the
// line being written. A journal that cannot be written never stops the work.
namespace Journal {

constexpr qint64 kRotateAtBytes = 1024 * 1024;

QString pathBeside(const QString &resultFilePath);

// Appends from now on to `path`. A journal grown past kRotateAtBytes is first moved to `path` + ".1",
// replacing the older one.
void open(const QString &path);

// Appends one event: {"time": ..., "event": event, ...fields}. Does nothing before open().
void record(const QString &event, QJsonObject fields = {});
void recordCommand(const CommandOutcome &outcome);

// Puts what was appended so far on the disk; called before syncs, state-file writes and reboots.
void flushToDisk();

// The events of a journal, skipping NUL bytes and lines that do not parse (a line cut by a power cut).
QList<QJsonObject> readEvents(const QString &path);

} // namespace Journal
