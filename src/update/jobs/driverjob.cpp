/*
 * Plans driver copies followed by one closing sync step, and runs them once the folder and free
 * space checks pass.
 */
#include "driverjob.h"

#include "jobreport.h"

#include <QFileInfo>

DriverJob::DriverJob(const UpdatePaths &paths, const UpdateConfig &) : Job(paths)
{
    if (!QFileInfo(paths.driverDir()).isDir())
        return;
    m_steps << Steps::copyDrivers(paths.driverDir(), true) << Steps::copyUvcGadget(paths.driverDir())
            << Steps::syncs(5);
}

JobOutcome DriverJob::run(JobReport &report)
{
    JobOutcome outcome = payloadFolderExists(report, m_paths, m_paths.driverDir(), QStringLiteral("Driver"));
    if (!outcome.succeeded())
        return outcome;
    StepsInOrder steps(m_steps);
    // Takes all but the last step: of six planned, five are installs and the sixth is the sync.
    const QList<Step> installs = steps.next(m_steps.size() - 1);
    outcome = roomFor(report, m_paths, installs);
    if (!outcome.succeeded())
        return outcome;
    outcome = report.runSteps(installs);
    // Runs even after a failed install, so the copies that succeeded reach the disk.
    report.runStep(steps.next());
    return outcome;
}
