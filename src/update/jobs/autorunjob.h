#pragma once

#include "job.h"

// The AutoRun section: the desktop entries swapped, then the start-up files installed, once there is room
// for all of them.
class AutoRunJob final : public Job
{
public:
    AutoRunJob(const UpdatePaths &paths, const UpdateConfig &config);

    QString description() const override { return sectionName(SectionId::AutoRun); }
    std::optional<SectionId> section() const override { return SectionId::AutoRun; }
    JobOutcome run(JobReport &report) override;

    // The steps of the swap in the order they run: the two installs of the tool's entry, a sync, the
    // removals of the camera application's entries. The legacy preparation makes it too.
    static QList<Step> desktopEntrySwap(const QString &autoRunDir);
    static constexpr qsizetype kSwapSteps = 4;
    // Runs the steps of desktopEntrySwap(): the removals only once both installs are in place and synced.
    static JobOutcome replaceDesktopEntries(JobReport &report, const QList<Step> &swap);
    // The files of the swap's installs.
    static QList<Step> installsOf(const QList<Step> &swap) { return swap.mid(0, 2); }
};
