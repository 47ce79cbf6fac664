/*
 * Gives the update's reports their default behaviour: progress calls do nothing, a restart or
 * hand-over is not delayed, and failures, leftovers and overdue notices end in line(), which a
 * listener must supply.
 */
#include "updatelog.h"

#include "failure.h"

namespace {
constexpr int kKernelPollMs = 10;

class SilentLog : public UpdateLog
{
public:
    void line(const QString &) override {}
};
} // namespace

UpdateLog &UpdateLog::silent()
{
    // Built on the first call and shared by all callers; it holds no state.
    static SilentLog log;
    return log;
}

void UpdateLog::commandStarted(const Command &) {}

void UpdateLog::commandEnded(const Command &, const CommandOutcome &) {}

void UpdateLog::planned(const QList<PlannedStep> &) {}

void UpdateLog::preparationStarted() {}

void UpdateLog::stepStarted(SectionId) {}

void UpdateLog::stepEnded(SectionId, bool) {}

int UpdateLog::aboutToReboot()
{
    return 0;
}

int UpdateLog::aboutToHandOver(Handover)
{
    return 0;
}

void UpdateLog::kernelNotInstalled() {}

void UpdateLog::handedOverToCameraApplication() {}

void UpdateLog::refusedOffTheBoard() {}

QString UpdateLog::failureLine(const Failure &failure) const
{
    return failure.line;
}

void UpdateLog::failed(const Failure &failure)
{
    // The virtual failureLine() picks the words, so overriding it alone changes what is shown.
    line(failureLine(failure));
}

QString UpdateLog::leftDueLine(const QString &engineerLine, const QList<SectionId> &, int, int, Retry) const
{
    return engineerLine;
}

void UpdateLog::leftDue(const QString &engineerLine, const QList<SectionId> &sections, int attempt,
                        int maxAttempts, Retry retry)
{
    // UpdateRun asks leftDueLine() again for the journal, so rewording here instead would make the
    // two differ.
    line(leftDueLine(engineerLine, sections, attempt, maxAttempts, retry));
}

void UpdateLog::overdue(const QString &text)
{
    line(text);
}

qint64 UpdateLog::kernelInstallRunning(qint64)
{
    // Fixed whatever the elapsed time: about 100 looks a second.
    return kKernelPollMs;
}

void UpdateLog::kernelInstallEnded() {}
