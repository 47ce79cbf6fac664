/*
 * Gives the jobs their shared count of planned commands and their check for a payload folder.
 */
#include "job.h"

#include "jobreport.h"

#include <QFileInfo>

int Job::commandsOf(const QList<Step> &steps)
{
    // Steps of 3, 0 and 1 commands give 4.
    int commands = 0;
    for (const Step &step : steps)
        commands += int(step.commands.size());
    return commands;
}

JobOutcome Job::payloadFolderExists(JobReport &report, const QString &dir, const QString &name)
{
    if (QFileInfo(dir).isDir())
        return JobOutcome::done();
    return report.fail(QStringLiteral("Failed: the %1 folder is missing: %2").arg(name, dir));
}
