#include "commandrunner.h"

#include "journal.h"

#include <QDebug>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kStartTimeoutMs = 30000;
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

Run::Run(QProcess *process, const QStringList &command) : m_process(process)
{
    m_outcome.command = command;
}

bool Run::start()
{
    m_clock.start();
    m_process->start(m_outcome.command.first(), m_outcome.command.mid(1), QIODevice::ReadWrite);
    m_outcome.started = m_process->waitForStarted(kStartTimeoutMs);
    if (m_outcome.started)
        m_process->closeWriteChannel();
    return m_outcome.started;
}

void Run::addOutput(const QByteArray &bytes)
{
    keepTail(m_outcome.outputTail, bytes);
}

CommandOutcome Run::finish()
{
    m_outcome.durationMs = m_clock.elapsed();
    if (m_outcome.started) {
        m_outcome.killedBySignal = m_process->exitStatus() == QProcess::CrashExit;
        m_outcome.exitCode = m_process->exitCode();
    }
    report(m_outcome);
    return m_outcome;
}

CommandOutcome run(const QStringList &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    Run run(&process, command);
    if (run.start()) {
        while (process.state() != QProcess::NotRunning) {
            if (!process.waitForReadyRead(-1) && process.state() != QProcess::NotRunning)
                process.waitForFinished(100);
            const QByteArray output = process.readAll();
            forwardToStandardError(output);
            run.addOutput(output);
        }
        const QByteArray rest = process.readAll();
        forwardToStandardError(rest);
        run.addOutput(rest);
    }
    return run.finish();
}

CommandOutcome runShellLine(const QString &commandLine)
{
    return run({kShell, QStringLiteral("-c"), commandLine});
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

void report(const CommandOutcome &outcome)
{
    Journal::recordCommand(outcome);
    if (!outcome.succeeded())
        qDebug() << "runCommand"
                 << " failed:" << outcome.commandLine() << outcome.status();
}

} // namespace CommandRunner
