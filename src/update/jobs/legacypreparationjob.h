#pragma once

#include "job.h"

// The preparation of a board updated from an old version: the desktop entries swapped, what the payload
// holds of the libraries, drivers and start-up files copied, and the configuration replaced by its variant.
// The start records it and restarts the board.
class LegacyPreparationJob final : public Job
{
public:
    explicit LegacyPreparationJob(const UpdatePaths &paths);

    // What the preparation copies from the payload in `paths`: what the payload holds. A folder that is not
    // there is passed over, not a failure.
    struct Copies
    {
        bool desktopEntries = true;  // AutoRun's entry replaces the camera application's, always
        bool libraries = false;      // Lib's libraries and their links, when Lib is there
        bool drivers = false;        // Driver's modules and uvc-gadget, when Driver is there
        bool systemSettings = false; // AutoRun's start-up files, which come with the drivers
    };
    static Copies copiesOf(const UpdatePaths &paths);

    QString description() const override { return QStringLiteral("Legacy preparation"); }
    std::optional<SectionId> section() const override { return std::nullopt; }
    JobOutcome run(JobReport &report) override;

private:
    Copies m_copies;
    qsizetype m_libraries = 0;
    qsizetype m_drivers = 0;
    qsizetype m_settings = 0;
};
