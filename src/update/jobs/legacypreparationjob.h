#pragma once

#include "job.h"
#include "progressplan.h"
#include "updatepaths.h"

// The preparation of a board updated from an old version: the desktop entries swapped, what the payload
// holds of the libraries, drivers and start-up files copied, and the configuration replaced by its variant.
// The start records it and restarts the board.
class LegacyPreparationJob final : public Job
{
public:
    explicit LegacyPreparationJob(const UpdatePaths &paths);

    // The steps of the starts after the preparation, from the configuration it installs, numbered from the
    // second part; none when that configuration cannot be read.
    static std::optional<QList<PlannedStep>>
    stepsAfter(const UpdatePaths &paths, const std::optional<QVersionNumber> &fromVersion, bool autoMode);

    QString description() const override { return QStringLiteral("Legacy preparation"); }
    std::optional<SectionId> section() const override { return std::nullopt; }
    JobOutcome run(JobReport &report) override;

private:
    const UpdatePaths m_paths;
};
