#pragma once

#include "commandrunner.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

// Swaps the kernel package off the GUI thread, so the dialog keeps drawing its progress meanwhile. The
// GUI thread learns of the end only by polling getIsFinish().
class CheckRunEnvThread : public QThread
{
    Q_OBJECT

public:
    explicit CheckRunEnvThread(QObject *parent = nullptr);

    // Only while the thread is not running: run() reads the path and the handler without a lock.
    void setFilePath(QString kernelFilePath);
    // Called on the worker thread as soon as the package is installed, before the disks are synced, so
    // that the install can be recorded before a power cut or a reboot can come.
    void setInstalledHandler(std::function<void()> handler);
    bool getIsFinish();
    // Whether the install exited 0; valid once getIsFinish() has answered true.
    CommandOutcome installOutcome() const;
    // Whether the old kernel package was purged and no install succeeded after it: the board has no
    // kernel package then. Valid once getIsFinish() has answered true.
    bool leftWithoutKernel() const;

protected:
    void run() override;

private:
    std::atomic<bool> m_isFinish{false};
    QString m_kernelFilePath;
    std::function<void()> m_installedHandler;
    CommandOutcome m_installOutcome;
    bool m_purged = false;
};
