#pragma once

#include "job.h"

// The Driver section: each module unloaded and copied, then uvc-gadget, once there is room for them.
class DriverJob final : public Job
{
public:
    // No steps without the folder: the section then fails at once.
    DriverJob(const UpdatePaths &paths, const UpdateConfig &config);

    QString description() const override { return sectionName(SectionId::Driver); }
    std::optional<SectionId> section() const override { return SectionId::Driver; }
    JobOutcome run(JobReport &report) override;
};
