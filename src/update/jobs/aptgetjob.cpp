/*
 * Plans the package steps when constructed, then runs them only after the locks are free and dpkg
 * is ready; the first of these stages to fail ends the run with its outcome.
 */
#include "aptgetjob.h"

#include "jobreport.h"
#include "packagelocks.h"

AptGetJob::AptGetJob(const UpdatePaths &paths, const UpdateConfig &config) : Job(paths)
{
    m_steps = Steps::installDistributionPackages(
        config.timeLimitSeconds(SectionId::AptGet).value_or(TimeLimits::kPackageSeconds));
}

JobOutcome AptGetJob::run(JobReport &report)
{
    PackageLocks locks(report, m_paths);
    JobOutcome outcome = locks.waitUntilFree();
    if (outcome.succeeded())
        outcome = locks.dpkgReady();
    if (outcome.succeeded())
        outcome = report.runSteps(m_steps);
    return outcome;
}
