#include "updatelog.h"

#include "checkrunenvthread.h"

#include <QEventLoop>
#include <QTimer>

namespace {
constexpr int kKernelPollMs = 10;
}

void UpdateLog::commandStarted(const QStringList &) {}

void UpdateLog::commandEnded(const QStringList &, const CommandOutcome &) {}

void UpdateLog::planned(const QList<PlannedStep> &) {}

void UpdateLog::preparationStarted() {}

void UpdateLog::stepStarted(SectionId) {}

void UpdateLog::stepEnded(SectionId, bool) {}

void UpdateLog::aboutToReboot() {}

void UpdateLog::aboutToHandOver() {}

void UpdateLog::failed(const QString &engineerLine)
{
    line(engineerLine);
}

void UpdateLog::leftDue(const QString &engineerLine, const QList<SectionId> &, int, int, Retry)
{
    line(engineerLine);
}

void UpdateLog::overdue(const QString &text)
{
    line(text);
}

// Should event loops stop running (the application quitting), the thread is waited for instead.
void UpdateLog::waitForKernelInstaller(CheckRunEnvThread &installer)
{
    QEventLoop pause;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &pause, &QEventLoop::quit);
    QObject::connect(&installer, &QThread::finished, &pause, &QEventLoop::quit);
    poll.start(kKernelPollMs);
    while (!installer.getIsFinish()) {
        if (pause.exec() != 0)
            installer.wait(QDeadlineTimer(kKernelPollMs));
    }
}
