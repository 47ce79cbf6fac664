#include "startqueue.h"

#include "jobrunner.h"
#include "journal.h"
#include "kernelinstall.h"
#include "startlock.h"

#include <QTimer>

namespace {
// An earlier start's kernel install takes minutes on a slow card; one that holds the lock longer is stuck.
constexpr qint64 kLockWaitMs = 10 * 60 * 1000;
constexpr int kLockPollMs = 500;
} // namespace

StartQueue::StartQueue(JobRunner &runner, KernelInstall::LockFolder lockFolder)
    : m_runner(runner), m_lockFolder(std::move(lockFolder)),
      m_startLock(std::make_unique<StartLock>(StartLock::pathIn(m_lockFolder.path)))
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
// earlier one recorded. The run lock and the install's output are looked at here too, before anything is
// read: one that the kernel step could not use would fail the step at every start, until the update gave
// the kernel up.
void StartQueue::tryTurn()
{
    if (!m_lockFolder.check.passed()) {
        refuseWithoutLock(m_lockFolder.check);
        return;
    }
    const StartLock::Outcome outcome = m_startLock->tryTake();
    if (outcome == StartLock::Outcome::Unavailable) {
        refuseWithoutLock(m_startLock->check());
        return;
    }
    const LockCheck installFiles = KernelInstall::installFilesCheck(m_lockFolder.path);
    if (!installFiles.passed()) {
        refuseWithoutLock(installFiles);
        return;
    }
    if (outcome == StartLock::Outcome::Busy || earlierInstallRunning()) {
        waitForEarlierStart();
        return;
    }
    m_alone();
}

// Without its locks a start cannot tell whether another one installs and reboots beside it: it changes
// nothing, counts no attempt, and the update stays due for a start that has them.
void StartQueue::refuseWithoutLock(const LockCheck &check)
{
    Journal::record(JournalEvent::LockUnavailable{check.path(), check.untranslatedReason()});
    m_runner.explain(tr("The update cannot run: %1. Nothing is changed; the camera application starts.")
                         .arg(check.reason()),
                     "startCheckEnv");
    m_refused();
}

// An install whose start has ended (a log-out, a kill) runs on under its own lock, which a root process
// holds through sudo; the start lock went with the start.
bool StartQueue::earlierInstallRunning()
{
    return KernelInstall::runLockHeld(KernelInstall::runLockPath(m_lockFolder.path));
}

void StartQueue::waitForEarlierStart()
{
    if (m_endIfAsked())
        return;
    if (!m_waitShown) {
        m_waitShown = true;
        Journal::record(JournalEvent::Waiting{QCoreApplication::applicationPid(), m_startLock->path(),
                                              earlierInstallRunning()});
        m_runner.say(tr("Waiting for an earlier update step to end..."));
    }
    if (!m_lockWait.hasExpired(kLockWaitMs)) {
        QTimer::singleShot(kLockPollMs, m_context, [this] { tryTurn(); });
        return;
    }
    Journal::record(JournalEvent::WaitGivenUp{m_startLock->path()});
    m_runner.say(
        tr("An earlier update step is still running; this start changes nothing and the camera application "
           "starts."));
    m_refused();
}
