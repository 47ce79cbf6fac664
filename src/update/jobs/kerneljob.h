#pragma once

#include "job.h"
#include "kernelpackage.h"
#include "packagelocks.h"

#include <QCoreApplication>
#include <QObject>

class UpdateLog;
namespace KernelInstall {
class InstallFiles;
}

// The Kernel section: the package file chosen and checked, room for it, dpkg free, then the install on the
// installer thread while the window draws the wait, a second attempt when the first left no kernel, and the
// syncs after the install's record.
//
// Its plan is the install of the package the Kernel folder offers (by its name the newest, as the checks
// most often choose; refused when the folder offers none) and the syncs. The checks run before the install
// and count in no progress; should they choose another file, its install takes the planned one's place
// and says so.
class KernelJob final : public Job
{
    Q_DECLARE_TR_FUNCTIONS(KernelJob)

public:
    KernelJob(const UpdatePaths &paths, const UpdateConfig &config);

    QString description() const override { return sectionName(SectionId::Kernel); }
    std::optional<SectionId> section() const override { return SectionId::Kernel; }
    // Whatever failed, a kernel package left half-done (a configuration that failed, an earlier install cut
    // off) does not boot: the outcome then says so (JobOutcome::kernelNotInstalled()), and the board stays
    // on, as after a failed install.
    JobOutcome run(JobReport &report) override;

    // Journals the package left without a whole kernel and says that the board must stay on.
    static void sayNotInstalled(JobReport &report, const JobOutcome::KernelNotInstalled &kernel);
    // dpkg's abbreviated state of the package ("iF") in words: "half configured".
    static QString stateInWords(const QString &state);

private:
    JobOutcome install(JobReport &report, PackageLocks &locks, const KernelPackage::Choice &choice,
                       const Step &planned, const Step &syncs, QString &leftWithoutKernel);
    CommandOutcome runInstall(JobReport &report, PackageLocks &locks, const Command &install,
                              const CommandRunner::StandardStreams &streams);
    CommandOutcome waitForInstall(JobReport &report, const Command &install,
                                  const CommandRunner::StandardStreams &streams);
    QByteArray reportInstallOutput(JobReport &report, const KernelInstall::InstallFiles &files,
                                   const CommandOutcome &install);
    JobOutcome roomFor(JobReport &report, const KernelPackage::Choice &choice);
    JobOutcome sayChoice(JobReport &report, const KernelPackage::Choice &choice);

    const int m_overdueSeconds;
    QString m_plannedPackage;
    // Receives the installer's queued success on the GUI thread.
    QObject m_installEvents;
};
