#pragma once

#include <QJsonObject>
#include <QString>

class QProcess;
class UpdateLog;

// What a window needs of the update it shows, and all it gets: the update reports to it through an
// UpdateLog (its lines, its commands' words, its plan's progress, its failures as facts) and is driven
// through these calls. UpdateRun is the update; a window test may put another in its place.
class Update
{
public:
    virtual ~Update() = default;

    // The switch the tool was started with: the window ends the program once the update hands over.
    virtual bool autoMode() const = 0;
    // Only before the start: what the update reports to, and the window's processes that the Lib section's
    // and the package installs' commands run on; the window's slots look at their output
    // (outputToShow()).
    virtual void show(UpdateLog &log, QProcess *libCommands, QProcess *packageCommands) = 0;
    // The folder of the running tool, which holds the payload and the configuration.
    virtual void setApplicationDir(const QString &dir) = 0;
    virtual void start() = 0;
    // Until the update has handed over, nothing may end the work.
    virtual bool isWorking() const = 0;
    // The hand-over did not happen as meant: the camera application could not be started, a reboot was
    // refused, or the start ran nothing because this machine is not the board.
    virtual bool handOverFailed() const = 0;
    // The whole of a line the window had to shorten, for the journal.
    virtual void journalShortenedLine(const QString &text) = 0;

    // The window's named operations, which the update does: the kernel package of the Kernel folder (of
    // several the last by name), the result file's rewrite, the configuration's reading and saving.
    virtual QString lastKernelPackageByName() const = 0;
    virtual bool writeFinishCheck(QJsonObject &result) = 0;
    virtual void readConfig() = 0;
    virtual bool saveConfig() = 0;
};

// The window's own process runner: a command run on one of its processes as the update runs every
// command (CommandRunner), whether it started; and the part of a read of its output that the window's read
// slot shows, so that each byte reaches the tool's output once and bounded.
namespace WindowProcesses {
bool run(QProcess &process, const QStringList &command);
QByteArray outputToShow(const QProcess &process, const QByteArray &read);
} // namespace WindowProcesses
