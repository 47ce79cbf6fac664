/*
 * Waits by running one event loop repeatedly, asking the condition again after each wake-up from
 * the timer or a connected signal.
 */
#include "eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <limits>

EventWait::EventWait()
{
    m_nextLook.setSingleShot(true);
    m_nextLook.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_nextLook, &QTimer::timeout, &m_loop, &QEventLoop::quit);
}

void EventWait::until(const std::function<bool()> &done, const std::function<qint64()> &msToNextLook,
                      const std::function<void(int)> &blockingWait)
{
    const bool loopsRun = QCoreApplication::instance() != nullptr;
    while (!done()) {
        const qint64 untilNext = msToNextLook();
        // With -1 no timer starts, and a wakeOn() signal has to end the loop.
        if (loopsRun && untilNext >= 0)
            m_nextLook.start(int(qMin<qint64>(untilNext, std::numeric_limits<int>::max())));
        // quit() makes exec() return 0; another result means the loop was refused or ended
        // otherwise, so a blocking slice follows.
        if (loopsRun && m_loop.exec() == 0)
            continue;
        m_nextLook.stop();
        if (blockingWait)
            blockingWait(kSliceMs);
        else
            QThread::msleep(kSliceMs);
    }
}

// The time left is never negative: a look that found a moment left must wake again, however late it asks.
void EventWait::pause(int ms)
{
    // For pause(100), a look at 98 ms sets a 2 ms timer; at 101 ms qMax gives 0, not -1.
    QElapsedTimer clock;
    clock.start();
    EventWait wait;
    wait.until([&clock, ms] { return clock.elapsed() >= ms; },
               [&clock, ms] { return qMax<qint64>(0, ms - clock.elapsed()); });
}
