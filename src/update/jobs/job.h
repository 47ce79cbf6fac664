#pragma once

#include "joboutcome.h"
#include "steps.h"
#include "updateconfig.h"
#include "updatepaths.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

class JobReport;

// One part of the update's work: a section, or the preparation of a board from an old version. A job is
// planned from the payload and the configuration: its steps are made then, once, and are what its run
// goes through, in their order. What the plan cannot know the run decides on the way: a step may be refused
// then (a link whose target was not copied), and a command added (dpkg's records half-done, a second install
// of a kernel left half-done), each such command saying why (Command::addedBecause). The job says how it goes
// through the report it is given, on the GUI thread.
class Job
{
    Q_DECLARE_TR_FUNCTIONS(Job)

public:
    virtual ~Job() = default;
    // What the job does, as the engineer reads it in the journal and the log: the section's name.
    virtual QString description() const = 0;
    // The section whose time limit the job's commands take; none for the preparation.
    virtual std::optional<SectionId> section() const = 0;
    // The steps its run goes through, in their order.
    const QList<Step> &plannedSteps() const { return m_steps; }
    // What the progress counts of them: every command but the syncs.
    int plannedCommands() const;
    virtual JobOutcome run(JobReport &report) = 0;

protected:
    explicit Job(const UpdatePaths &paths) : m_paths(paths) {}

    // Hands the planned steps to a run in their order.
    class StepsInOrder
    {
    public:
        explicit StepsInOrder(const QList<Step> &steps) : m_steps(steps) {}
        const Step &next() { return m_steps.at(m_next++); }
        QList<Step> next(qsizetype count)
        {
            const QList<Step> taken = m_steps.mid(m_next, count);
            m_next += count;
            return taken;
        }

    private:
        const QList<Step> &m_steps;
        qsizetype m_next = 0;
    };

    // Before a job installs files: each file system they go onto has room for all of them with a margin,
    // so that no copy runs out of room half-way. Otherwise the job fails before it touches anything.
    static JobOutcome roomFor(JobReport &report, const UpdatePaths &paths, const QList<Step> &steps);
    // A payload folder that is a link out of the application directory fails its work, as an entry that
    // is one does: its files would be installed as root from wherever it leads.
    static JobOutcome payloadFolderWithin(JobReport &report, const UpdatePaths &paths, const QString &dir);
    // A payload folder that is not there, or leads out of the payload, fails its section, which stays due.
    static JobOutcome payloadFolderExists(JobReport &report, const UpdatePaths &paths, const QString &dir,
                                          const QString &name);

    const UpdatePaths m_paths;
    QList<Step> m_steps;
};
