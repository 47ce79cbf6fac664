/*
 * Runs the kernel package swap on a worker thread and shows its end through an atomic flag.
 */
#include "checkrunenvthread.h"

#include "systemcommand.h"

CheckRunEnvThread::CheckRunEnvThread(QObject *parent) : QThread(parent) {}

void CheckRunEnvThread::setFilePath(QString kernelFilePath)
{
    m_kernelFilePath = kernelFilePath;
}

bool CheckRunEnvThread::getIsFinish()
{
    return m_isFinish.load(std::memory_order_acquire);
}

void CheckRunEnvThread::run()
{
    m_isFinish.store(false, std::memory_order_release);
    // An empty path skips the swap yet still reaches the final store, so a poller sees the run
    // end.
    if (!m_kernelFilePath.isEmpty()) {
        SystemCommand::runShellLine(QStringLiteral("sudo apt purge -y linux-image-legacy-rockchip-rk3588"));
        SystemCommand::runSudo({QStringLiteral("dpkg"), QStringLiteral("-i"), m_kernelFilePath});
        SystemCommand::syncDisks(5);
    }
    m_isFinish.store(true, std::memory_order_release);
}
