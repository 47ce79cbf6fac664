#pragma once

#include "commandrunner.h"
#include "kernelpackage.h"
#include "version.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

class CheckRunEnvThread;
class QFileInfo;
class Ui_CheckRunEnvDialog;

// One section of the update configuration. It is due when needUpdate is set and the device came from a
// version strictly lower than beforeVersionNumber.
struct UpdateSection
{
    bool needUpdate = false;
    // The limit as the file's text reads with its dots removed; nothing is decided by it.
    int beforeVersion = 111;
    // The limit compared number by number; nothing when the file's text is no version.
    std::optional<QVersionNumber> beforeVersionNumber = QVersionNumber(1, 1, 1);

    bool isDueFor(const std::optional<QVersionNumber> &fromVersion) const
    {
        return needUpdate && fromVersion && beforeVersionNumber &&
               Version::compare(*fromVersion, *beforeVersionNumber) < 0;
    }
};

// What the OTA result file says at start-up.
struct OtaResultState
{
    bool downloaded = true;
    int fromVersion = 107;
    // Nothing when the file names a from-version that is no version: then nothing is due because of it.
    std::optional<QVersionNumber> fromVersionNumber = QVersionNumber(1, 0, 7);
    // The legacy preparation has already run, and rebooted, for the update this file reports.
    bool legacyPrepared = false;
    // The file could be read: `m_otaResult` holds what it said.
    bool read = false;
};

// The frameless dialog that does the tool's work: it reads the state files, runs the due system changes
// through sudo while showing progress, and hands over to a reboot or to the camera application.
class CheckRunEnvDialog : public QDialog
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
    friend class DialogTestAccess;

    void initUI();
    void initProcess(QProcess *process, QString name);
    void deleteProcess(QProcess *process);
    void startProcess(QProcess *process, QString program, QList<QString> &arguments);
    void pointPayloadFoldersAtApplicationDir();
    OtaResultState readOtaResult();
    void loadUpdateConfig();

    // How a flow runs its privileged commands: the start-up check waits for each one without returning
    // to the event loop; the update sequence runs them through the process runner.
    enum class CommandRoute
    {
        Blocking,
        ProcessRunner
    };

    CommandOutcome runOnProcess(QProcess *process, const QStringList &command);

    void appendLog(const QString &line);
    bool decides(const CommandOutcome &outcome);
    bool isPassedOnIntact(const QFileInfo &file);
    bool canRecordProgress(const QString &path);
    bool recordState(const QString &path, const QJsonObject &object);
    bool writeOtaResult(const QJsonObject &result);
    int failedAttemptsSoFar(const QString &key) const;
    QJsonObject withAttempts(const QString &key, int count) const;
    void journalStart(const OtaResultState &ota);
    void removeTemporariesLeftByAPowerCut();
    void explainUnreadableVersions(const OtaResultState &ota);
    void explainUnreadableLimits();

    bool runLegacyPreparation();
    bool legacyPreparationSteps();
    bool recordLegacyPreparation(bool failed);
    void runUpdateSequence();
    bool updateKernel();
    void waitForKernelInstaller();
    double screenRefreshIntervalMs() const;
    void logKernelChoice(const KernelPackage::Choice &choice);
    bool updateAutoRun();
    bool installDistributionPackages();
    bool updateDrivers();
    bool updateLibs();
    void runSectionIfDue(const UpdateSection &section, const QString &name, QJsonObject &sectionObject,
                         bool (CheckRunEnvDialog::*work)(), bool &isNeedReboot);
    bool recordUpdateEnd(bool configSaved);
    void countFailedAttempt();
    void logWhatStaysDue(bool configSaved);
    bool rebootIfRecorded(bool recorded, const char *caller);
    void handOverToCameraApplication();
    void finishWork(const QString &handover);

    bool replaceDesktopEntries();
    bool copyLibs(CommandRoute route);
    bool createLibLinks(CommandRoute route);
    bool copyDrivers(bool removeLoadedModules);
    bool copyUvcGadget();
    bool copySystemSettings();
    void launchMainApp();
    CommandOutcome runPrivileged(CommandRoute route, QProcess *process, const QStringList &arguments);

    Ui_CheckRunEnvDialog *ui;
    QProcess *m_getKernelVersioCmd = nullptr;
    QProcess *m_uninstallKernelVersioCmd = nullptr;
    QProcess *m_updateKernelVersioCmd = nullptr;
    QProcess *m_cpDriverCmd = nullptr;
    QProcess *m_cpLibsCmd = nullptr;
    QProcess *m_aptInstallCmd = nullptr;
    QProcess *m_cpCmd = nullptr;
    CheckRunEnvThread *m_thread = nullptr;
    int m_fromVersion = 111;
    bool m_processFinished = false;
    QString m_kernelDir = QStringLiteral("/usr/local/Pellavo/Kernel");
    QString m_driverDir = QStringLiteral("/usr/local/Pellavo/Driver");
    QString m_libDir = QStringLiteral("/usr/local/Pellavo/Lib");
    QString m_autoRunDir = QStringLiteral("/usr/local/Pellavo/AutoRun");
    bool m_autoMode = false;
    QJsonObject m_otaResult;
    QString m_kernelFullName;
    QString m_updateConfigPath = QStringLiteral("/usr/local/Pellavo/OTA_UpdateConfig.json");
    QJsonObject m_updateConfig;
    QJsonObject m_autoRunObj;
    QJsonObject m_kernelObj;
    QJsonObject m_aptGetObj;
    QJsonObject m_driverObj;
    QJsonObject m_libObj;
    UpdateSection m_kernelSection;
    UpdateSection m_autoRunSection;
    UpdateSection m_aptGetSection;
    UpdateSection m_driverSection;
    UpdateSection m_libSection;

    // The from-version as the flows compare it.
    std::optional<QVersionNumber> m_fromVersionNumber = QVersionNumber(1, 1, 1);
    // Until the work has ended the dialog refuses to close.
    bool m_working = true;
    CommandRunner::Run *m_currentRun = nullptr;
    // Of this start: the sections whose steps failed, and whether the failure is counted yet.
    QStringList m_failedSections;
    bool m_attemptCounted = false;
    int m_failedAttempts = 0;
};
