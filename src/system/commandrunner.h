#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

// What became of one command the tool started.
struct CommandOutcome
{
    QStringList command; // the program first, then its arguments, as started
    bool started = false;
    bool detached = false; // started in the background and not waited for
    bool killedBySignal = false;
    int exitCode = -1; // the exit status, or the signal's number when killedBySignal
    // Ended by the runner at its time limit (its process group sent SIGTERM, then SIGKILL).
    bool timedOut = false;
    int timeLimitSeconds = 0; // none when 0
    qint64 durationMs = 0;
    QByteArray outputTail; // the end of standard output and error together

    bool succeeded() const
    {
        return started && (detached || (!timedOut && !killedBySignal && exitCode == 0));
    }
    // "exit 100", "signal 9", "not started", "ended at its time limit of 120 s", or "started" for a command
    // left running in the background
    QString status() const;
    // The command as a shell would take it, for the log view: "sudo cp -rf '/opt/a b' /etc/."
    QString commandLine() const;
    // The last line of the output that holds more than blanks, bounded (CommandRunner::lastOutputLine).
    QString lastOutputLine() const;
};

// What the journal tells of a command beside its arguments: whether it is a sync of the disks, the section
// whose work runs it, and why that work added it to its plan on the way ("dpkg's records were half-done").
struct CommandTags
{
    bool isSync = false;
    std::optional<QString> section;
    std::optional<QString> added;
};

// The one place that starts the tool's commands, so that every command's outcome is known and journaled,
// its start as well as its end: a command that hangs shows in the journal as started and never ended. A
// failure also goes to the debug output.
// Children read end-of-file on standard input: a command that asks a question cannot hold the board on
// the dialog. Each child leads a session of its own, so that a command ended at its time limit ends with
// all it started (sudo and the program it runs), and a signal meant for the tool does not reach it.
//
// The commands the tool waits for speak one known language, whatever the board's: they run with
// LC_ALL=C.UTF-8 and without LANGUAGE (which gettext would follow under any locale but plain C), and sudo
// keeps both choices for the program it runs. So the reasons the tool reads from their output mean what it
// expects. The tool's own locale, and so the window's language, stays the board's.
//
// What a command prints reaches the tool's standard error at most once and bounded: its first
// kShownBeginningBytes as they come, and once it has ended the last kOutputTailBytes, after a line that says
// how many bytes between were left out. The runner keeps no more of it than that tail.
namespace CommandRunner {

constexpr int kOutputTailBytes = 4096;
constexpr int kShownBeginningBytes = 8192;
// The reason a failure gives in the result file: the last line of the output, cut to this many characters.
constexpr int kLastOutputLineChars = 200;

// A command as a shell would take it (a fixed shell line as the line itself).
QString commandLine(const QStringList &command);
// The last line of `output` that holds more than blanks, trimmed and cut to kLastOutputLineChars (its last
// character then an ellipsis); empty when there is none.
QString lastOutputLine(const QByteArray &output);
// After SIGTERM at the time limit, how long a command has to end before its group gets SIGKILL.
constexpr int kTerminationGraceMs = 3000;

// Runs the command and waits for it. Where an event loop can run, the wait runs one, so that a window
// goes on drawing however long the command takes; each event of the thread is handled meanwhile.
//
// Given a process object, the command runs on it; the runner reads its output, and an owner that looks at
// the output too peeks at it and shows what outputToShow() gives. With a time limit (seconds, 0 for none),
// a command still running at the limit is ended, and its outcome says so.
// `tags` go into the journal's events of the command.
CommandOutcome run(const QStringList &command, QProcess *process = nullptr, int timeLimitSeconds = 0,
                   const CommandTags &tags = {});

// For the owner of a process that looks at each read of a command's output before the runner reads the
// same bytes (a window's read slot): the part of `read` that it is to show. What a look shows the runner
// does not print again, and the looks and the runner together show no more than the bounded beginning.
// All of `read` when the runner runs no command on the process.
QByteArray outputToShow(const QProcess &process, const QByteArray &read);

// Descriptors the tool opened, handed to a child as its standard input (`input`) and as its standard output
// and error (`output`) in place of end-of-file and the runner's reading; -1 keeps the default. Only these
// three reach a command that sudo runs: it closes every other descriptor first.
struct StandardStreams
{
    int input = -1;
    int output = -1;
};

// As run() without a process object or a time limit, with the child's standard streams taken from
// `streams`. Output that goes to a descriptor of the caller's is not read.
CommandOutcome runWithStreams(const QStringList &command, const StandardStreams &streams,
                              const CommandTags &tags = {});

// A fixed command line as the system shell runs it: the program first, then its arguments.
QStringList shellCommand(const QString &commandLine);

// How long a command started in the background is watched for an end that says it failed to start:
// sudo refusing, a program missing or not executable all end it in milliseconds.
constexpr int kDetachedWatchMs = 1500;

// Starts the command in the background, in a session of its own, and watches it for `watchMs`: the outcome
// is its end within that time, or that it started and runs on. Such a command is the camera application,
// which outlives the tool and speaks to the person at the camera: it runs in the board's language.
CommandOutcome startDetached(const QStringList &command, const CommandTags &tags = {},
                             int watchMs = kDetachedWatchMs);

} // namespace CommandRunner
