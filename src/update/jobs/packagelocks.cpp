#include "packagelocks.h"

#include "eventwait.h"
#include "jobreport.h"
#include "journal.h"
#include "kernelinstall.h"
#include "kernelpackage.h"
#include "updatepaths.h"

#include <QElapsedTimer>

namespace {
// An install left running by an earlier start, or one an engineer started, takes minutes on a slow card.
constexpr qint64 kPackageLockWaitMs = 10 * 60 * 1000;
constexpr int kPackageLockPollMs = 500;
} // namespace

PackageLocks::PackageLocks(JobReport &report, const UpdatePaths &paths)
    : m_report(report), m_dpkgAdminDir(paths.dpkgAdminDir), m_lockFolder(report.lockFolder())
{
}

JobOutcome PackageLocks::waitUntilFree()
{
    const QString runLock = KernelInstall::runLockPath(m_lockFolder);
    QElapsedTimer waited;
    waited.start();
    bool shown = false;
    for (;;) {
        const bool installRunning = KernelInstall::runLockHeld(runLock);
        const bool dpkgBusy = KernelInstall::dpkgLockHeld(m_dpkgAdminDir);
        if (!installRunning && !dpkgBusy) {
            if (shown)
                Journal::record(JournalEvent::PackageLocksFree{waited.elapsed()});
            return JobOutcome::done();
        }
        if (m_report.endAsked())
            return JobOutcome::failed(QStringLiteral("the start was ended while dpkg was in use"));
        if (!shown) {
            shown = true;
            Journal::record(JournalEvent::WaitingForPackageLock{QCoreApplication::applicationPid(),
                                                                installRunning, dpkgBusy});
            m_report.say(tr("Waiting for an earlier update step or another package installation to end..."));
        }
        if (waited.hasExpired(kPackageLockWaitMs)) {
            Journal::record(JournalEvent::PackageLockWaitGivenUp{waited.elapsed()});
            return m_report.fail(Failure::failedInWords(
                Failure::Kind::Condition,
                tr("dpkg is still in use by another process; nothing is installed now.")));
        }
        EventWait::pause(kPackageLockPollMs);
    }
}

// Ended while it configures the kernel, the completion would leave the kernel half-done for good: it is
// then never ended.
JobOutcome PackageLocks::dpkgReady()
{
    if (!KernelPackage::dpkgRecordsHalfDone(m_dpkgAdminDir))
        return JobOutcome::done();
    Journal::record(JournalEvent::DpkgInterrupted{m_dpkgAdminDir});
    m_report.say(tr("dpkg was interrupted; its records are completed first."));
    return m_report.runDeciding(Steps::completeDpkgRecords(!kernelPackageHalfDone()));
}

bool PackageLocks::kernelPackageHalfDone()
{
    const CommandOutcome query = queryKernelPackage();
    const bool halfDone = query.succeeded() && KernelInstall::isHalfDoneState(query.outputTail);
    m_kernelPackageState = QString::fromUtf8(query.outputTail.trimmed());
    Journal::record(JournalEvent::KernelPackageState{KernelPackage::kName, m_kernelPackageState, halfDone});
    return halfDone;
}

bool PackageLocks::kernelPackageInstalled()
{
    return KernelInstall::isInstalledState(queryKernelPackage().outputTail);
}

CommandOutcome PackageLocks::queryKernelPackage()
{
    return m_report.run(Steps::queryKernelPackageState(m_dpkgAdminDir));
}

// dpkg may run on after the apt-get that started it was ended at its time limit, and an install of an
// earlier start runs on under the run lock: a reboot over either leaves a package, the kernel perhaps,
// half-installed.
bool PackageLocks::holdBackReboot(const UpdatePaths &paths, const QString &lockFolder)
{
    const bool dpkgBusy = KernelInstall::dpkgLockHeld(paths.dpkgAdminDir);
    const bool installRunning = KernelInstall::runLockHeld(KernelInstall::runLockPath(lockFolder));
    if (!dpkgBusy && !installRunning)
        return false;
    Journal::record(JournalEvent::RebootHeldBack{dpkgBusy, installRunning});
    return true;
}
