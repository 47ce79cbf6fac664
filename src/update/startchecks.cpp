// What a start checks and watches before and while it works: one start at a time, state files that can be
// read, room for the records, and a log-out.

#include "updaterun.h"

#include "journal.h"
#include "journalevents.h"
#include "kernelinstall.h"
#include "startlock.h"
#include "updatelog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QTimer>

namespace {
constexpr qint64 kRecordMarginBytes = 64 * 1024;
// An earlier start's kernel install takes minutes on a slow card; one that holds the lock longer is stuck.
constexpr qint64 kLockWaitMs = 10 * 60 * 1000;
constexpr int kLockPollMs = 500;
} // namespace

void UpdateRun::endOnSignal(int signalNumber)
{
    if (m_endSignal != 0)
        return;
    m_endSignal = signalNumber;
    Journal::record(JournalEvent::kEndAsked, {{JournalField::kSignal, signalNumber}});
    if (!m_working)
        endIfAsked();
}

// Called where the work can stop with its records whole: after a section, and instead of a hand-over.
bool UpdateRun::endIfAsked()
{
    if (m_endSignal == 0)
        return false;
    if (!m_working && m_ended)
        return true;
    m_ended = true;
    m_working = false;
    Journal::record(JournalEvent::kEnded, {{JournalField::kSignal, m_endSignal}});
    Journal::flushToDisk();
    QCoreApplication::exit(0);
    return true;
}

// Two starts at once would both install and reboot, the second in the middle of the first's
// install. The state files are read only once the lock is held, so a start that waited sees what the
// earlier one recorded.
void UpdateRun::startWhenAlone()
{
    const StartLock::Outcome outcome = m_startLock->tryTake();
    if (outcome == StartLock::Outcome::Busy || earlierInstallRunning()) {
        waitForEarlierStart();
        return;
    }
    if (outcome == StartLock::Outcome::Unavailable) {
        refuseWithoutLock();
        return;
    }
    checkAndStart();
}

// Without its lock a start cannot tell whether another one installs and reboots beside it: it changes
// nothing.
void UpdateRun::refuseWithoutLock()
{
    const QString lock = m_startLock->path().isEmpty() ? tr("(no folder for it)") : m_startLock->path();
    Journal::record(JournalEvent::kLockUnavailable,
                    {{JournalField::kFile, lock}, {JournalField::kReason, m_startLock->problem()}});
    explain(tr("The update cannot run: its lock %1 cannot be used (%2). Nothing is changed; the camera "
               "application starts.")
                .arg(lock, m_startLock->problem()),
            "startCheckEnv");
    handOverToCameraApplication(DiskSync::Skip);
}

// An install whose start has ended (a log-out, a kill) runs on under its own lock, which a root process
// holds through sudo; the start lock went with the start.
bool UpdateRun::earlierInstallRunning()
{
    return KernelInstall::runLockHeld(KernelInstall::runLockPath(m_lockFolder));
}

void UpdateRun::waitForEarlierStart()
{
    if (endIfAsked())
        return;
    if (!m_waitShown) {
        m_waitShown = true;
        Journal::record(JournalEvent::kWaiting, {{JournalField::kPid, QCoreApplication::applicationPid()},
                                                 {JournalField::kLock, m_startLock->path()},
                                                 {JournalField::kEarlierInstall, earlierInstallRunning()}});
        say(tr("Waiting for an earlier update step to end..."));
    }
    if (!m_lockWait.hasExpired(kLockWaitMs)) {
        QTimer::singleShot(kLockPollMs, this, [this] { startWhenAlone(); });
        return;
    }
    Journal::record(JournalEvent::kWaitGivenUp, {{JournalField::kLock, m_startLock->path()}});
    say(tr("An earlier update step is still running; this start changes nothing and the camera application "
           "starts."));
    handOverToCameraApplication(DiskSync::Skip);
}

bool UpdateRun::isPresent(const StateFile::Reading &reading)
{
    return reading.kind == StateFile::Reading::Kind::Object ||
           reading.kind == StateFile::Reading::Kind::Damaged;
}

// A missing file is one the tool may create; a present one that cannot be read is kept as it is and named.
bool UpdateRun::isUsable(const QString &path, const StateFile::Reading &reading)
{
    if (reading.kind == StateFile::Reading::Kind::Object && reading.ignoredNulBytes > 0)
        Journal::record(JournalEvent::kNulBytesIgnored,
                        {{JournalField::kFile, path}, {JournalField::kBytes, reading.ignoredNulBytes}});
    if (reading.kind != StateFile::Reading::Kind::Damaged &&
        reading.kind != StateFile::Reading::Kind::Unreadable)
        return true;
    Journal::record(JournalEvent::kDamagedStateFile,
                    {{JournalField::kFile, path}, {JournalField::kReason, reading.reason}});
    explain(tr("The file %1 cannot be used (%2). It is left as it is and nothing is changed; the camera "
               "application starts.")
                .arg(path, reading.reason),
            "startCheckEnv");
    return false;
}

// The preparation copies another configuration over this one: bytes that could not be read are kept
// beside it first, for the engineer who services the board.
bool UpdateRun::configKeptBeforeRewrite()
{
    const StateFile::Reading reading = StateFile::read(m_paths.configFile());
    if (reading.kind != StateFile::Reading::Kind::Damaged)
        return true;
    const QString copy = StateFile::keepDamagedCopy(m_paths.configFile());
    Journal::record(JournalEvent::kDamagedStateFile, {{JournalField::kFile, m_paths.configFile()},
                                                      {JournalField::kReason, reading.reason},
                                                      {JournalField::kKeptAs, copy}});
    if (copy.isEmpty()) {
        explain(
            tr("The file %1 cannot be used (%2) and no copy of it could be kept; the preparation does not "
               "replace it.")
                .arg(m_paths.configFile(), reading.reason),
            "startCheckEnv");
        return false;
    }
    explain(tr("The file %1 cannot be used (%2); its bytes are kept in %3.")
                .arg(m_paths.configFile(), reading.reason, copy),
            "startCheckEnv");
    return true;
}

// A record that cannot be written is work that is done again at the next start. Each state file is
// written through a temporary copy beside it, and the journal grows meanwhile: four times what the two files
// hold now, plus kRecordMarginBytes for their growth and the journal, is asked of every folder that holds
// one. A folder whose free space cannot be told is left to the writes, which fail cleanly.
bool UpdateRun::roomForRecords()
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
        Journal::record(JournalEvent::kNoRoomForRecords, {{JournalField::kFolder, folder},
                                                          {JournalField::kFreeBytes, free},
                                                          {JournalField::kNeededBytes, needed}});
        explain(tr("Not enough free space in %1 to record the update: %2 bytes free, %3 needed. Nothing is "
                   "changed; the camera application starts.")
                    .arg(folder)
                    .arg(free)
                    .arg(needed),
                "startCheckEnv");
        return false;
    }
    return true;
}
