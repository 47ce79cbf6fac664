/*
 * Builds the job of a section from the paths, locks' folder, installer and records it was given,
 * and counts a section's commands without building a job. The paths, installer and records are
 * held by reference, so their owner must keep them alive. make() leaves the Kernel section to
 * kernel(), which ties the job's two callbacks to the records.
 */
#include "sectionjobs.h"

#include "aptgetjob.h"
#include "autorunjob.h"
#include "driverjob.h"
#include "kerneljob.h"
#include "libjob.h"
#include "updaterecords.h"

SectionJobs::SectionJobs(const UpdatePaths &paths, const QString &lockFolder, CheckRunEnvThread &installer,
                         UpdateRecords &records)
    : m_paths(paths), m_lockFolder(lockFolder), m_installer(installer), m_records(records)
{
}

void SectionJobs::setProcesses(QProcess *libCommands, QProcess *packageCommands)
{
    // Read when a job is made: a Lib or Apt_Get job made before this call keeps the pointer it got
    // then.
    m_libCommands = libCommands;
    m_packageCommands = packageCommands;
}

std::unique_ptr<KernelJob> SectionJobs::kernel() const
{
    KernelJob::Records records;
    UpdateRecords &update = m_records;
    // The callbacks refer to the records object, not to this SectionJobs, so it is the records
    // that must outlive the job.
    records.installed = [&update] {
        update.config().markDone(SectionId::Kernel);
        update.saveConfig();
    };
    // A record of an earlier start that left the board without a kernel is of the past now.
    records.succeeded = [&update] {
        if (ResultFile::saysKernelNotInstalled(update.result()))
            update.writeResult(ResultFile::kernelInstalled(update.result()));
    };
    return std::make_unique<KernelJob>(m_paths, m_lockFolder, m_installer,
                                       m_records.config().kernelInstallOverdueSeconds(), std::move(records));
}

std::unique_ptr<Job> SectionJobs::make(SectionId section) const
{
    switch (section) {
    case SectionId::Kernel:
        return kernel();
    case SectionId::AutoRun:
        return std::make_unique<AutoRunJob>(m_paths);
    case SectionId::AptGet:
        return std::make_unique<AptGetJob>(
            m_paths, m_lockFolder,
            m_records.config().timeLimitSeconds(SectionId::AptGet).value_or(TimeLimits::kPackageSeconds),
            m_packageCommands);
    case SectionId::Driver:
        return std::make_unique<DriverJob>(m_paths);
    case SectionId::Lib:
        return std::make_unique<LibJob>(m_paths, m_libCommands);
    }
    // Reached only with a value outside the enumeration; the caller then gets a null pointer.
    return {};
}

int SectionJobs::plannedCommands(SectionId section, const UpdatePaths &paths)
{
    switch (section) {
    case SectionId::Kernel:
        return KernelJob::plannedCommands(paths);
    case SectionId::AutoRun:
        return AutoRunJob::plannedCommands(paths);
    case SectionId::AptGet:
        return AptGetJob::plannedCommands(paths);
    case SectionId::Driver:
        return DriverJob::plannedCommands(paths);
    case SectionId::Lib:
        return LibJob::plannedCommands(paths);
    }
    return 0;
}
