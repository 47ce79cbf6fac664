#pragma once

#include "joboutcome.h"
#include "steps.h"
#include "updateconfig.h"

#include <QString>

#include <optional>

class JobReport;

// One part of the update's work: a section, or the preparation of a board from an old version. A start
// asks a job what it plans, then runs it; the job says how it goes through the report it is given, on the
// GUI thread.
class Job
{
public:
    virtual ~Job() = default;
    // What the job does, as the engineer reads it in the journal and the log.
    virtual QString description() const = 0;
    // The section whose time limit the job's commands take; none for the preparation.
    virtual std::optional<SectionId> section() const = 0;
    virtual JobOutcome run(JobReport &report) = 0;

protected:
    static int commandsOf(const QList<Step> &steps);
    // A payload folder that is not there fails its section, which stays due.
    static JobOutcome payloadFolderExists(JobReport &report, const QString &dir, const QString &name);
};
