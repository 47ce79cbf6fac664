#include "eventwait.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

// The nested waits of the GUI thread. A pause whose last look came just after its time was up once waited
// for ever, with no wake-up left: the pause before a restart then held the board on the dialog.
class tst_EventWait : public QObject
{
    Q_OBJECT

private slots:
    void shortPausesInARowEachReturn_data();
    void shortPausesInARowEachReturn();
};

void tst_EventWait::shortPausesInARowEachReturn_data()
{
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("pauses");
    QTest::newRow("none") << 0 << 2000;
    QTest::newRow("1 ms") << 1 << 2000;
    QTest::newRow("2 ms") << 2 << 1000;
}

// The pauses run on a thread of their own, with its own event loops, so that a pause that never returns
// fails the test instead of holding it.
void tst_EventWait::shortPausesInARowEachReturn()
{
    QFETCH(int, pauseMs);
    QFETCH(int, pauses);
    std::atomic<int> returned{0};
    std::unique_ptr<QThread> thread(QThread::create([&returned, pauseMs, pauses] {
        for (int i = 0; i < pauses; ++i) {
            EventWait::pause(pauseMs);
            ++returned;
        }
    }));
    thread->start();

    // Far beyond what the pauses take on the busiest machine: only a pause that never returns reaches it.
    const bool ended = thread->wait(QDeadlineTimer(4 * 60 * 1000));
    if (!ended) {
        thread->terminate();
        thread->wait();
    }
    QVERIFY2(ended,
             qPrintable(QStringLiteral("pause %1 of %2 did not return").arg(returned + 1).arg(pauses)));
    QCOMPARE(returned.load(), pauses);
}

QTEST_GUILESS_MAIN(tst_EventWait)
#include "tst_eventwait.moc"
