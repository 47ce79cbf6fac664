#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

// The gaps a thread of its own sees between its sleeps of 5 ms, on the test's clock: where it too waited far
// longer, the machine starved the process, and a gap of the GUI thread's event loop then says nothing of the
// tool.
class StarvationWatch
{
public:
    StarvationWatch()
        : m_thread(QThread::create([this] {
              qint64 last = now();
              while (!m_stop) {
                  QThread::msleep(5);
                  const qint64 now = this->now();
                  if (now - last > kStarvedMs) {
                      const QMutexLocker locker(&m_guard);
                      m_starved.append({last, now});
                  }
                  last = now;
              }
          }))
    {
        m_clock.start();
        m_thread->start();
    }
    ~StarvationWatch()
    {
        m_stop = true;
        m_thread->wait();
    }
    // Milliseconds since the watch began, the clock of every time it is asked about.
    qint64 now() const { return m_clock.elapsed(); }
    // Whether the thread was held up for a while within [from, to].
    bool starvedWithin(qint64 from, qint64 to)
    {
        const QMutexLocker locker(&m_guard);
        return std::any_of(m_starved.cbegin(), m_starved.cend(), [&](const QPair<qint64, qint64> &gap) {
            return gap.first < to && gap.second > from;
        });
    }

    // The gaps over `limitMs` between the times in `ticks` (in order, on this watch's clock) that starving
    // does not explain, each as "N ms at T ms" after `origin`; `longest` gets the longest gap of all.
    QStringList unexplainedGaps(const QList<qint64> &ticks, qint64 origin, qint64 limitMs, qint64 &longest)
    {
        QStringList gaps;
        longest = 0;
        for (qsizetype i = 1; i < ticks.size(); ++i) {
            const qint64 gap = ticks.at(i) - ticks.at(i - 1);
            longest = std::max(longest, gap);
            if (gap > limitMs && !starvedWithin(ticks.at(i - 1), ticks.at(i)))
                gaps << QStringLiteral("%1 ms at %2 ms").arg(gap).arg(ticks.at(i - 1) - origin);
        }
        return gaps;
    }

    static constexpr qint64 kStarvedMs = 50;

private:
    QElapsedTimer m_clock;
    std::atomic<bool> m_stop{false};
    QMutex m_guard;
    QList<QPair<qint64, qint64>> m_starved;
    std::unique_ptr<QThread> m_thread;
};
