#pragma once

#include "job.h"

// The Apt_Get section: the distribution's packages installed once dpkg is free and whole, each apt-get
// within the section's time limit.
class AptGetJob final : public Job
{
public:
    AptGetJob(const UpdatePaths &paths, const UpdateConfig &config);

    QString description() const override { return sectionName(SectionId::AptGet); }
    std::optional<SectionId> section() const override { return SectionId::AptGet; }
    JobOutcome run(JobReport &report) override;
};
