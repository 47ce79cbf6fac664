#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

class CheckRunEnvThread;
class Ui_CheckRunEnvDialog;

// One section of the update configuration. It is due when needUpdate is set and the device came from a
// version strictly lower than beforeVersion.
struct UpdateSection
{
    bool needUpdate = false;
    int beforeVersion = 111;

    bool isDueFor(int fromVersion) const { return needUpdate && fromVersion < beforeVersion; }
};

// What the OTA result file says at start-up.
struct OtaResultState
{
    bool downloaded = true;
    int fromVersion = 107;
    // The legacy preparation has already run, and rebooted, for the update this file reports.
    bool legacyPrepared = false;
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
    QString getKernelFullName();
    // Returns whether the file now holds the rewritten object; the callers that reboot depend on it.
    bool writeFinishCheck(QJsonObject &result);
    void startCheckEnv();
    void readUpdateConfig();
    bool saveUpdateConfig();

signals:
    void signal_exit();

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

    void appendLog(const QString &line);
    void runLegacyPreparation();
    bool recordLegacyPreparation();
    void runUpdateSequence();
    void updateKernel();
    void installDistributionPackages();
    void rebootIfRecorded(bool recorded, const char *caller);

    void replaceDesktopEntries();
    void copyLibs(CommandRoute route);
    void createLibLinks(CommandRoute route);
    void copyDrivers(bool removeLoadedModules);
    void copyUvcGadget();
    void copySystemSettings();
    void launchMainApp();
    void runPrivileged(CommandRoute route, QProcess *process, const QStringList &arguments);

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
};
