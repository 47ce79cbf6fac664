#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// The one way the GUI thread waits for something without freezing the window: nested event loops, so that
// each event of the thread (drawing, timers, queued calls, a child's output) is handled meanwhile.
class EventWait
{
public:
    EventWait();

    // Ends the loop of the moment as soon as `sender` emits `signal`, so that an end is seen at once.
    template <typename Sender, typename Signal> void wakeOn(const Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_loop, &QEventLoop::quit);
    }

    // Returns once `done` answers true; it is asked first, then at each look: `msToNextLook()` (-1 for none)
    // after the one before, or at a wake-up. Where event loops stop running (the application quitting),
    // `blockingWait` stands in for one, given the milliseconds of a slice; by default the thread sleeps.
    void until(const std::function<bool()> &done, const std::function<qint64()> &msToNextLook,
               const std::function<void(int)> &blockingWait = {});

    // Returns after `ms`, the thread's events handled meanwhile.
    static void pause(int ms);

    // How long a slice of a wait that cannot run an event loop lasts.
    static constexpr int kSliceMs = 10;

private:
    QEventLoop m_loop;
    QTimer m_nextLook;
};
