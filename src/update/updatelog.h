#pragma once

#include <QString>
#include <QStringList>

class CheckRunEnvThread;
struct CommandOutcome;

// How the update reports what it does, without knowing who listens: the window shows it, a test records
// it. The update writes the journal itself.
class UpdateLog
{
public:
    virtual ~UpdateLog() = default;

    // A line of the log view, as the user reads it.
    virtual void line(const QString &text) = 0;
    virtual void commandStarted(const QStringList &command);
    virtual void commandEnded(const QStringList &command, const CommandOutcome &outcome);
    // Returns once the kernel installer has finished. The update goes on with nothing else meanwhile; a
    // window shows its progress line while it waits. By default nothing is shown.
    virtual void waitForKernelInstaller(CheckRunEnvThread &installer);
};
