#pragma once

#include "job.h"
#include "updatepaths.h"

class QProcess;

// The Lib section: the libraries copied once there is room for them, then the links whose targets are
// there.
class LibJob final : public Job
{
public:
    // The commands run on `process` when one is given.
    LibJob(const UpdatePaths &paths, QProcess *process);

    // None without the folder: the section then ends at once.
    static int plannedCommands(const UpdatePaths &paths);

    QString description() const override { return sectionName(SectionId::Lib); }
    std::optional<SectionId> section() const override { return SectionId::Lib; }
    JobOutcome run(JobReport &report) override;

    // The copies (Steps::copyLibs) and the links, as the legacy preparation makes them too.
    static JobOutcome copyAndLink(JobReport &report, const UpdatePaths &paths, const QList<Step> &copies,
                                  QProcess *process);

private:
    const UpdatePaths m_paths;
    QProcess *m_process;
};
