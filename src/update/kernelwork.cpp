// The Kernel section and what every package step waits for: dpkg's records whole, and no other install
// under way, by this tool or another.

#include "updaterun.h"

#include "checkrunenvthread.h"
#include "eventwait.h"
#include "journal.h"
#include "journalevents.h"
#include "kernelinstall.h"
#include "statefile.h"
#include "timelimits.h"
#include "updatelog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace {
// An install left running by an earlier start, or one an engineer started, takes minutes on a slow card.
constexpr qint64 kPackageLockWaitMs = 10 * 60 * 1000;
constexpr int kPackageLockPollMs = 500;
} // namespace

// Whatever failed in the section, a kernel package left half-done (a configuration that failed, an
// earlier install cut off) does not boot: the board then stays on, as after a failed install.
bool UpdateRun::updateKernel()
{
    const KernelPackage::Choice choice =
        KernelPackage::choose(KernelPackage::lookUp(m_paths.kernelDir()),
                              [this](const Command &check) { return execute(check); });
    logKernelChoice(choice);
    if (installKernel(choice))
        return true;
    const bool halfDone = kernelPackageHalfDone();
    if (m_kernelNotInstalled.isEmpty() && halfDone)
        m_kernelNotInstalled = choice.path.isEmpty() ? KernelPackage::kName : choice.path;
    return false;
}

bool UpdateRun::installKernel(const KernelPackage::Choice &choice)
{
    if (choice.path.isEmpty() || !roomForKernel(choice) || !packageLocksFree() || !dpkgReady())
        return false;
    const QString runLock = KernelInstall::runLockPath(m_lockFolder);
    const QString output = KernelInstall::outputPath(m_lockFolder);
    const QString problem = KernelInstall::prepareFiles(runLock, output);
    if (!problem.isEmpty()) {
        sayFailed(tr("Failed: %1; the installed kernel is kept.").arg(problem));
        return false;
    }

    m_installer->setInstalledHandler(this, [this] { recordKernelInstalled(); });
    m_installer->setFilePath(choice.path);
    m_installer->setInstallCommand(KernelInstall::installCommand(choice.path, runLock, output));
    CommandOutcome outcome = runKernelInstall();
    const bool leftWithoutKernel = !outcome.succeeded() && !kernelPackageInstalled();
    // The syncs come after the record, so that neither a power cut nor the reboot can come between the
    // install and the record; a log-out does not hold them back. A cut-off sync would fail a section whose
    // kernel is installed and recorded: they keep their own limit.
    Command sync = Steps::sync();
    sync.limitConfigurable = false;
    sync.runsWhenEnding = true;
    syncDisks(5, sync);
    // dpkg's output went to a file, not to the tool.
    outcome.outputTail = reportInstallOutput(output, outcome);
    if (outcome.succeeded()) {
        if (ResultFile::saysKernelNotInstalled(m_result))
            writeResult(ResultFile::kernelInstalled(m_result));
        return true;
    }
    // The lock and the output file that the command line carries are of no use to the reader.
    outcome.command =
        QStringList{QStringLiteral("sudo"), QStringLiteral("dpkg"), QStringLiteral("-i"), choice.path};
    const FailedCommand failed{CommandWords::installKernel(), outcome};
    sayFailed(QStringLiteral("Failed: sudo dpkg -i %1 (%2)").arg(choice.path, outcome.status()), &failed);
    if (leftWithoutKernel)
        m_kernelNotInstalled = choice.path;
    else
        say(tr("The installed kernel is kept: %1 was not installed.").arg(choice.path));
    return false;
}

