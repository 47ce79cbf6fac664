#pragma once

#include <QString>
#include <QThread>

#include <atomic>

// Swaps the kernel package off the GUI thread, so the dialog keeps drawing its progress meanwhile. The
// GUI thread learns of the end only by polling getIsFinish().
class CheckRunEnvThread : public QThread
{
    Q_OBJECT

public:
    explicit CheckRunEnvThread(QObject *parent = nullptr);

    // Only while the thread is not running: run() reads the path without a lock.
    void setFilePath(QString kernelFilePath);
    bool getIsFinish();

protected:
    void run() override;

private:
    std::atomic<bool> m_isFinish{false};
    QString m_kernelFilePath;
};
