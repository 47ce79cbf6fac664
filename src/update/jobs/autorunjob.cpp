/*
 * Swaps the desktop entries, then copies the system settings, with disk syncs after each.
 */
#include "autorunjob.h"

#include "jobreport.h"

AutoRunJob::AutoRunJob(const UpdatePaths &paths) : m_paths(paths) {}

int AutoRunJob::plannedCommands(const UpdatePaths &paths)
{
    return commandsOf(Steps::replaceDesktopEntries(paths.autoRunDir())
                      << Steps::copySystemSettings(paths.autoRunDir()));
}

JobOutcome AutoRunJob::run(JobReport &report)
{
    report.say(QStringLiteral("Updating running setting files..."));
    JobOutcome outcome = report.runSteps(Steps::replaceDesktopEntries(m_paths.autoRunDir()));
    report.syncDisks(5);
    // Tried even when the swap failed: a success here does not clear that failure, and its words
    // stay the section's.
    outcome &= report.runStep(Steps::copySystemSettings(m_paths.autoRunDir()));
    report.syncDisks(5);
    return outcome;
}
