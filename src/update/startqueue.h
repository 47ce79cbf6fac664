#pragma once

#include "kernelinstall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class JobRunner;
class QObject;
class StartLock;

// One start at a time: the start lock, held until the start ends, and no install of an earlier start
// running on. A start that finds either waits, saying so, for up to ten minutes. Locks that cannot be used
// (their folder, or a file there, another user's) make the start change nothing.
class StartQueue
{
    Q_DECLARE_TR_FUNCTIONS(StartQueue)

public:
    StartQueue(JobRunner &runner, KernelInstall::LockFolder lockFolder);
    ~StartQueue();

    // Calls `alone` once the start may work, or `refused` when it must not (no usable lock, a wait given
    // up); between its looks, on `context`'s event loop, `endIfAsked` may end the wait.
    void waitForTurn(QObject *context, std::function<void()> alone, std::function<void()> refused,
                     std::function<bool()> endIfAsked);

private:
    void tryTurn();
    void refuseWithoutLock(const LockCheck &check);
    bool earlierInstallRunning();
    void waitForEarlierStart();

    JobRunner &m_runner;
    const KernelInstall::LockFolder m_lockFolder;
    std::unique_ptr<StartLock> m_startLock;
    QObject *m_context = nullptr;
    std::function<void()> m_alone;
    std::function<void()> m_refused;
    std::function<bool()> m_endIfAsked;
    QElapsedTimer m_lockWait;
    bool m_waitShown = false;
};
