#include "checkrunenvthread.h"

#include "systemcommand.h"

CheckRunEnvThread::CheckRunEnvThread(QObject *parent) : QThread(parent) {}

void CheckRunEnvThread::setFilePath(QString kernelFilePath)
{
    m_kernelFilePath = kernelFilePath;
}

void CheckRunEnvThread::setInstallCommand(QStringList command)
{
    m_installCommand = std::move(command);
}

void CheckRunEnvThread::setInstalledCheck(std::function<bool()> check)
{
    m_installedCheck = std::move(check);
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
    return m_leftWithoutKernel;
}

// Without a way to tell, a failed install counts as one that left no kernel: a restart is what must not
// follow it.
bool CheckRunEnvThread::kernelInstalled() const
{
    return m_installedCheck && m_installedCheck();
}

// No purge comes before the install: dpkg -i replaces the installed package in place and rolls a failed
// unpack back to it, so that a damaged package, a full /boot or a failing pre-install script leave the old
// kernel installed. A purge first left the board with no kernel until the install succeeded, and one that
// waited for dpkg's lock removed the kernel that an earlier start had just installed.
void CheckRunEnvThread::run()
{
    m_isFinish.store(false, std::memory_order_release);
    m_installOutcome = CommandOutcome();
    m_leftWithoutKernel = false;
    if (!m_kernelFilePath.isEmpty() && !m_installCommand.isEmpty()) {
        m_installOutcome = CommandRunner::run(m_installCommand);
        // An unpack or a configuration cut off half-way is mended by installing the same file again.
        if (!m_installOutcome.succeeded() && !kernelInstalled())
            m_installOutcome = CommandRunner::run(m_installCommand);
        m_leftWithoutKernel = !m_installOutcome.succeeded() && !kernelInstalled();
        if (m_installOutcome.succeeded() && m_installedHandler)
            m_installedHandler();
        SystemCommand::syncDisks(5);
    }
    m_isFinish.store(true, std::memory_order_release);
}
