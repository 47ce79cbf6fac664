#include "autorunjob.h"

#include "jobreport.h"

namespace {
constexpr qsizetype kSettingsSteps = 2;
} // namespace

AutoRunJob::AutoRunJob(const UpdatePaths &paths, const UpdateConfig &) : Job(paths)
{
    m_steps << Step{QStringLiteral("Updating running setting files..."), {}, {}};
    m_steps << desktopEntrySwap(paths.autoRunDir()) << Steps::syncs(5);
    m_steps << Steps::copySystemSettings(paths.autoRunDir()) << Steps::syncs(5);
}

QList<Step> AutoRunJob::desktopEntrySwap(const QString &autoRunDir)
{
    const DesktopEntrySwap swap = Steps::replaceDesktopEntries(autoRunDir);
    return swap.installs + QList<Step>{Steps::syncs(1), swap.removals};
}

JobOutcome AutoRunJob::run(JobReport &report)
{
    StepsInOrder steps(m_steps);
    report.runStep(steps.next());
    const QList<Step> swap = steps.next(kSwapSteps);
    const Step &syncAfterSwap = steps.next();
    const QList<Step> settings = steps.next(kSettingsSteps);
    JobOutcome outcome = payloadFolderWithin(report, m_paths, m_paths.autoRunDir());
    if (outcome.succeeded())
        outcome = roomFor(report, m_paths, installsOf(swap) + settings);
    if (!outcome.succeeded())
        return outcome;
    outcome = replaceDesktopEntries(report, swap);
    report.runStep(syncAfterSwap);
    outcome &= report.runSteps(settings);
    report.runStep(steps.next());
    return outcome;
}

// Each install waits for the one before it, and the camera application's entries go only once both are in
// place and on the disk: whatever fails or is cut off, an entry that starts the tool or the camera
// application is left in the autostart folder. A power cut after the sync leaves both, and the next start
// swaps again.
JobOutcome AutoRunJob::replaceDesktopEntries(JobReport &report, const QList<Step> &swap)
{
    for (const Step &install : installsOf(swap)) {
        const JobOutcome installed = report.runStep(install);
        if (!installed.succeeded())
            return installed;
    }
    report.runStep(swap.at(2));
    return report.runStep(swap.at(3));
}
