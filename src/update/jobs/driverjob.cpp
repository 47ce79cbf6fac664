#include "driverjob.h"

#include "jobreport.h"

#include <QFileInfo>

DriverJob::DriverJob(const UpdatePaths &paths) : m_paths(paths) {}

int DriverJob::plannedCommands(const UpdatePaths &paths)
{
    if (!QFileInfo(paths.driverDir()).isDir())
        return 0;
    return commandsOf(Steps::copyDrivers(paths.driverDir(), true) << Steps::copyUvcGadget(paths.driverDir()));
}

JobOutcome DriverJob::run(JobReport &report)
{
    JobOutcome outcome = payloadFolderExists(report, m_paths, m_paths.driverDir(), QStringLiteral("Driver"));
    if (!outcome.succeeded())
        return outcome;
    const QList<Step> steps = Steps::copyDrivers(m_paths.driverDir(), true)
                              << Steps::copyUvcGadget(m_paths.driverDir());
    outcome = roomFor(report, m_paths, steps);
    if (!outcome.succeeded())
        return outcome;
    outcome = report.runSteps(steps);
    report.syncDisks(5);
    return outcome;
}