// The install is never stopped: past its time limit the window and the journal say that it takes longer
// than expected, and the wait goes on. An unpack or a configuration cut off half-way is mended by
// installing the same file again.
CommandOutcome UpdateRun::runKernelInstall()
{
    const int limitSeconds = m_config.kernelInstallOverdueSeconds();
    QTimer overdue;
    overdue.setSingleShot(true);
    connect(&overdue, &QTimer::timeout, this, [this, limitSeconds] {
        const QString text =
            tr("The kernel installation takes longer than expected. Do not switch off the camera.");
        Journal::record(JournalEvent::kKernelInstallOverdue,
                        {{JournalField::kLimitSeconds, limitSeconds}, {JournalField::kText, text}});
        m_log->overdue(text);
    });
    overdue.start(limitSeconds * 1000);
    const CommandOutcome first = waitForKernelInstall();
    if (first.succeeded() || kernelPackageInstalled())
        return first;
    return waitForKernelInstall();
}

// The window draws the wait at each look; the installer's end ends the wait at once. Its success, queued
// to this thread, is handled before the wait returns.
CommandOutcome UpdateRun::waitForKernelInstall()
{
    m_installer->startInstall();
    QElapsedTimer clock;
    clock.start();
    EventWait wait;
    wait.wakeOn(m_installer.get(), &QThread::finished);
    wait.until([this] { return m_installer->getIsFinish(); },
               [this, &clock] { return m_log->kernelInstallRunning(clock.elapsed()); },
               [this](int sliceMs) { m_installer->wait(QDeadlineTimer(sliceMs)); });
    m_log->kernelInstallEnded();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return m_installer->installOutcome();
}

void UpdateRun::recordKernelInstalled()
{
    m_config.markDone(SectionId::Kernel);
    saveConfig();
}

// What dpkg printed went to a file, not to the tool: the journal keeps its end, and a failure shows its
// last line. Returns that end.
QByteArray UpdateRun::reportInstallOutput(const QString &output, const CommandOutcome &install)
{
    const QByteArray tail = KernelInstall::outputTail(output);
    Journal::record(JournalEvent::kKernelInstallOutput,
                    {{JournalField::kFile, output}, {JournalField::kText, QString::fromUtf8(tail)}});
    const QList<QByteArray> lines = tail.trimmed().split('\n');
    if (!install.succeeded() && !lines.last().isEmpty())
        say(QStringLiteral("dpkg: %1").arg(QString::fromUtf8(lines.last())));
    return tail;
}

// Neither a reboot nor the camera application: the board must stay on until someone installs a kernel.
void UpdateRun::stayWithoutKernel()
{
    writeResult(ResultFile::kernelNotInstalled(m_result, m_kernelNotInstalled));
    journalSectionsSummary(true, false);
    syncDisks(5);
    Journal::record(JournalEvent::kKernelNotInstalled,
                    {{JournalField::kPackage, m_kernelNotInstalled}, {JournalField::kState, m_kernelPackageState}});
    explain(tr("The kernel is not installed. Do not switch off the camera; ask for service."), "operator()");
    explain(tr("Kernel package not installed: %1").arg(m_kernelNotInstalled), "operator()");
    if (!m_kernelPackageState.isEmpty())
        explain(tr("dpkg's state of %1: %2").arg(KernelPackage::kName, m_kernelPackageState), "operator()");
    finishWork(JournalHandover::kKernelNotInstalledDialog);
}

// Checked before the install, which an install that cannot succeed must not follow. A folder whose free
// space cannot be told, or a package that does not say its size, is not held against the install.
bool UpdateRun::roomForKernel(const KernelPackage::Choice &choice)
{
    qint64 installedBytes = -1;
    for (const KernelPackage::Inspection &inspection : choice.inspected) {
        if (inspection.path == choice.path)
            installedBytes = inspection.installedBytes;
    }
    const qint64 freeBytes = StateFile::freeBytes(m_paths.bootDir);
    if (installedBytes < 0 || freeBytes < 0 || installedBytes <= freeBytes)
        return true;
    sayFailed(tr("Failed: %1 has %2 bytes free, the kernel package needs %3; the installed kernel is kept.")
                  .arg(m_paths.bootDir)
                  .arg(freeBytes)
                  .arg(installedBytes));
    return false;
}

