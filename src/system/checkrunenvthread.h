#pragma once

#include "commandrunner.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

// Installs the kernel package off the GUI thread, so the dialog keeps drawing its progress meanwhile. The
// GUI thread learns of the end only by polling getIsFinish().
class CheckRunEnvThread : public QThread
{
    Q_OBJECT

public:
    explicit CheckRunEnvThread(QObject *parent = nullptr);

    // Only while the thread is not running: run() reads the path, the command and the handlers without a
    // lock. Without a path there is no kernel work.
    void setFilePath(QString kernelFilePath);
    // The command that installs the package at the path, program first.
    void setInstallCommand(QStringList command);
    // Whether the kernel package is installed and configured now; asked only after a failed install.
    void setInstalledCheck(std::function<bool()> check);
    // Called on the worker thread as soon as the package is installed, before the disks are synced, so
    // that the install can be recorded before a power cut or a reboot can come.
    void setInstalledHandler(std::function<void()> handler);
    bool getIsFinish();
    // Whether the install exited 0; valid once getIsFinish() has answered true.
    CommandOutcome installOutcome() const;
    // Whether the install failed and left the kernel package not installed and configured (an unpack or a
    // configuration cut off half-way): the board must not restart then. Valid once getIsFinish() has
    // answered true.
    bool leftWithoutKernel() const;

protected:
    void run() override;

private:
    bool kernelInstalled() const;

    std::atomic<bool> m_isFinish{false};
    QString m_kernelFilePath;
    QStringList m_installCommand;
    std::function<bool()> m_installedCheck;
    std::function<void()> m_installedHandler;
    CommandOutcome m_installOutcome;
    bool m_leftWithoutKernel = false;
};
