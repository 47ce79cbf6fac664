#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What happened on a board, read from the tool's journal for a service engineer: each start with its
// sections' outcomes and how it ended, then what the next start will do, from the state files through the
// tool's own plan. It runs no command and writes nothing.
namespace JournalReport {

// Goes up whenever a field of the JSON form changes meaning or goes; new fields may appear without it.
constexpr int kSchemaVersion = 1;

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

struct Options
{
    int lastStarts = 0; // all when 0
    bool verbose = false;
};

// The summary as JSON (the same data the text gives); "error" is set when no journal could be read. The
// next start's plan is there too: its parts with their jobs, and each job's steps as command lines.
QJsonObject summarize(const Sources &sources, const Options &options);
// With `options.verbose`, each start's commands and each step of the next start's plan.
QString text(const QJsonObject &summary, const Options &options);

// The events of a journal in the order written, grouped into starts: each start's events are those of its
// process (starts that run at the same time interleave); a new start of the same process id (after a
// reboot) begins at its own first event.
QList<QList<QJsonObject>> startsOf(const QList<QJsonObject> &events);

} // namespace JournalReport
