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

bool CheckRunEnvThread::leftWithoutKernel() const
{
    return m_purged && !m_installOutcome.succeeded();
}

void CheckRunEnvThread::run()
{
    m_isFinish.store(false, std::memory_order_release);
    m_installOutcome = CommandOutcome();
    m_purged = false;
    if (!m_kernelFilePath.isEmpty()) {
        const QStringList install{QStringLiteral("dpkg"), QStringLiteral("-i"), m_kernelFilePath};
        SystemCommand::runShellLine(QStringLiteral("sudo apt purge -y linux-image-legacy-rockchip-rk3588"));
        m_purged = true;
        m_installOutcome = SystemCommand::runSudo(install);
        // After the purge the board has no kernel package until an install succeeds; a lock held for a
        // moment or an interrupted unpack is often gone at once.
        if (!m_installOutcome.succeeded())
            m_installOutcome = SystemCommand::runSudo(install);
        if (m_installOutcome.succeeded() && m_installedHandler)
            m_installedHandler();
        SystemCommand::syncDisks(5);
    }
    m_isFinish.store(true, std::memory_order_release);
}
