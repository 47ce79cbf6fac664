/*
 * Runs commands through the shell or through sudo directly; failures go no further than a debug
 * line, and the shell route drops its status altogether.
 */
#include "systemcommand.h"

#include <QDebug>
#include <QProcess>

#include <cstdlib>

namespace SystemCommand {

namespace {
const QString kSudo = QStringLiteral("sudo");
}

void runShellLine(const QString &commandLine)
{
    const int status = std::system(commandLine.toLocal8Bit().constData());
    Q_UNUSED(status);
}

// The child writes straight to the tool's own output and error streams.
void runSudo(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(kSudo, arguments);
    // Without a time limit; a false result alone does not prove a failed start, so the error is
    // checked too.
    if (!process.waitForFinished(-1) && process.error() == QProcess::FailedToStart)
        qDebug() << "runSudo"
                 << " failed to start:" << arguments << process.errorString();
}

// The detached child outlives the local QProcess.
void startSudoDetached(const QStringList &arguments)
{
    QProcess process;
    process.setProgram(kSudo);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        qDebug() << "startSudoDetached"
                 << " failed to start:" << arguments << process.errorString();
}

void syncDisks(int times)
{
    for (int i = 0; i < times; ++i)
        runShellLine(QStringLiteral("sudo sync"));
}

} // namespace SystemCommand
