#pragma once

#include "job.h"
#include "updatepaths.h"

// The AutoRun section: the desktop entries swapped, then the start-up files installed, once there is room
// for all of them.
class AutoRunJob final : public Job
{
public:
    explicit AutoRunJob(const UpdatePaths &paths);

    static int plannedCommands(const UpdatePaths &paths);

    QString description() const override { return sectionName(SectionId::AutoRun); }
    std::optional<SectionId> section() const override { return SectionId::AutoRun; }
    JobOutcome run(JobReport &report) override;

    // The swap, as the legacy preparation makes it too.
    static JobOutcome replaceDesktopEntries(JobReport &report, const DesktopEntrySwap &swap);

private:
    const UpdatePaths m_paths;
};
