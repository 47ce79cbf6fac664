#include "autorunjob.h"

#include "jobreport.h"

AutoRunJob::AutoRunJob(const UpdatePaths &paths) : m_paths(paths) {}

int AutoRunJob::plannedCommands(const UpdatePaths &paths)
{
    const DesktopEntrySwap swap = Steps::replaceDesktopEntries(paths.autoRunDir());
    return commandsOf(swap.installs + QList<Step>{swap.removals} +
                      Steps::copySystemSettings(paths.autoRunDir()));
}

JobOutcome AutoRunJob::run(JobReport &report)
{
    report.say(QStringLiteral("Updating running setting files..."));
    const DesktopEntrySwap swap = Steps::replaceDesktopEntries(m_paths.autoRunDir());
    const QList<Step> settings = Steps::copySystemSettings(m_paths.autoRunDir());
    JobOutcome outcome = payloadFolderWithin(report, m_paths, m_paths.autoRunDir());
    if (outcome.succeeded())
        outcome = roomFor(report, m_paths, swap.installs + settings);
    if (!outcome.succeeded())
        return outcome;
    outcome = replaceDesktopEntries(report, swap);
    report.syncDisks(5);
    outcome &= report.runSteps(settings);
    report.syncDisks(5);
    return outcome;
}

// Each install waits for the one before it, and the camera application's entries go only once both are in
// place and on the disk: whatever fails or is cut off, an entry that starts the tool or the camera
// application is left in the autostart folder. A power cut after the sync leaves both, and the next start
// swaps again.
JobOutcome AutoRunJob::replaceDesktopEntries(JobReport &report, const DesktopEntrySwap &swap)
{
    for (const Step &install : swap.installs) {
        const JobOutcome installed = report.runStep(install);
        if (!installed.succeeded())
            return installed;
    }
    report.syncDisks(1);
    return report.runStep(swap.removals);
}
