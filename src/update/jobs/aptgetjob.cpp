/*
 * Installs the distribution's packages in three stages, each entered only if the one before
 * succeeded: the wait for the package locks, dpkg made ready, then the install steps. The first
 * stage that fails gives the section its outcome.
 */
#include "aptgetjob.h"

#include "jobreport.h"
#include "packagelocks.h"

AptGetJob::AptGetJob(const UpdatePaths &paths, const QString &lockFolder, int timeLimitSeconds,
                     QProcess *process)
    : m_paths(paths), m_lockFolder(lockFolder), m_timeLimitSeconds(timeLimitSeconds), m_process(process)
{
}

int AptGetJob::plannedCommands(const UpdatePaths &)
{
    return commandsOf(Steps::installDistributionPackages());
}

JobOutcome AptGetJob::run(JobReport &report)
{
    PackageLocks locks(report, m_paths, m_lockFolder);
    JobOutcome outcome = locks.waitUntilFree();
    if (outcome.succeeded())
        outcome = locks.dpkgReady();
    if (outcome.succeeded())
        outcome = report.runSteps(Steps::installDistributionPackages(m_timeLimitSeconds), m_process);
    return outcome;
}
