#include "checkrunenvthread.h"

#include "systemcommand.h"

CheckRunEnvThread::CheckRunEnvThread(QObject *parent) : QThread(parent) {}

void CheckRunEnvThread::setFilePath(QString kernelFilePath)
{
    m_kernelFilePath = kernelFilePath;
}

void CheckRunEnvThread::setInstalledHandler(std::function<void()> handler)
{
    m_installedHandler = std::move(handler);
}

bool CheckRunEnvThread::getIsFinish()
{
    return m_isFinish.load(std::memory_order_acquire);
}

CommandOutcome CheckRunEnvThread::installOutcome() const
{
    return m_installOutcome;
}

void CheckRunEnvThread::run()
{
    m_isFinish.store(false, std::memory_order_release);
    m_installOutcome = CommandOutcome();
    if (!m_kernelFilePath.isEmpty()) {
        SystemCommand::runShellLine(QStringLiteral("sudo apt purge -y linux-image-legacy-rockchip-rk3588"));
        m_installOutcome =
            SystemCommand::runSudo({QStringLiteral("dpkg"), QStringLiteral("-i"), m_kernelFilePath});
        if (m_installOutcome.succeeded() && m_installedHandler)
            m_installedHandler();
        SystemCommand::syncDisks(5);
    }
    m_isFinish.store(true, std::memory_order_release);
}
