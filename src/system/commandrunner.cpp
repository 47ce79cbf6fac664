#include "commandrunner.h"

#include "journal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kPollWhenLoopsStopMs = 10;
const QString kShell = QStringLiteral("/bin/sh");

void keepTail(QByteArray &tail, const QByteArray &bytes)
{
    tail += bytes;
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

// Keeps what the command printed visible in the tool's own output, as it was when children inherited it.
void forwardToStandardError(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

QString CommandOutcome::status() const
{
    if (!started)
        return QStringLiteral("not started");
    if (detached)
        return QStringLiteral("started");
    if (killedBySignal)
        return QStringLiteral("signal %1").arg(exitCode);
    return QStringLiteral("exit %1").arg(exitCode);
}

QString CommandOutcome::commandLine() const
{
    if (isShellLine(command))
        return command.at(2);
    QStringList quoted;
    for (const QString &argument : command)
        quoted << shellQuoted(argument);
    return quoted.join(QLatin1Char(' '));
}

namespace CommandRunner {

namespace {

// The runs under way on processes whose owners read the output, by process: only the thread that runs a
// command on a process reads that process.
thread_local QHash<QProcess *, CommandOutcome *> t_runsByProcess;

class RunRegistration
{
public:
    RunRegistration(QProcess *process, CommandOutcome *outcome) : m_process(process)
    {
        t_runsByProcess.insert(process, outcome);
    }
    ~RunRegistration() { t_runsByProcess.remove(m_process); }
    RunRegistration(const RunRegistration &) = delete;
    RunRegistration &operator=(const RunRegistration &) = delete;

private:
    QProcess *m_process;
};

// Should event loops stop running (the application quitting), the child is waited for here instead,
// never abandoned.
void waitForEnd(QProcess &process)
{
    if (!QCoreApplication::instance()) {
        process.waitForFinished(-1);
        return;
    }
    QEventLoop waitForEnd;
    QObject::connect(&process, &QProcess::finished, &waitForEnd, &QEventLoop::quit);
    while (process.state() != QProcess::NotRunning) {
        waitForEnd.exec();
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(kPollWhenLoopsStopMs);
    }
}

void readOwnOutput(QProcess &process)
{
    const QByteArray output = process.readAllStandardOutput();
    forwardToStandardError(output);
    addOutput(&process, output);
}

CommandOutcome runOn(QProcess &process, const QStringList &command)
{
    CommandOutcome outcome;
    outcome.command = command;
    const RunRegistration registration(&process, &outcome);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(command.first(), command.mid(1), QIODevice::ReadWrite);
    outcome.started = process.waitForStarted(kStartTimeoutMs);
    if (outcome.started) {
        process.closeWriteChannel();
        waitForEnd(process);
        outcome.killedBySignal = process.exitStatus() == QProcess::CrashExit;
        outcome.exitCode = process.exitCode();
    }
    outcome.durationMs = clock.elapsed();
    return outcome;
}

} // namespace

CommandOutcome run(const QStringList &command, QProcess *process)
{
    CommandOutcome outcome;
    if (process) {
        outcome = runOn(*process, command);
    } else {
        QProcess own;
        own.setStandardInputFile(QProcess::nullDevice());
        QObject::connect(&own, &QProcess::readyReadStandardOutput, [&own] { readOwnOutput(own); });
        outcome = runOn(own, command);
        const QByteArray rest = own.readAllStandardOutput();
        forwardToStandardError(rest);
        keepTail(outcome.outputTail, rest);
    }
    report(outcome);
    return outcome;
}

QStringList shellCommand(const QString &commandLine)
{
    return {kShell, QStringLiteral("-c"), commandLine};
}

CommandOutcome runShellLine(const QString &commandLine)
{
    return run(shellCommand(commandLine));
}

CommandOutcome startDetached(const QStringList &command)
{
    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    CommandOutcome outcome;
    outcome.command = command;
    outcome.detached = true;
    outcome.started = process.startDetached();
    report(outcome);
    return outcome;
}

void addOutput(QProcess *process, const QByteArray &bytes)
{
    if (CommandOutcome *outcome = t_runsByProcess.value(process))
        keepTail(outcome->outputTail, bytes);
}

void report(const CommandOutcome &outcome)
{
    Journal::recordCommand(outcome);
    if (!outcome.succeeded())
        qDebug() << "runCommand"
                 << " failed:" << outcome.commandLine() << outcome.status();
}

} // namespace CommandRunner
