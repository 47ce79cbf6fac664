#pragma once

#include "commandrunner.h"
#include "updatelog.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

class KernelWaitLine;
class ProgressLine;
class Ui_CheckRunEnvDialog;
class UpdateRun;

// The frameless dialog that shows the tool's work: the update runs in UpdateRun and reports here, the
// dialog shows its progress and refuses to close until the work has handed over.
class CheckRunEnvDialog : public QDialog, private UpdateLog
{
    Q_OBJECT

public:
    explicit CheckRunEnvDialog(bool autoMode, QWidget *parent = nullptr);
    ~CheckRunEnvDialog() override;

    static int transVersionToInt(QString version);
    // Loads the fonts and images the window draws with, so that building the window later finds them ready.
    static void loadLook();
    QString getKernelFullName();
    // Returns whether the file now holds the rewritten object; the callers that reboot depend on it.
    bool writeFinishCheck(QJsonObject &result);
    void startCheckEnv();
    void readUpdateConfig();
    bool saveUpdateConfig();
    // Runs `program` on one of the dialog's processes and returns once it has ended or failed to start; the
    // window goes on drawing meanwhile.
    void startProcess(QProcess *process, QString program, QList<QString> &arguments);
    // The update this dialog shows; its start-up step points it at the application directory.
    UpdateRun &updateRun() { return *m_update; }

signals:
    void signal_exit();

protected:
    // While the tool works, neither Escape nor the window manager can end the dialog: every wait of the
    // flows would return at once and leave the work half done.
    void done(int result) override;

protected slots:
    void slot_ProcessReadOutput();
    void slot_ProcessDownloadFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void slot_Accept();
    void slot_Reject();

private:
    void initUI();
    void initProcess(QProcess *process, QString name);
    void deleteProcess(QProcess *process);

    void line(const QString &text) override;
    void commandStarted(const QStringList &command) override;
    void commandEnded(const QStringList &command, const CommandOutcome &outcome) override;
    qint64 kernelInstallRunning(qint64 elapsedMs) override;
    void kernelInstallEnded() override;
    void planned(const QList<PlannedStep> &steps) override;
    void preparationStarted() override;
    void stepStarted(SectionId section) override;
    void stepEnded(SectionId section, bool succeeded) override;
    int aboutToReboot() override;
    void aboutToHandOver() override;
    void overdue(const QString &text) override;
    void failed(const QString &engineerLine) override;
    void leftDue(const QString &engineerLine, const QList<SectionId> &sections, int attempt, int maxAttempts,
                 Retry retry) override;
    double screenRefreshIntervalMs() const;
    void showWaitingLine();

    Ui_CheckRunEnvDialog *ui;
    QProcess *m_getKernelVersioCmd = nullptr;
    QProcess *m_uninstallKernelVersioCmd = nullptr;
    QProcess *m_updateKernelVersioCmd = nullptr;
    QProcess *m_cpDriverCmd = nullptr;
    QProcess *m_cpLibsCmd = nullptr;
    QProcess *m_aptInstallCmd = nullptr;
    QProcess *m_cpCmd = nullptr;
    bool m_processFinished = false;
    bool m_autoMode = false;
    UpdateRun *m_update = nullptr;
    std::unique_ptr<ProgressLine> m_progress;
    // The kernel wait's line, from the wait's first look to its end.
    std::unique_ptr<KernelWaitLine> m_kernelWaitLine;
    // The command that runs now, for the waiting line once it has run for a while.
    QStringList m_runningCommand;
    QElapsedTimer m_runningFor;
    // The last command, when it failed: a failure said right after it is that command's.
    std::optional<CommandOutcome> m_failedCommand;
    QTimer *m_waitingLineTimer = nullptr;
    bool m_waitingLineShown = false;
};
