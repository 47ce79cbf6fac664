/*
 * Reads the journal from disk, splits its events into the starts that wrote them, and finds the
 * state files the next start depends on. A Sources says where to look; readJournal joins the
 * rotated part and the current one into one list, and startsOf groups that list by process.
 * readState takes the same list, because it stands in for a state file that is missing, so the
 * journal has to be read first.
 */
#include "journalreading.h"

#include "journal.h"
#include "resultfile.h"
#include "updatepaths.h"

#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <optional>

namespace JournalReport {

namespace {

using namespace JournalEvent;

// A start begins anew at these, even in a process id that an earlier start had (a reboot).
bool beginsAStart(const QString &event)
{
    // Start is left out because it may follow one of these in the same run: Waiting and then Start
    // from one process is one start. startsOf judges Start by itself.
    return event == JournalRestarted::type.name || event == Waiting::type.name ||
           event == NoDisplay::type.name || event == NotTheBoard::type.name ||
           event == LockUnavailable::type.name || event == RetryArmed::type.name;
}

std::optional<QJsonObject> lastRecordOf(const QList<QJsonObject> &events, const QString &fileName)
{
    // The newest record wins, and one that was not written is passed over. File names are compared
    // without their folders, so records made on the board still match a journal copied elsewhere.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        const std::optional<Record> record = fromJson<Record>(*it);
        if (record && record->written && QFileInfo(record->file).fileName() == fileName)
            return record->content;
    }
    return std::nullopt;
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

JournalLines readJournal(const Sources &sources)
{
    JournalLines lines;
    // The older part goes first, since startsOf and the searches from the back rely on the order
    // of writing.
    for (const QString &path : {sources.journal + QStringLiteral(".1"), sources.journal}) {
        if (!QFileInfo(path).isFile())
            continue;
        const Journal::Reading reading = Journal::read(path);
        lines.events += reading.events;
        lines.damagedLines += reading.damagedLines;
        lines.files << path;
    }
    return lines;
}

QList<QList<QJsonObject>> startsOf(const QList<QJsonObject> &events)
{
    QList<QList<QJsonObject>> starts;
    QMap<qint64, int> latestOf; // process id -> index in starts
    for (const QJsonObject &event : events) {
        const Stamp stamp = Stamp::of(event);
        const auto latest = latestOf.constFind(stamp.toolPid);
        // A process id not met before opens a group whatever its event, so a journal whose oldest
        // lines are gone still groups.
        bool fresh = latest == latestOf.cend() || beginsAStart(stamp.event);
        // Waiting, Start, Start from one process id gives two groups: the first Start joins
        // Waiting, the second finds a Start already there.
        if (!fresh && stamp.event == Start::type.name) {
            const QList<QJsonObject> &sofar = starts.at(*latest);
            fresh = std::any_of(sofar.cbegin(), sofar.cend(), [](const QJsonObject &earlier) {
                return Stamp::of(earlier).event == Start::type.name;
            });
        }
        if (fresh) {
            latestOf.insert(stamp.toolPid, int(starts.size()));
            starts.append(QList<QJsonObject>());
        }
        starts[latestOf.value(stamp.toolPid)].append(event);
    }
    return starts;
}

StateSource readState(const QString &path, const QList<QJsonObject> &events)
{
    StateSource state{StateFile::read(path), path};
    // A damaged or unreadable file is returned as it is; the journal replaces a missing one only.
    if (state.reading.kind != StateFile::Reading::Kind::Missing)
        return state;
    if (const std::optional<QJsonObject> recorded = lastRecordOf(events, QFileInfo(path).fileName())) {
        state.reading.kind = StateFile::Reading::Kind::Object;
        state.reading.object = *recorded;
        state.source = QStringLiteral("the journal's last record of %1").arg(QFileInfo(path).fileName());
    }
    return state;
}

} // namespace JournalReport
