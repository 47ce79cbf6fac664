#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

class QProcess;

// What became of one command the tool started.
struct CommandOutcome
{
    QStringList command; // the program first, then its arguments, as started
    bool started = false;
    bool detached = false; // started in the background and not waited for
    bool killedBySignal = false;
    int exitCode = -1; // the exit status, or the signal's number when killedBySignal
    qint64 durationMs = 0;
    QByteArray outputTail; // the end of standard output and error together

    bool succeeded() const { return started && (detached || (!killedBySignal && exitCode == 0)); }
    // "exit 100", "signal 9", "not started", or "started" for a command left running in the background
    QString status() const;
    // The command as a shell would take it, for the log view: "sudo cp -rf '/opt/a b' /etc/."
    QString commandLine() const;
};

// The one place that starts the tool's commands, so that every command's outcome is known and journaled.
// Children read end-of-file on standard input: a command that asks a question cannot hold the board on
// the dialog.
namespace CommandRunner {

constexpr int kOutputTailBytes = 4096;

// Runs the command and waits for it without an event loop; what it prints goes to the tool's standard
// error as well.
CommandOutcome run(const QStringList &command);

// Runs a fixed command line through the system shell and waits for it.
CommandOutcome runShellLine(const QString &commandLine);

// Starts the command in the background; the outcome says only whether it started.
CommandOutcome startDetached(const QStringList &command);

// One run on a process object that the caller waits for in its own way (the dialog keeps its window live
// meanwhile). The caller hands over the output it reads and calls finish() once the process has ended or
// failed to start.
class Run
{
public:
    Run(QProcess *process, const QStringList &command);

    // Starts the command and waits for it to start, at most 30 s; false when it could not be started.
    bool start();
    void addOutput(const QByteArray &bytes);
    CommandOutcome finish();

private:
    QProcess *m_process;
    CommandOutcome m_outcome;
    QElapsedTimer m_clock;
};

// Records an outcome in the journal (and, for a failure, in the debug output); every path above does it.
void report(const CommandOutcome &outcome);

} // namespace CommandRunner
