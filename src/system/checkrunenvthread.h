#pragma once

#include "commandrunner.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

// Installs the kernel package off the GUI thread, so the dialog keeps drawing its progress meanwhile. The
// thread runs the install alone and changes nothing else: what follows from it (its record, the syncs, a
// second attempt) is the GUI thread's. The GUI thread learns of the end by polling getIsFinish(); the
// install's success reaches it as a queued call.
class CheckRunEnvThread : public QThread
{
    Q_OBJECT

public:
    explicit CheckRunEnvThread(QObject *parent = nullptr);
    // A kernel install cut off half-way leaves a board that does not boot: the object waits for its end.
    ~CheckRunEnvThread() override;

    // Only while the thread is not running: run() reads the path, the command and the handler without a
    // lock. Without a path there is no kernel work.
    void setFilePath(QString kernelFilePath);
    // The command that installs the package at the path, program first, the descriptors it gets as its
    // standard streams (the caller keeps them open until the install has ended), and what the journal
    // tells of it. It is never ended.
    void setInstallCommand(QStringList command, CommandRunner::StandardStreams streams = {},
                           CommandTags tags = {});
    // Called in `receiver`'s thread, through its event loop, as soon as the package is installed. The
    // receiver must outlive the run: its owner holds the thread.
    void setInstalledHandler(QObject *receiver, std::function<void()> handler);
    // Clears the finish flag before the thread starts, so that no one reads an earlier run's end as this
    // one's.
    void startInstall();
    bool getIsFinish();
    // Whether the install exited 0; valid once getIsFinish() has answered true.
    CommandOutcome installOutcome() const;

protected:
    void run() override;

private:
    std::atomic<bool> m_isFinish{false};
    QString m_kernelFilePath;
    QStringList m_installCommand;
    CommandRunner::StandardStreams m_installStreams;
    CommandTags m_installTags;
    QObject *m_receiver = nullptr;
    std::function<void()> m_installedHandler;
    CommandOutcome m_installOutcome;
};
