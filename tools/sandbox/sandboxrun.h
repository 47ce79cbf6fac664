#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// One run of a command on the simulated device: the sandbox puts the recording sudo first on its
// PATH and the device's folder in place of /usr/local/Pellavo. The run is judged by the tool's signs of
// life (see ToolActivity), never by wall time alone.
namespace SandboxRun {

struct Launch
{
    QString sandbox;  // the sandbox program
    QString fakeSudo; // the recording sudo
    QString root;     // the device's folder, or "auto" for a fresh one removed afterwards
    bool withPellavo = true;
    QString
        pellavoSize; // when set, the Pellavo folder is an empty file system of this size (a full partition)
    // Folders under the root, each on a file system of its own size, as "DIR=SIZE" (tmpfs sizes): a nearly
    // full partition under a stand-in system folder. What a folder held is there, and what the command
    // left stays, unless the run is ended from outside.
    QStringList smallFileSystems;
    QStringList command; // what runs inside the sandbox, the program first
    QProcessEnvironment environment;
    // Leaves the command's standard input open (a pipe nobody writes to), as a terminal would.
    bool standardInputOpen = false;
    // Puts the command's standard output on a pseudo-terminal, as an engineer's shell has it; what it
    // writes there is the outcome's standard output, with the terminal's line ends made plain again.
    bool standardOutputOnATerminal = false;
    // The command is killed when the calling thread ends, by a signal included, so that nothing of it
    // goes on writing in the device's folder after its caller has gone.
    bool endsWithCaller = false;

    // Files the tool writes as it works, whose growth is a sign of life.
    QStringList watchedFiles;
    qint64 startLimitMs = 0;
    qint64 idleLimitMs = 0;
    // Polled with all the output so far; the run is ended as soon as it holds.
    std::function<bool(const QString &output)> stopWhen;
    // Called at every poll while the command runs, for a live account of its progress.
    std::function<void()> whileRunning;
};

struct Outcome
{
    enum class Ending
    {
        Exited,
        Stopped,   // stopWhen held
        Idle,      // quiet for longer than the idle limit since its last sign of life
        NotStarted // no sign of life within the start-up limit, or the sandbox could not be started
    };

    bool started = false;
    Ending ending = Ending::NotStarted;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QString output; // standard output and standard error together, as they were read
    QString standardOutput;
    QString standardError;
};

// The folder of the device's root that the command sees as /usr/local/Pellavo.
QString pellavoDir(const QString &root);

// The machine's environment with the offscreen platform and the recording sudo's log and rules (an empty
// path leaves the sudo's own default), without a result file named elsewhere.
QProcessEnvironment environment(const QString &sudoLog, const QString &sudoRules);

// Runs the command until it ends, or ends it when it is quiet, never started or stopWhen holds.
Outcome run(const Launch &launch);

// Why the sandbox cannot start on this machine; empty when it can.
QString problem(const QString &sandbox, const QString &fakeSudo);

// The calls recorded in a recording sudo's log, each as its argument list, without "sudo".
QList<QStringList> readSudoLog(const QString &path);

// A file of the device as it stands: empty when it is missing or unreadable.
QByteArray readFile(const QString &path);
// Puts a file on the device whole, with the folders it lies in; false when it could not.
bool writeFile(const QString &path, const QByteArray &content);

} // namespace SandboxRun
