#include "statefilechecks.h"

#include "jobrunner.h"
#include "journal.h"
#include "statefile.h"
#include "updatepaths.h"

#include <QDebug>
#include <QFileInfo>

namespace {
constexpr qint64 kRecordMarginBytes = 64 * 1024;
} // namespace

StateFileChecks::StateFileChecks(JobRunner &runner, const UpdatePaths &paths)
    : m_runner(runner), m_paths(paths)
{
}

// Work that cannot be recorded would be done again at every start, reboots included. A result file that
// cannot be read says nothing about the update: taking it for a missing one would prepare the board as if
// it came from the oldest version, over its real configuration.
bool StateFileChecks::resultFileAllowsWork(const StateFile::Reading &reading)
{
    return canRecordProgress(m_paths.resultFile) && isUsable(m_paths.resultFile, reading) && roomForRecords();
}

bool StateFileChecks::isPresent(const StateFile::Reading &reading)
{
    return reading.kind == StateFile::Reading::Kind::Object ||
           reading.kind == StateFile::Reading::Kind::Damaged;
}

// A missing file is one the tool may create; a present one that cannot be read is kept as it is and named.
bool StateFileChecks::isUsable(const QString &path, const StateFile::Reading &reading)
{
    if (reading.kind == StateFile::Reading::Kind::Object && reading.ignoredNulBytes > 0)
        Journal::record(JournalEvent::NulBytesIgnored{path, reading.ignoredNulBytes});
    if (reading.kind != StateFile::Reading::Kind::Damaged &&
        reading.kind != StateFile::Reading::Kind::Unreadable)
        return true;
    Journal::record(JournalEvent::DamagedStateFile{path, reading.reason, std::nullopt});
    m_runner.explain(
        tr("The file %1 cannot be used (%2). It is left as it is and nothing is changed; the camera "
           "application starts.")
            .arg(path, reading.reason),
        "startCheckEnv");
    return false;
}

// The preparation copies another configuration over this one: bytes that could not be read are kept
// beside it first, for the engineer who services the board.
bool StateFileChecks::configKeptBeforeRewrite()
{
    const StateFile::Reading reading = StateFile::read(m_paths.configFile());
    if (reading.kind != StateFile::Reading::Kind::Damaged)
        return true;
    const QString copy = StateFile::keepDamagedCopy(m_paths.configFile());
    Journal::record(JournalEvent::DamagedStateFile{m_paths.configFile(), reading.reason, copy});
    if (copy.isEmpty()) {
        m_runner.explain(
            tr("The file %1 cannot be used (%2) and no copy of it could be kept; the preparation does not "
               "replace it.")
                .arg(m_paths.configFile(), reading.reason),
            "startCheckEnv");
        return false;
    }
    m_runner.explain(tr("The file %1 cannot be used (%2); its bytes are kept in %3.")
                         .arg(m_paths.configFile(), reading.reason, copy),
                     "startCheckEnv");
    return true;
}

// A record that cannot be written is work that is done again at the next start. Each state file is
// written through a temporary copy beside it, and the journal grows meanwhile: four times what the two files
// hold now, plus kRecordMarginBytes for their growth and the journal, is asked of every folder that holds
// one. A folder whose free space cannot be told is left to the writes, which fail cleanly.
bool StateFileChecks::roomForRecords()
{
    const QStringList files{m_paths.resultFile, m_paths.configFile()};
    qint64 needed = kRecordMarginBytes;
    for (const QString &file : files)
        needed += 4 * qMax<qint64>(0, QFileInfo(file).size());
    for (const QString &file : files) {
        const QString folder = QFileInfo(file).absolutePath();
        const qint64 free = StateFile::freeBytes(folder);
        if (free < 0 || free >= needed)
            continue;
        Journal::record(JournalEvent::NoRoomForRecords{folder, free, needed});
        m_runner.explain(
            tr("Not enough free space in %1 to record the update: %2 bytes free, %3 needed. Nothing is "
               "changed; the camera application starts.")
                .arg(folder)
                .arg(free)
                .arg(needed),
            "startCheckEnv");
        return false;
    }
    return true;
}

void StateFileChecks::removeTemporariesLeftByAPowerCut()
{
    for (const QString &stateFile : {m_paths.resultFile, m_paths.configFile()}) {
        for (const QString &removed : StateFile::removeStaleTemporaries(stateFile))
            Journal::record(JournalEvent::Removed{removed});
    }
}

bool StateFileChecks::canRecordProgress(const QString &path)
{
    if (StateFile::canWrite(path))
        return true;
    m_runner.say(tr("Cannot record progress: %1").arg(path));
    qDebug() << "startCheckEnv"
             << " Cannot record progress:" << path;
    return false;
}
