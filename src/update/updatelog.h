#pragma once

#include "plan.h"

#include <QList>
#include <QString>
#include <QStringList>

struct Command;
struct CommandOutcome;
struct Failure;

// How the update reports what it does, without knowing who listens: the window shows it, a test records
// it. The update writes the journal itself.
class UpdateLog
{
public:
    virtual ~UpdateLog() = default;
    // One that says nothing, for a run that reports only to the journal.
    static UpdateLog &silent();

    // A line of the log view, as the user reads it.
    virtual void line(const QString &text) = 0;
    virtual void commandStarted(const Command &command);
    virtual void commandEnded(const Command &command, const CommandOutcome &outcome);
    // The kernel installer runs, for `elapsedMs` so far: the update waits for it, with nothing else
    // meanwhile, and calls this at each look at it; a window draws the wait's line. Returns how long until
    // the next look; the installer's end cuts it short. By default nothing is shown.
    virtual qint64 kernelInstallRunning(qint64 elapsedMs);
    // The kernel installer has ended; called after each wait, even one that ended before its first look.
    virtual void kernelInstallEnded();
    // The kernel install runs past its time limit and goes on: `text` says so, and that the power must stay
    // on. By default it is a line of the log.
    virtual void overdue(const QString &text);

    // Something the section being run needed did not happen: failureLine() is what the log view shows of
    // it, in the window's language, and the journal records that line with the engineer's English
    // ("Failed: sudo apt-get ... (exit 100)", the failure's own line) beside it. A window says it in words,
    // from the failure's facts; by default it is the engineer's line. failed() shows it, by default as a
    // line of the log.
    virtual QString failureLine(const Failure &failure) const;
    virtual void failed(const Failure &failure);
    // What this start leaves due, said once before the hand-over: `attempt` of `maxAttempts`, and whether
    // a later start tries again; no sections for the legacy preparation. As with a failure, leftDueLine()
    // is what the log view shows, recorded with `engineerLine` ("Not completed: Apt_Get. ...") beside it,
    // and by default `engineerLine` itself; leftDue() shows it, by default as a line of the log.
    enum class Retry
    {
        NextStart,
        AttemptsUsedUp,
        NotRecorded // the configuration could not record what was done
    };
    virtual QString leftDueLine(const QString &engineerLine, const QList<SectionId> &sections, int attempt,
                                int maxAttempts, Retry retry) const;
    virtual void leftDue(const QString &engineerLine, const QList<SectionId> &sections, int attempt,
                         int maxAttempts, Retry retry);

    // The progress of a start: its due sections before the first runs, each section's start and end.
    virtual void planned(const QList<PlannedStep> &steps);
    // The legacy preparation starts, after planned() has given the steps of the starts that follow it where
    // its configuration plans them.
    virtual void preparationStarted();
    virtual void stepStarted(SectionId section);
    virtual void stepEnded(SectionId section, bool succeeded);
    // The board restarts once this returns and the milliseconds it returns have passed, so that what the
    // window says last can be read; what the start finished is recorded already. By default at once.
    virtual int aboutToReboot();
    // The work ends once this returns and the milliseconds it returns have passed: the camera application
    // starts, or the dialog of a start without the automatic mode stays open. By default at once.
    enum class Handover
    {
        CameraApplication,
        RestingDialog
    };
    virtual int aboutToHandOver(Handover to);
    // The kernel could not be installed: the start neither restarts the board nor starts the camera
    // application, and the window stays until it is closed.
    virtual void kernelNotInstalled();
    // The start has handed over to the camera application, or tried and failed: nothing more comes.
    virtual void handedOverToCameraApplication();
    // The start ran no command and changed no file: this machine is not the board (see MachineGuard).
    virtual void refusedOffTheBoard();
};
