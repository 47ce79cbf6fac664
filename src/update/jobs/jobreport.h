#pragma once

#include "joboutcome.h"
#include "steps.h"

#include <QString>

#include <functional>

class CheckRunEnvThread;
class UpdateLog;

// What the kernel's job needs of the start beside its commands: the one installer thread, which the start
// owns and waits for, and the records its install writes at once.
struct KernelInstallation
{
    CheckRunEnvThread *installer = nullptr;
    // The package is in: recorded before the syncs, so that a power cut cannot fall between the install and
    // its record.
    std::function<void()> installed;
    // The section's install is over and good.
    std::function<void()> succeeded;
};

// What a job is given to do its work and say how it goes: every command through the one path with its time
// limit and its journal events, lines for the log view, failures. The job knows nothing of the start that
// runs it.
class JobReport
{
public:
    virtual ~JobReport() = default;

    // Within its time limit, its start and end journaled and told to the log; a command still running at
    // its limit fails the job's work and leaves the rest of it undone. The commands of a section's planned
    // steps, syncs aside, run on the process that the runner has for the section (see JobRunner).
    virtual CommandOutcome run(const Command &command) = 0;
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
    // Where the start lock, the run lock and the kernel install's output are (KernelInstall::lockFolder()).
    virtual QString lockFolder() const = 0;
    virtual KernelInstallation &kernelInstallation() = 0;

    // A command whose outcome decides whether the work is done: a failure is said with the command as run.
    // A command ended at its limit has said so already.
    JobOutcome decides(const Command &command, const CommandOutcome &outcome);
    // Runs one command whose outcome decides.
    JobOutcome runDeciding(const Command &command);
    // Its progress line, then its commands, each that needs the ones before it only when they succeeded;
    // a refused step fails without a command, a burst of syncs is syncDisks().
    JobOutcome runStep(const Step &step);
    JobOutcome runSteps(const QList<Step> &steps);
    // A line said and written to the debug output under the name of the flow that says it.
    void explain(const QString &line, const char *caller);

protected:
    // The engineer's line of a command that failed or was ended, as the log and the journal keep it.
    static QString failedLine(const CommandOutcome &outcome);
};
