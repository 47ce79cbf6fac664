#pragma once

#include "progresstracker.h"
#include "updatelog.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <memory>

class KernelWaitLine;
class ProgressLine;
class Ui_CheckRunEnvDialog;
class Update;

// The frameless dialog that shows the tool's work: the update, which the program builds and hands over,
// reports here, and the dialog drives it through its small interface (Update); the dialog shows its
// progress and refuses to close until the work has handed over.
class CheckRunEnvDialog : public QDialog, private UpdateLog
{
    Q_OBJECT

public:
    // The window alone, with no update to show.
    explicit CheckRunEnvDialog(bool autoMode, QWidget *parent = nullptr);
    // The window of `update`, which it starts 100 ms later; the update must outlive the dialog.
    explicit CheckRunEnvDialog(Update &update, QWidget *parent = nullptr);
    ~CheckRunEnvDialog() override;

    static int transVersionToInt(QString version);
    // Loads the fonts and images the window draws with, so that building the window later finds them ready.
    static void loadLook();
    // The named operations of the update, handed over to it.
    QString getKernelFullName();
    // Returns whether the file now holds the rewritten object; the callers that reboot depend on it.
    bool writeFinishCheck(QJsonObject &result);
    void startCheckEnv();
    void readUpdateConfig();
    bool saveUpdateConfig();
    // The update this dialog shows; its start-up step points it at the application directory.
    Update &update() { return *m_update; }

    // The dialog's processes, in one block: the update's commands that run on them go through the update's
    // runner, which reads their output; the dialog's slots look at it and at their ends for the debug
    // output.
    // Runs `program` on one of the dialog's processes and returns once it has ended or failed to start; the
    // window goes on drawing meanwhile.
    void startProcess(QProcess *process, QString program, QList<QString> &arguments);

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
    CheckRunEnvDialog(bool autoMode, Update *update, QWidget *parent);
    void initUI();
    void initProcess(QProcess *process, QString name);
    void deleteProcess(QProcess *process);
    void startUpdateSoon();

    void line(const QString &text) override;
    void commandStarted(const Command &command) override;
    void commandEnded(const Command &command, const CommandOutcome &outcome) override;
    qint64 kernelInstallRunning(qint64 elapsedMs) override;
    void kernelInstallEnded() override;
    void planned(const QList<PlannedStep> &steps) override;
    void preparationStarted() override;
    void stepStarted(SectionId section) override;
    void stepEnded(SectionId section, bool succeeded) override;
    int aboutToReboot() override;
    int aboutToHandOver(Handover to) override;
    void kernelNotInstalled() override;
    // The outcome in place of the step line, and in the debug output.
    ProgressTracker::Outcome showOutcome(ProgressTracker::Next next);
    // How long the outcome stands before the hand-over: a failure's long enough to be read.
    int outcomeShownMs(const ProgressTracker::Outcome &outcome, int successMs) const;
    void handedOverToCameraApplication() override;
    void refusedOffTheBoard() override;
    void overdue(const QString &text) override;
    QString failureLine(const Failure &failure) const override;
    void failed(const Failure &failure) override;
    QString leftDueLine(const QString &engineerLine, const QList<SectionId> &sections, int attempt,
                        int maxAttempts, Retry retry) const override;
    void leftDue(const QString &engineerLine, const QList<SectionId> &sections, int attempt, int maxAttempts,
                 Retry retry) override;
    double screenRefreshIntervalMs() const;
    void showWaitingLine();

    Ui_CheckRunEnvDialog *ui;
    // The dialog's processes and the runner's flag.
    QProcess *m_getKernelVersioCmd = nullptr;
    QProcess *m_uninstallKernelVersioCmd = nullptr;
    QProcess *m_updateKernelVersioCmd = nullptr;
    QProcess *m_cpDriverCmd = nullptr;
    QProcess *m_cpLibsCmd = nullptr;
    QProcess *m_aptInstallCmd = nullptr;
    QProcess *m_cpCmd = nullptr;
    bool m_processFinished = false;

    bool m_autoMode = false;
    // None for the window alone.
    Update *m_update = nullptr;
    std::unique_ptr<ProgressLine> m_progress;
    // The kernel wait's line, from the wait's first look to its end.
    std::unique_ptr<KernelWaitLine> m_kernelWaitLine;
    // What the command that runs now does, for the waiting line once it has run for a while.
    QString m_runningCommand;
    QElapsedTimer m_runningFor;
    QTimer *m_waitingLineTimer = nullptr;
    bool m_waitingLineShown = false;
};
