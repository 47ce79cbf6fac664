#include "startqueue.h"

#include "jobrunner.h"
#include "journal.h"
#include "journalevents.h"
#include "kernelinstall.h"
#include "startlock.h"

#include <QTimer>

namespace {
// An earlier start's kernel install takes minutes on a slow card; one that holds the lock longer is stuck.
constexpr qint64 kLockWaitMs = 10 * 60 * 1000;
constexpr int kLockPollMs = 500;
} // namespace

StartQueue::StartQueue(JobRunner &runner, const QString &lockFolder)
    : m_runner(runner), m_lockFolder(lockFolder),
      m_startLock(std::make_unique<StartLock>(StartLock::pathIn(lockFolder)))
{
}

StartQueue::~StartQueue() = default;

void StartQueue::waitForTurn(QObject *context, std::function<void()> alone, std::function<void()> refused,
                             std::function<bool()> endIfAsked)
{
    m_context = context;
    m_alone = std::move(alone);
    m_refused = std::move(refused);
    m_endIfAsked = std::move(endIfAsked);
    m_lockWait.start();
    tryTurn();
}

// Two starts at once would both install and reboot, the second in the middle of the first's
// install. The state files are read only once the lock is held, so a start that waited sees what the
// earlier one recorded.
void StartQueue::tryTurn()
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
    m_alone();
}

// Without its lock a start cannot tell whether another one installs and reboots beside it: it changes
// nothing.
void StartQueue::refuseWithoutLock()
{
    const QString lock = m_startLock->path().isEmpty() ? tr("(no folder for it)") : m_startLock->path();
    Journal::record(JournalEvent::kLockUnavailable,
                    {{JournalField::kFile, lock}, {JournalField::kReason, m_startLock->problem()}});
    m_runner.explain(
        tr("The update cannot run: its lock %1 cannot be used (%2). Nothing is changed; the camera "
           "application starts.")
            .arg(lock, m_startLock->problem()),
        "startCheckEnv");
    m_refused();
}

// An install whose start has ended (a log-out, a kill) runs on under its own lock, which a root process
// holds through sudo; the start lock went with the start.
bool StartQueue::earlierInstallRunning()
{
    return KernelInstall::runLockHeld(KernelInstall::runLockPath(m_lockFolder));
}

void StartQueue::waitForEarlierStart()
{
    if (m_endIfAsked())
        return;
    if (!m_waitShown) {
        m_waitShown = true;
        Journal::record(JournalEvent::kWaiting, {{JournalField::kPid, QCoreApplication::applicationPid()},
                                                 {JournalField::kLock, m_startLock->path()},
                                                 {JournalField::kEarlierInstall, earlierInstallRunning()}});
        m_runner.say(tr("Waiting for an earlier update step to end..."));
    }
    if (!m_lockWait.hasExpired(kLockWaitMs)) {
        QTimer::singleShot(kLockPollMs, m_context, [this] { tryTurn(); });
        return;
    }
    Journal::record(JournalEvent::kWaitGivenUp, {{JournalField::kLock, m_startLock->path()}});
    m_runner.say(
        tr("An earlier update step is still running; this start changes nothing and the camera application "
           "starts."));
    m_refused();
}
