#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class JobRunner;
class QObject;
class StartLock;

// One start at a time: the lock beside the result file, held until the start ends, and no install of an
// earlier start running on. A start that finds either waits, saying so, for up to ten minutes.
class StartQueue
{
    Q_DECLARE_TR_FUNCTIONS(StartQueue)

public:
    StartQueue(JobRunner &runner, const QString &lockFolder);
    ~StartQueue();

    // Calls `alone` once the start may work, or `refused` when it must not (no usable lock, a wait given
    // up); between its looks, on `context`'s event loop, `endIfAsked` may end the wait.
    void waitForTurn(QObject *context, std::function<void()> alone, std::function<void()> refused,
                     std::function<bool()> endIfAsked);

private:
    void tryTurn();
    void refuseWithoutLock();
    bool earlierInstallRunning();
    void waitForEarlierStart();

    JobRunner &m_runner;
    const QString m_lockFolder;
    std::unique_ptr<StartLock> m_startLock;
    QObject *m_context = nullptr;
    std::function<void()> m_alone;
    std::function<void()> m_refused;
    std::function<bool()> m_endIfAsked;
    QElapsedTimer m_lockWait;
    bool m_waitShown = false;
};
