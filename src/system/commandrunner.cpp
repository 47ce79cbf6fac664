#include "commandrunner.h"

#include "eventwait.h"
#include "journal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kFirstMomentsLookMs = 10;
const QString kShell = QStringLiteral("/bin/sh");

void keepTail(QByteArray &tail, const QByteArray &bytes)
{
    tail += bytes.right(CommandRunner::kOutputTailBytes);
    if (tail.size() > CommandRunner::kOutputTailBytes)
        tail.remove(0, tail.size() - CommandRunner::kOutputTailBytes);
}

bool isShellSafe(QChar c)
{
    return (c.unicode() < 128 && c.isLetterOrNumber()) || QStringLiteral("@%+=:,./-_").contains(c);
}

QString shellQuoted(QString argument)
{
    if (!argument.isEmpty() && std::all_of(argument.cbegin(), argument.cend(), isShellSafe))
        return argument;
    return QLatin1Char('\'') + argument.replace(QLatin1Char('\''), QLatin1String("'\\''")) +
           QLatin1Char('\'');
}

bool isShellLine(const QStringList &command)
{
    return command.size() == 3 && command.at(0) == kShell && command.at(1) == QLatin1String("-c");
}

void writeToStandardError(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// What of one command's output reaches the tool's own output, where the board's session log keeps it on
// the board's only partition: the beginning as it comes (cut at a line's end where one is in it), and once
// the command has ended the end that the tail holds, after a line that says how much was left out between.
// A look at a read shows its part itself, and the runner's read of the same bytes then prints nothing.
class OutputEcho
{
public:
    explicit OutputEcho(const QStringList &command) : m_command(command) {}

    QByteArray lookedAt(const QByteArray &read)
    {
        m_lookedAhead += read.size();
        return beginningOf(read);
    }

    void read(const QByteArray &bytes)
    {
        m_total += bytes.size();
        const qsizetype looked = qsizetype(qMin<qint64>(m_lookedAhead, bytes.size()));
        m_lookedAhead -= looked;
        print(beginningOf(bytes.mid(looked)));
    }

    // `tail`: the output's last bytes.
    void ended(const QByteArray &tail)
    {
        const qint64 notShown = qMax<qint64>(0, m_total - m_shown);
        QByteArray end = tail.right(qsizetype(qMin<qint64>(notShown, tail.size())));
        qint64 leftOut = notShown - end.size();
        if (leftOut == 0) {
            print(end);
            return;
        }
        const qsizetype lineStart = end.indexOf('\n') + 1;
        if (lineStart > 0 && lineStart < end.size()) {
            end.remove(0, lineStart);
            leftOut += lineStart;
        }
        if (!m_printedLineEnded)
            print("\n");
        print(QStringLiteral("update_check: %1 bytes of the output left out, of: %2\n")
                  .arg(leftOut)
                  .arg(CommandRunner::commandLine(m_command))
                  .toUtf8());
        print(end);
    }

private:
    QByteArray beginningOf(const QByteArray &bytes)
    {
        if (m_beginningShown || bytes.isEmpty())
            return {};
        const qint64 room = CommandRunner::kShownBeginningBytes - m_shown;
        if (bytes.size() <= room) {
            m_shown += bytes.size();
            return bytes;
        }
        m_beginningShown = true;
        if (room <= 0)
            return {};
        const qsizetype lineEnd = bytes.lastIndexOf('\n', qsizetype(room) - 1) + 1;
        const QByteArray shown = bytes.left(lineEnd > 0 ? lineEnd : qsizetype(room));
        m_shown += shown.size();
        return shown;
    }

    void print(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        writeToStandardError(bytes);
        m_printedLineEnded = bytes.endsWith('\n');
    }

    QStringList m_command;
    qint64 m_total = 0; // what the runner has read
    qint64 m_shown = 0; // the beginning shown so far, by looks or by the runner
    bool m_beginningShown = false;
    qint64 m_lookedAhead = 0; // what looks have had of the output that the runner has not read yet
    bool m_printedLineEnded = true;
};

// The echo of the command that runs on each process, for its owner's looks. Commands run on more than one
// thread (the kernel install on one of its own), each command's looks on its thread.
QMutex g_echoesGuard;
QHash<const QProcess *, OutputEcho *> g_echoes;

class EchoSeenByLooks
{
public:
    EchoSeenByLooks(const QProcess &process, OutputEcho &echo) : m_process(&process)
    {
        const QMutexLocker locker(&g_echoesGuard);
        g_echoes.insert(m_process, &echo);
    }
    ~EchoSeenByLooks()
    {
        const QMutexLocker locker(&g_echoesGuard);
        g_echoes.remove(m_process);
    }
    EchoSeenByLooks(const EchoSeenByLooks &) = delete;
    EchoSeenByLooks &operator=(const EchoSeenByLooks &) = delete;

private:
    const QProcess *m_process;
};

QProcessEnvironment inKnownLanguage(QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LANGUAGE"));
    return environment;
}

pid_t spawnInItsOwnSession(const QStringList &command)
{
    // Looked up here rather than by posix_spawnp: where the spawn is emulated by a fork (a user-mode
    // emulator), a program that is not there would come back as a child's exit 127, not as not started.
    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty())
        return -1;
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString &argument : command.mid(1))
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// An end within `watchMs` is the command's whole outcome; a command still running then counts as started.
// The watch is a wait like every other: the window goes on drawing the start's outcome meanwhile.
void watchFirstMoments(pid_t pid, int watchMs, CommandOutcome &outcome)
{
    QElapsedTimer watched;
    watched.start();
    outcome.detached = true;
    const auto ended = [pid, &outcome] {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid)
            return false;
        outcome.detached = false;
        outcome.killedBySignal = WIFSIGNALED(status);
        outcome.exitCode = outcome.killedBySignal ? WTERMSIG(status) : WEXITSTATUS(status);
        return true;
    };
    EventWait wait;
    wait.until([&] { return ended() || watched.hasExpired(watchMs); },
               [&] { return qBound(qint64(0), watchMs - watched.elapsed(), qint64(kFirstMomentsLookMs)); });
    outcome.durationMs = watched.elapsed();
}

} // namespace

