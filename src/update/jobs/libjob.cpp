#include "libjob.h"

#include "jobreport.h"

#include <QFileInfo>

namespace {

// A link to a library that was neither copied nor is on the system already would dangle. A library that
// is there as a dangling link counts as absent.
JobOutcome linkLibraries(JobReport &report, const UpdatePaths &paths, QStringList available,
                         QProcess *process)
{
    for (const LibLink &link : Steps::libLinks()) {
        for (const QString &name : {link.target, link.name}) {
            if (!available.contains(name) && QFileInfo::exists(paths.libraryDir() + QLatin1Char('/') + name))
                available << name;
        }
    }
    return report.runSteps(Steps::createLibLinks(available), process);
}

} // namespace

LibJob::LibJob(const UpdatePaths &paths, QProcess *process) : m_paths(paths), m_process(process) {}

int LibJob::plannedCommands(const UpdatePaths &paths)
{
    if (!QFileInfo(paths.libDir()).isDir())
        return 0;
    return commandsOf(Steps::copyLibs(paths.libDir()) + Steps::createLibLinks(Steps::linkedLibraries()));
}

JobOutcome LibJob::run(JobReport &report)
{
    JobOutcome outcome = payloadFolderExists(report, m_paths, m_paths.libDir(), QStringLiteral("Lib"));
    if (!outcome.succeeded())
        return outcome;
    const QList<Step> copies = Steps::copyLibs(m_paths.libDir());
    outcome = roomFor(report, m_paths, copies);
    if (!outcome.succeeded())
        return outcome;
    outcome = copyAndLink(report, m_paths, copies, m_process);
    report.syncDisks(5);
    return outcome;
}

// Only the libraries whose copy succeeded are link targets.
JobOutcome LibJob::copyAndLink(JobReport &report, const UpdatePaths &paths, const QList<Step> &copies,
                               QProcess *process)
{
    JobOutcome outcome;
    QStringList copied;
    for (const Step &step : copies) {
        const JobOutcome copy = report.runStep(step, process);
        outcome &= copy;
        if (copy.succeeded() && !step.payloadFile.isEmpty())
            copied << step.payloadFile;
    }
    outcome &= linkLibraries(report, paths, copied, process);
    return outcome;
}
