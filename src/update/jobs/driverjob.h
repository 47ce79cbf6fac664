#pragma once

#include "job.h"
#include "updatepaths.h"

// The Driver section: each module unloaded and copied, then uvc-gadget.
class DriverJob final : public Job
{
public:
    explicit DriverJob(const UpdatePaths &paths);

    // None without the folder: the section then ends at once.
    static int plannedCommands(const UpdatePaths &paths);

    QString description() const override { return sectionName(SectionId::Driver); }
    std::optional<SectionId> section() const override { return SectionId::Driver; }
    JobOutcome run(JobReport &report) override;

private:
    const UpdatePaths m_paths;
};