void UpdateRun::logKernelChoice(const KernelPackage::Choice &choice)
{
    for (const KernelPackage::Inspection &inspection : choice.inspected) {
        if (!inspection.accepted)
            sayFailed(
                QStringLiteral("Kernel package not used: %1: %2").arg(inspection.path, inspection.reason));
    }
    if (choice.path.isEmpty()) {
        sayFailed(QStringLiteral("Failed: no kernel package to install in %1").arg(m_paths.kernelDir()));
        return;
    }
    say(QStringLiteral("Kernel package: %1 (version %2)").arg(choice.path, choice.version));
}

// dpkg fails at once while another process holds its lock, and the run lock is held by an install of an
// earlier start that ended without waiting for it (a log-out, a kill). Both are waited for, within a bound.
bool UpdateRun::packageLocksFree()
{
    const QString runLock = KernelInstall::runLockPath(m_lockFolder);
    QElapsedTimer waited;
    waited.start();
    bool shown = false;
    for (;;) {
        const bool installRunning = KernelInstall::runLockHeld(runLock);
        const bool dpkgBusy = KernelInstall::dpkgLockHeld(m_paths.dpkgAdminDir);
        if (!installRunning && !dpkgBusy) {
            if (shown)
                Journal::record(JournalEvent::kPackageLocksFree,
                                {{JournalField::kWaitedMs, waited.elapsed()}});
            return true;
        }
        if (m_endSignal != 0)
            return false;
        if (!shown) {
            shown = true;
            Journal::record(JournalEvent::kWaitingForPackageLock,
                            {{JournalField::kPid, QCoreApplication::applicationPid()},
                             {JournalField::kEarlierInstall, installRunning},
                             {JournalField::kDpkgLock, dpkgBusy}});
            say(tr("Waiting for an earlier update step or another package installation to end..."));
        }
        if (waited.hasExpired(kPackageLockWaitMs)) {
            Journal::record(JournalEvent::kPackageLockWaitGivenUp,
                            {{JournalField::kWaitedMs, waited.elapsed()}});
            sayFailed(tr("Failed: dpkg is still in use by another process; nothing is installed now."));
            return false;
        }
        EventWait::pause(kPackageLockPollMs);
    }
}

// A power cut during dpkg or apt-get leaves records that make every later install fail until they are
// completed. Ended while it configures the kernel, the completion would leave the kernel half-done for
// good: it is then never ended.
bool UpdateRun::dpkgReady()
{
    if (!KernelPackage::dpkgRecordsHalfDone(m_paths.dpkgAdminDir))
        return true;
    Journal::record(JournalEvent::kDpkgInterrupted, {{JournalField::kAdminDir, m_paths.dpkgAdminDir}});
    say(tr("dpkg was interrupted; its records are completed first."));
    return runDeciding(Steps::completeDpkgRecords(!kernelPackageHalfDone()));
}

// dpkg's own word on the kernel package, journaled with what it said.
bool UpdateRun::kernelPackageHalfDone()
{
    const CommandOutcome query = queryKernelPackage();
    const bool halfDone = query.succeeded() && KernelInstall::isHalfDoneState(query.outputTail);
    m_kernelPackageState = QString::fromUtf8(query.outputTail.trimmed());
    Journal::record(JournalEvent::kKernelPackageState, {{JournalField::kPackage, KernelPackage::kName},
                                                         {JournalField::kState, m_kernelPackageState},
                                                         {JournalField::kHalfDone, halfDone}});
    return halfDone;
}

// Without an answer the package counts as not installed: a restart is what must not follow a failed
// install.
bool UpdateRun::kernelPackageInstalled()
{
    return KernelInstall::isInstalledState(queryKernelPackage().outputTail);
}

CommandOutcome UpdateRun::queryKernelPackage()
{
    return execute(Steps::queryKernelPackageState(m_paths.dpkgAdminDir));
}
