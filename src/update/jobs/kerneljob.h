#pragma once

#include "job.h"
#include "kernelpackage.h"
#include "packagelocks.h"
#include "updatepaths.h"

#include <QCoreApplication>
#include <QObject>

#include <functional>

class CheckRunEnvThread;
class UpdateLog;
namespace KernelInstall {
class InstallFiles;
}

// The Kernel section: the package file chosen and checked, room for it, dpkg free, then the install on the
// installer thread while the window draws the wait, a second attempt when the first left no kernel, and the
// syncs after the install's record.
class KernelJob final : public Job
{
    Q_DECLARE_TR_FUNCTIONS(KernelJob)

public:
    // What the start records of the install: `installed` as soon as the package is in, before the syncs,
    // so that a power cut cannot fall between the install and its record; `succeeded` once the section's
    // install is over and good.
    struct Records
    {
        std::function<void()> installed;
        std::function<void()> succeeded;
    };

    KernelJob(const UpdatePaths &paths, const QString &lockFolder, CheckRunEnvThread &installer,
              int overdueSeconds, Records records);

    // The kernel section waits for one install, however many commands the installer runs within it.
    static int plannedCommands(const UpdatePaths &paths);

    QString description() const override { return sectionName(SectionId::Kernel); }
    std::optional<SectionId> section() const override { return SectionId::Kernel; }
    // Whatever failed, a kernel package left half-done (a configuration that failed, an earlier install cut
    // off) does not boot: the board then stays on, as after a failed install.
    JobOutcome run(JobReport &report) override;

    // The package the work left without a whole kernel; empty when the board may restart.
    const QString &leftWithoutKernel() const { return m_leftWithoutKernel; }
    // Journals the package left without a whole kernel and says that the board must stay on.
    void sayLeftWithoutKernel(JobReport &report) const;

private:
    JobOutcome install(JobReport &report, PackageLocks &locks, const KernelPackage::Choice &choice);
    CommandOutcome runInstall(JobReport &report, PackageLocks &locks);
    CommandOutcome waitForInstall(UpdateLog &log);
    QByteArray reportInstallOutput(JobReport &report, const KernelInstall::InstallFiles &files,
                                   const CommandOutcome &install);
    JobOutcome roomFor(JobReport &report, const KernelPackage::Choice &choice);
    JobOutcome sayChoice(JobReport &report, const KernelPackage::Choice &choice);

    const UpdatePaths m_paths;
    const QString m_lockFolder;
    CheckRunEnvThread &m_installer;
    const int m_overdueSeconds;
    Records m_records;
    // Receives the installer's queued success on the GUI thread.
    QObject m_installEvents;
    QString m_leftWithoutKernel;
    // What dpkg said of the kernel package when it was last asked.
    QString m_packageState;
};
