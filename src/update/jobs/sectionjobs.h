#pragma once

#include "updateconfig.h"

#include <QString>

#include <memory>

class CheckRunEnvThread;
class Job;
class KernelJob;
class QProcess;
class UpdateRecords;
struct UpdatePaths;

// The jobs of the five sections, made with what each needs at the moment it runs: the payload, the locks'
// folder, the one installer thread, the time limits and the records of the configuration.
class SectionJobs
{
public:
    SectionJobs(const UpdatePaths &paths, const QString &lockFolder, CheckRunEnvThread &installer,
                UpdateRecords &records);

    // The process objects that the Lib section's and the Apt_Get section's commands run on, whose owner
    // reads their output; without them every command has a process of its own.
    void setProcesses(QProcess *libCommands, QProcess *packageCommands);

    std::unique_ptr<KernelJob> kernel() const;
    std::unique_ptr<Job> make(SectionId section) const;

    // The commands the section's job plans with the payload in `paths`, as its progress counts them.
    static int plannedCommands(SectionId section, const UpdatePaths &paths);

private:
    const UpdatePaths &m_paths;
    const QString m_lockFolder;
    CheckRunEnvThread &m_installer;
    UpdateRecords &m_records;
    QProcess *m_libCommands = nullptr;
    QProcess *m_packageCommands = nullptr;
};