QString CommandOutcome::status() const
{
    if (!started)
        return QStringLiteral("not started");
    if (detached)
        return QStringLiteral("started");
    if (timedOut)
        return QStringLiteral("ended at its time limit of %1 s").arg(timeLimitSeconds);
    if (killedBySignal)
        return QStringLiteral("signal %1").arg(exitCode);
    return QStringLiteral("exit %1").arg(exitCode);
}

QString CommandOutcome::commandLine() const
{
    return CommandRunner::commandLine(command);
}

QString CommandOutcome::lastOutputLine() const
{
    return CommandRunner::lastOutputLine(outputTail);
}

namespace CommandRunner {

QString commandLine(const QStringList &command)
{
    if (isShellLine(command))
        return command.at(2);
    QStringList quoted;
    for (const QString &argument : command)
        quoted << shellQuoted(argument);
    return quoted.join(QLatin1Char(' '));
}

QString lastOutputLine(const QByteArray &output)
{
    const QList<QByteArray> lines = output.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = QString::fromUtf8(*line).trimmed();
        if (text.isEmpty())
            continue;
        if (text.size() <= kLastOutputLineChars)
            return text;
        return text.left(kLastOutputLineChars - 1) + QChar(0x2026);
    }
    return QString();
}

namespace {

// Ends a command that outlives its time limit, with everything it started: SIGTERM to its process group
// first, so that sudo can pass it on, then SIGKILL once the grace is over.
class TimeBound
{
public:
    explicit TimeBound(int limitSeconds)
        : m_next(limitSeconds > 0 ? QDeadlineTimer(qint64(limitSeconds) * 1000)
                                  : QDeadlineTimer(QDeadlineTimer::Forever))
    {
    }

    // Sends what has fallen due; returns the milliseconds until the next step, -1 for none.
    qint64 act(const QProcess &process)
    {
        if (!m_next.hasExpired())
            return m_next.remainingTime();
        const pid_t group = pid_t(process.processId());
        if (group <= 0)
            return -1;
        if (!m_reached) {
            m_reached = true;
            ::kill(-group, SIGTERM);
            m_next.setRemainingTime(CommandRunner::kTerminationGraceMs);
        } else {
            ::kill(-group, SIGKILL);
            m_next = QDeadlineTimer(QDeadlineTimer::Forever);
        }
        return m_next.remainingTime();
    }

