#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP (a log-out) and SIGINT (Ctrl-C) as a Qt signal on the thread that made the object. The
// handler only writes the signal's number into a socket pair, which is all that is safe inside a signal
// handler; the event loop reads it. While one object listens, another stays deaf.
class EndSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;

signals:
    void received(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
