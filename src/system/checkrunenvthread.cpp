#include "checkrunenvthread.h"

CheckRunEnvThread::CheckRunEnvThread(QObject *parent) : QThread(parent) {}

CheckRunEnvThread::~CheckRunEnvThread()
{
    wait();
}

void CheckRunEnvThread::setFilePath(QString kernelFilePath)
{
    m_kernelFilePath = kernelFilePath;
}

void CheckRunEnvThread::setInstallCommand(QStringList command, CommandRunner::StandardStreams streams,
                                          CommandTags tags)
{
    m_installCommand = std::move(command);
    m_installStreams = streams;
    m_installTags = std::move(tags);
}

void CheckRunEnvThread::setInstalledHandler(QObject *receiver, std::function<void()> handler)
{
    m_receiver = receiver;
    m_installedHandler = std::move(handler);
}

void CheckRunEnvThread::startInstall()
{
    m_isFinish.store(false, std::memory_order_release);
    start();
}

bool CheckRunEnvThread::getIsFinish()
{
    return m_isFinish.load(std::memory_order_acquire);
}

CommandOutcome CheckRunEnvThread::installOutcome() const
{
    return m_installOutcome;
}

// No purge comes before the install: dpkg -i replaces the installed package in place and rolls a failed
// unpack back to it, so that a damaged package, a full /boot or a failing pre-install script leave the old
// kernel installed. A purge first left the board with no kernel until the install succeeded, and one that
// waited for dpkg's lock removed the kernel that an earlier start had just installed.
//
// The success is posted before the finish flag is set: once the flag is seen, the call is queued already.
void CheckRunEnvThread::run()
{
    m_installOutcome = CommandOutcome();
    if (!m_kernelFilePath.isEmpty() && !m_installCommand.isEmpty()) {
        m_installOutcome = CommandRunner::runWithStreams(m_installCommand, m_installStreams, m_installTags);
        if (m_installOutcome.succeeded() && m_receiver && m_installedHandler)
            QMetaObject::invokeMethod(m_receiver, m_installedHandler, Qt::QueuedConnection);
    }
    m_isFinish.store(true, std::memory_order_release);
}
