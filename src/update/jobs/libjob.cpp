/*
 * Copies the libraries, makes the links to them and syncs, once the folder and the room have been
 * checked. The constructor plans the steps in that order and run() takes them back in the same
 * one. copyAndLink() works only on what it is passed, so another job can use it with steps of its
 * own.
 */
#include "libjob.h"

#include "jobreport.h"

#include <QFileInfo>

LibJob::LibJob(const UpdatePaths &paths, const UpdateConfig &) : Job(paths)
{
    if (!QFileInfo(paths.libDir()).isDir())
        return;
    const QList<Step> copies = Steps::copyLibs(paths.libDir());
    m_copies = copies.size();
    m_steps << copies << Steps::createLibLinks(Steps::linkedLibraries()) << Steps::syncs(5);
}

JobOutcome LibJob::run(JobReport &report)
{
    JobOutcome outcome = payloadFolderExists(report, m_paths, m_paths.libDir(), QStringLiteral("Lib"));
    if (!outcome.succeeded())
        return outcome;
    StepsInOrder steps(m_steps);
    const QList<Step> copies = steps.next(m_copies);
    outcome = roomFor(report, m_paths, copies);
    if (!outcome.succeeded())
        return outcome;
    outcome = copyAndLink(report, m_paths, copies, steps.next(Steps::libLinks().size()));
    report.runStep(steps.next());
    return outcome;
}

// A library that is there as a dangling link counts as absent.
JobOutcome LibJob::copyAndLink(JobReport &report, const UpdatePaths &paths, const QList<Step> &copies,
                               const QList<Step> &links)
{
    JobOutcome outcome;
    QStringList available;
    for (const Step &step : copies) {
        const JobOutcome copy = report.runStep(step);
        outcome &= copy;
        if (copy.succeeded() && !step.payloadFile.isEmpty())
            available << step.payloadFile;
    }
    // A library whose copy failed still counts as available when a file of that name is already in
    // the library folder.
    for (const LibLink &link : Steps::libLinks()) {
        for (const QString &name : {link.target, link.name}) {
            if (!available.contains(name) && QFileInfo::exists(paths.libraryDir() + QLatin1Char('/') + name))
                available << name;
        }
    }
    // Refusals and links are matched by position: `links` has to hold one step for each entry of
    // Steps::libLinks(), in the same order.
    const QList<std::optional<Failure>> refusals = Steps::linkRefusals(available);
    for (qsizetype i = 0; i < links.size(); ++i) {
        Step link = links.at(i);
        link.refusal = refusals.at(i);
        outcome &= report.runStep(link);
    }
    return outcome;
}