    bool reached() const { return m_reached; }

private:
    QDeadlineTimer m_next;
    bool m_reached = false;
};

// Should event loops stop running (the application quitting), the child is waited for here instead,
// never abandoned; its time limit holds either way.
void waitForEnd(QProcess &process, TimeBound &bound)
{
    EventWait wait;
    wait.wakeOn(&process, &QProcess::finished);
    wait.until([&process] { return process.state() == QProcess::NotRunning; },
               [&process, &bound] { return bound.act(process); },
               [&process](int sliceMs) { process.waitForFinished(sliceMs); });
}

// The runner reads what the command prints, as it comes: an owner of the process that looks at it too
// peeks and leaves it here. Only the tail stays, however much the command prints. A command whose output
// goes elsewhere (a file, or nowhere) has none to read.
void readOutput(QProcess &process, OutputEcho &echo, CommandOutcome &outcome)
{
    if (!process.isReadable())
        return;
    const QByteArray output = process.readAllStandardOutput();
    echo.read(output);
    keepTail(outcome.outputTail, output);
}

// In the child, between fork and exec: only calls that are safe there.
void takeStreamsAndLeadSession(const StandardStreams &streams)
{
    if (streams.input >= 0)
        ::dup2(streams.input, STDIN_FILENO);
    if (streams.output >= 0) {
        ::dup2(streams.output, STDOUT_FILENO);
        ::dup2(streams.output, STDERR_FILENO);
    }
    ::setsid();
}

// A command that hangs shows in the journal as started and never ended. The limit is left out for one
// without a limit.
void journalStart(const QStringList &command, qint64 processId, int timeLimitSeconds, const CommandTags &tags)
{
    Journal::record(JournalEvent::CommandStarted{
        command, processId, timeLimitSeconds > 0 ? std::optional<int>(timeLimitSeconds) : std::nullopt,
        tags});
}

// Every path journals the outcome, and a failure goes to the debug output as well.
void report(const CommandOutcome &outcome, const CommandTags &tags)
{
    Journal::record(JournalEvent::CommandEnded{outcome, tags});
    if (!outcome.succeeded())
        qDebug() << "runCommand"
                 << " failed:" << outcome.commandLine() << outcome.status();
}

CommandOutcome runOn(QProcess &process, const QStringList &command, int timeLimitSeconds,
                     const CommandTags &tags, const StandardStreams &streams = {})
{
    CommandOutcome outcome;
    outcome.command = command;
    outcome.timeLimitSeconds = qMax(timeLimitSeconds, 0);
    OutputEcho echo(command);
    const EchoSeenByLooks seen(process, echo);
    const QMetaObject::Connection reading =
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [&process, &echo, &outcome] { readOutput(process, echo, outcome); });
    const QProcessEnvironment given = process.processEnvironment();
    process.setProcessEnvironment(
        inKnownLanguage(given.isEmpty() ? QProcessEnvironment::systemEnvironment() : given));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier([streams] { takeStreamsAndLeadSession(streams); });
    QElapsedTimer clock;
    clock.start();
    process.start(command.first(), command.mid(1), QIODevice::ReadWrite);
    outcome.started = process.waitForStarted(kStartTimeoutMs);
    if (outcome.started) {
        journalStart(command, process.processId(), outcome.timeLimitSeconds, tags);
        process.closeWriteChannel();
        TimeBound bound(outcome.timeLimitSeconds);
        waitForEnd(process, bound);
        outcome.timedOut = bound.reached();
        outcome.killedBySignal = process.exitStatus() == QProcess::CrashExit;
        outcome.exitCode = process.exitCode();
    }
    readOutput(process, echo, outcome);
    QObject::disconnect(reading);
    echo.ended(outcome.outputTail);
    outcome.durationMs = clock.elapsed();
    return outcome;
}

} // namespace

CommandOutcome run(const QStringList &command, QProcess *process, int timeLimitSeconds,
                   const CommandTags &tags)
{
    CommandOutcome outcome;
    if (process) {
        outcome = runOn(*process, command, timeLimitSeconds, tags);
    } else {
        QProcess own;
        own.setStandardInputFile(QProcess::nullDevice());
        outcome = runOn(own, command, timeLimitSeconds, tags);
    }
    report(outcome, tags);
    return outcome;
}

QByteArray outputToShow(const QProcess &process, const QByteArray &read)
{
    const QMutexLocker locker(&g_echoesGuard);
    OutputEcho *echo = g_echoes.value(&process);
    return echo ? echo->lookedAt(read) : read;
}

CommandOutcome runWithStreams(const QStringList &command, const StandardStreams &streams,
                              const CommandTags &tags)
{
    QProcess own;
    own.setStandardInputFile(QProcess::nullDevice());
    if (streams.output >= 0)
        own.setStandardOutputFile(QProcess::nullDevice());
    const CommandOutcome outcome = runOn(own, command, 0, tags, streams);
    report(outcome, tags);
    return outcome;
}

QStringList shellCommand(const QString &commandLine)
{
    return {kShell, QStringLiteral("-c"), commandLine};
}

// Spawned as a child of the tool, not through a double fork, so that a program that cannot even start (sudo
// refuses, the program is missing or cannot be run) is seen to fail in the first moments. A child that
// still runs then is left to itself: the tool never waits for it, and it outlives the tool.
CommandOutcome startDetached(const QStringList &command, const CommandTags &tags, int watchMs)
{
    CommandOutcome outcome;
    outcome.command = command;
    const pid_t pid = spawnInItsOwnSession(command);
    outcome.started = pid > 0;
    if (outcome.started) {
        journalStart(command, pid, 0, tags);
        watchFirstMoments(pid, watchMs, outcome);
    }
    report(outcome, tags);
    return outcome;
}

} // namespace CommandRunner
