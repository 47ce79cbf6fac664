#pragma once

#include "job.h"

// The Lib section: the libraries copied once there is room for them, then the links whose targets are
// there.
class LibJob final : public Job
{
public:
    // No steps without the folder: the section then fails at once.
    LibJob(const UpdatePaths &paths, const UpdateConfig &config);

    QString description() const override { return sectionName(SectionId::Lib); }
    std::optional<SectionId> section() const override { return SectionId::Lib; }
    JobOutcome run(JobReport &report) override;

    // The copies (Steps::copyLibs) and the links, as the legacy preparation makes them too: only the
    // libraries whose copy succeeded, and those there already, are targets of links; a link to any other
    // would dangle, and is refused.
    static JobOutcome copyAndLink(JobReport &report, const UpdatePaths &paths, const QList<Step> &copies,
                                  const QList<Step> &links);

private:
    qsizetype m_copies = 0;
};
