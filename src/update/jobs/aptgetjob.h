#pragma once

#include "job.h"
#include "updatepaths.h"

class QProcess;

// The Apt_Get section: the distribution's packages installed once dpkg is free and whole.
class AptGetJob final : public Job
{
public:
    // Each apt-get is bounded by `timeLimitSeconds`; they run on `process` when one is given.
    AptGetJob(const UpdatePaths &paths, const QString &lockFolder, int timeLimitSeconds, QProcess *process);

    static int plannedCommands(const UpdatePaths &paths);

    QString description() const override { return sectionName(SectionId::AptGet); }
    std::optional<SectionId> section() const override { return SectionId::AptGet; }
    JobOutcome run(JobReport &report) override;

private:
    const UpdatePaths m_paths;
    const QString m_lockFolder;
    const int m_timeLimitSeconds;
    QProcess *m_process;
};
