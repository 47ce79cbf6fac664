#pragma once

#include "joboutcome.h"
#include "steps.h"
#include "updateconfig.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

class JobReport;
struct UpdatePaths;

// One part of the update's work: a section, or the preparation of a board from an old version. A start
// asks a job what it plans, then runs it; the job says how it goes through the report it is given, on the
// GUI thread.
class Job
{
    Q_DECLARE_TR_FUNCTIONS(Job)

public:
    virtual ~Job() = default;
    // What the job does, as the engineer reads it in the journal and the log.
    virtual QString description() const = 0;
    // The section whose time limit the job's commands take; none for the preparation.
    virtual std::optional<SectionId> section() const = 0;
    virtual JobOutcome run(JobReport &report) = 0;

protected:
    static int commandsOf(const QList<Step> &steps);
    // Before a job installs files: each file system they go onto has room for all of them with a margin,
    // so that no copy runs out of room half-way. Otherwise the job fails before it touches anything.
    static JobOutcome roomFor(JobReport &report, const UpdatePaths &paths, const QList<Step> &steps);
    // A payload folder that is a link out of the application directory fails its work, as an entry that
    // is one does: its files would be installed as root from wherever it leads.
    static JobOutcome payloadFolderWithin(JobReport &report, const UpdatePaths &paths, const QString &dir);
    // A payload folder that is not there, or leads out of the payload, fails its section, which stays due.
    static JobOutcome payloadFolderExists(JobReport &report, const UpdatePaths &paths, const QString &dir,
                                          const QString &name);
};
