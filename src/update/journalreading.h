#pragma once

#include "statefile.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What `update_check --journal` reads: the journal's lines, grouped into the starts that wrote them, and the
// state files the next start will read. It reads nothing else and writes nothing.
namespace JournalReport {

struct Sources
{
    // The journal; its rotated older part, FILE.1, is read first where it is there.
    QString journal;
    // The state files the next start will read; where one is missing, the last record of it in the journal
    // stands in (a journal copied off a board without them).
    QString resultFile;
    QString configDir;
};

// The journal beside the result file, with the state files where the tool finds them on this board.
Sources boardSources(const QString &applicationDir);
// A journal given by its path, as copied off a board: the state files are looked for beside it.
Sources sourcesBeside(const QString &journalPath);

struct JournalLines
{
    QStringList files; // those there, older first
    QList<QJsonObject> events;
    // Lines that hold something but no event (a power cut's cut-off line or NUL bytes).
    int damagedLines = 0;
};
JournalLines readJournal(const Sources &sources);

// The events in the order written, grouped into starts: each start's events are those of its process
// (starts that run at the same time interleave); a new start of the same process id (after a reboot)
// begins at its own first event.
QList<QList<QJsonObject>> startsOf(const QList<QJsonObject> &events);

struct StateSource
{
    StateFile::Reading reading;
    QString source; // the path, or "the journal's last record of NAME"
};
// The state file at `path` as the tool reads it; where it is missing, the last content the journal
// recorded of it.
StateSource readState(const QString &path, const QList<QJsonObject> &events);

} // namespace JournalReport
