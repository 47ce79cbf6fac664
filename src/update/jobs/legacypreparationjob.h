#pragma once

#include "job.h"
#include "updatepaths.h"

// The preparation of a board updated from an old version: the desktop entries swapped, what the payload
// holds of the libraries, drivers and start-up files copied, and the configuration replaced by its variant.
// The start records it and restarts the board.
class LegacyPreparationJob final : public Job
{
public:
    explicit LegacyPreparationJob(const UpdatePaths &paths);

    QString description() const override { return QStringLiteral("Legacy preparation"); }
    std::optional<SectionId> section() const override { return std::nullopt; }
    JobOutcome run(JobReport &report) override;

private:
    const UpdatePaths m_paths;
};
