#include "sandboxrun.h"

#include "toolactivity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace SandboxRun {

namespace {

constexpr int kPollMs = 20;
// Only the sandbox's own set-up runs in the probe; a machine that cannot do that in two minutes cannot run
// the tool either.
constexpr int kProbeTimeoutMs = 120000;
const QString kSudoLogVariable = QStringLiteral("FAKE_SUDO_LOG");
const QString kSudoRulesVariable = QStringLiteral("FAKE_SUDO_RULES");

QStringList sandboxArguments(const Launch &launch)
{
    QStringList arguments{QStringLiteral("--root"), launch.root, QStringLiteral("--fake-sudo"),
                          launch.fakeSudo};
    if (!launch.withPellavo)
        arguments << QStringLiteral("--no-pellavo");
    if (!launch.pellavoSize.isEmpty())
        arguments << QStringLiteral("--pellavo-size") << launch.pellavoSize;
    for (const QString &smallFileSystem : launch.smallFileSystems)
        arguments << QStringLiteral("--small-fs") << smallFileSystem;
    return arguments << QStringLiteral("--") << launch.command;
}

void setVariable(QProcessEnvironment &environment, const QString &name, const QString &value)
{
    // Removing the variable, not just skipping it, keeps a value inherited from the caller's
    // environment from reaching the sandbox.
    if (value.isEmpty())
        environment.remove(name);
    else
        environment.insert(name, value);
}

// The terminal's side of a pseudo-terminal that stands for the command's standard output.
class Terminal
{
public:
    Terminal() = default;
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    ~Terminal()
    {
        closeCommandSide();
        if (m_ours >= 0)
            ::close(m_ours);
    }

    bool open() { return ::openpty(&m_ours, &m_commandSide, nullptr, nullptr, nullptr) == 0; }
    int commandSide() const { return m_commandSide; }
    // Once the command has it: the terminal then ends when the command and its children have closed it.
    void closeCommandSide()
    {
        if (m_commandSide >= 0)
            ::close(m_commandSide);
        m_commandSide = -1;
    }
    // What the command has written so far.
    QByteArray read()
    {
        QByteArray written;
        char buffer[65536];
        pollfd ready{m_ours, POLLIN, 0};
        while (m_ours >= 0 && ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            const ssize_t got = ::read(m_ours, buffer, sizeof buffer);
            if (got <= 0)
                break;
            written.append(buffer, got);
        }
        return written.replace("\r\n", "\n");
    }

private:
    int m_ours = -1;
    int m_commandSide = -1;
};

void collectOutput(QProcess &process, Terminal *terminal, Outcome &outcome)
{
    const QString standardOutput =
        QString::fromUtf8(terminal ? terminal->read() : process.readAllStandardOutput());
    const QString standardError = QString::fromUtf8(process.readAllStandardError());
    outcome.standardOutput += standardOutput;
    outcome.standardError += standardError;
    outcome.output += standardOutput + standardError;
}

Outcome::Ending waitForEnd(QProcess &process, Terminal *terminal, const Launch &launch,
                           ToolActivity &activity, Outcome &outcome)
{
    while (!process.waitForFinished(kPollMs)) {
        const qsizetype printed = outcome.output.size();
        collectOutput(process, terminal, outcome);
        if (launch.stopWhen && launch.stopWhen(outcome.output))
            return Outcome::Ending::Stopped;
        if (launch.whileRunning)
            launch.whileRunning();
        switch (activity.poll(outcome.output.size() != printed)) {
        case ToolActivity::State::Idle:
            return Outcome::Ending::Idle;
        case ToolActivity::State::NotStarted:
            return Outcome::Ending::NotStarted;
        case ToolActivity::State::Starting:
        case ToolActivity::State::Working:
            break;
        }
    }
    return Outcome::Ending::Exited;
}

} // namespace

QString pellavoDir(const QString &root)
{
    return root + QStringLiteral("/pellavo");
}

QProcessEnvironment environment(const QString &sudoLog, const QString &sudoRules)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // On the simulated device the result file lies where the board has it, in the device's folder, whatever
    // the caller's shell names.
    environment.remove(QStringLiteral("UPDATE_CHECK_RESULT_FILE"));
    setVariable(environment, kSudoLogVariable, sudoLog);
    setVariable(environment, kSudoRulesVariable, sudoRules);
    return environment;
}

Outcome run(const Launch &launch)
{
    QProcess process;
    process.setProcessEnvironment(launch.environment);
    if (!launch.standardInputOpen)
        process.setStandardInputFile(QProcess::nullDevice());
    Outcome outcome;
    std::optional<Terminal> terminal;
    if (launch.standardOutputOnATerminal && !terminal.emplace().open())
        return outcome;
    const int terminalSide = terminal ? terminal->commandSide() : -1;
    process.setChildProcessModifier([endsWithCaller = launch.endsWithCaller, terminalSide] {
        if (endsWithCaller)
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (terminalSide >= 0)
            ::dup2(terminalSide, STDOUT_FILENO);
    });
    // The watched files as they were before the command could write them: on a busy machine it may have
    // written its first signs of life before this process gets to look again.
    ToolActivity activity(launch.watchedFiles, launch.startLimitMs, launch.idleLimitMs);
    process.start(launch.sandbox, sandboxArguments(launch));
    if (terminal)
        terminal->closeCommandSide();

    // A start that fails says so at once; a slow one on a busy machine is no failure.
    outcome.started = process.waitForStarted(-1);
    if (!outcome.started)
        return outcome;
    Terminal *const shownOn = terminal ? &*terminal : nullptr;
    outcome.ending = waitForEnd(process, shownOn, launch, activity, outcome);
    if (outcome.ending != Outcome::Ending::Exited) {
        process.kill();
        process.waitForFinished(-1);
    }
    collectOutput(process, shownOn, outcome);
    outcome.exitCode = process.exitCode();
    outcome.exitStatus = process.exitStatus();
    return outcome;
}

QString problem(const QString &sandbox, const QString &fakeSudo)
{
    Launch launch;
    launch.sandbox = sandbox;
    launch.fakeSudo = fakeSudo;
    launch.root = QStringLiteral("auto");
    launch.command = {QStringLiteral("true")};
    QProcess probe;
    probe.setProcessEnvironment(environment(QString(), QString()));
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.start(launch.sandbox, sandboxArguments(launch));
    // False covers both a timeout and a program that could not be launched.
    if (!probe.waitForFinished(kProbeTimeoutMs)) {
        probe.kill();
        probe.waitForFinished();
        return QStringLiteral("the sandbox did not start: %1").arg(probe.errorString());
    }
    if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        return QString();
    const QString reason = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return reason.isEmpty() ? QStringLiteral("the sandbox failed with status %1").arg(probe.exitCode())
                            : reason;
}

QList<QStringList> readSudoLog(const QString &path)
{
    QList<QStringList> commands;
    // The empty piece after a final newline is no JSON array and is skipped, so `["id","-u"]` plus
    // a newline gives one command. A missing log gives an empty list.
    for (const QByteArray &line : readFile(path).split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isArray())
            continue;
        QStringList command;
        for (const QJsonValue &argument : document.array())
            command << argument.toString();
        commands << command;
    }
    return commands;
}

QByteArray readFile(const QString &path)
{
    // A FIFO would wait for a writer that never comes: only a regular file is read.
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    // The folders are made first because opening a `QFile` does not create them.
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) &&
           file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace SandboxRun
