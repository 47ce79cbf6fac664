#pragma once

#include "joboutcome.h"
#include "steps.h"

#include <QString>

class QProcess;
class UpdateLog;

// What a job is given to do its work and say how it goes: every command through the one path with its time
// limit and its journal events, lines for the log view, failures. The job knows nothing of the start that
// runs it.
class JobReport
{
public:
    virtual ~JobReport() = default;

    // Within its time limit, its start and end journaled and told to the log; a command still running at
    // its limit fails the job's work and leaves the rest of it undone.
    virtual CommandOutcome run(const Command &command, QProcess *process = nullptr) = 0;
    virtual void say(const QString &text) = 0;
    // Says what failed (or was refused) and names it in the records; returns the failure. A command's
    // failure comes with the command's outcome.
    virtual JobOutcome fail(const Failure &failure, const CommandOutcome *outcome = nullptr) = 0;
    // The journal first, then the syncs; once one sync hung, none runs again in this start.
    virtual void syncDisks(int times, const Command &sync = Steps::sync()) = 0;
    // A command of the work was ended at its time limit, or its syncs were left out.
    virtual bool workCut() const = 0;
    // A log-out asked the tool to end: nothing new starts.
    virtual bool endAsked() const = 0;
    virtual UpdateLog &log() = 0;

    // A command whose outcome decides whether the work is done: a failure is said with the command as run.
    // A command ended at its limit has said so already.
    JobOutcome decides(const Command &command, const CommandOutcome &outcome);
    // Runs one command whose outcome decides.
    JobOutcome runDeciding(const Command &command);
    JobOutcome runStep(const Step &step, QProcess *process = nullptr);
    JobOutcome runSteps(const QList<Step> &steps, QProcess *process = nullptr);
    // A line said and written to the debug output under the name of the flow that says it.
    void explain(const QString &line, const char *caller);

protected:
    // The engineer's line of a command that failed or was ended, as the log and the journal keep it.
    static QString failedLine(const CommandOutcome &outcome);
};
