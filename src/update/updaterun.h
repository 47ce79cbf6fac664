#pragma once

#include "commandrunner.h"
#include "kernelpackage.h"
#include "plan.h"
#include "resultfile.h"
#include "statefile.h"
#include "steps.h"
#include "updateconfig.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CheckRunEnvThread;
class EndSignals;
class QProcess;
class StartLock;
class UpdateLog;

// Where a start finds its files: the payload and the configuration in the application directory, the
// result file where the updater writes it.
struct PlannedStep;
struct UpdatePaths
{
    QString applicationDir = QStringLiteral("/usr/local/Pellavo");
    QString resultFile = ResultFile::kPath;

    QString kernelDir() const { return applicationDir + QStringLiteral("/Kernel"); }
    QString driverDir() const { return applicationDir + QStringLiteral("/Driver"); }
    QString libDir() const { return applicationDir + QStringLiteral("/Lib"); }
    QString autoRunDir() const { return applicationDir + QStringLiteral("/AutoRun"); }
    QString configFile() const { return applicationDir + QLatin1Char('/') + UpdateConfig::kFileName; }

    // Where the kernel package is installed and where dpkg keeps its records; the environment may name
    // others, for a board image mounted elsewhere.
    QString bootDir = systemPath("UPDATE_CHECK_BOOT_DIR", QStringLiteral("/boot"));
    QString dpkgAdminDir = systemPath("UPDATE_CHECK_DPKG_ADMIN_DIR", QStringLiteral("/var/lib/dpkg"));
    // Where the libraries that links may point to are looked for before the links are made.
    QString libraryDir = systemPath("UPDATE_CHECK_LIBRARY_DIR", Steps::kSystemLibraryDir);

    static QString systemPath(const char *variable, const QString &fallback);
};

// One start of the tool: it reads the state files, prepares a board from an old version, runs the due
// sections with their checkpoint and retry bound, records what it finished, and hands over to a reboot or
// to the camera application. It reports through an UpdateLog and knows no window.
class UpdateRun : public QObject
{
    Q_OBJECT

public:
    // Until a log is set, what the run reports goes nowhere but the journal.
    explicit UpdateRun(bool autoMode, QObject *parent = nullptr);
    UpdateRun(UpdateLog &log, bool autoMode, QObject *parent = nullptr);
    ~UpdateRun() override;

    // Only before the start: the window that shows the run, or a recorder in its place.
    void setLog(UpdateLog &log);
    // Runs a command on a process whose owner looks at its output too, as every command runs; whether it
    // started.
    static bool runOnProcess(QProcess &process, const QStringList &command);

    // The arguments the tool was started with, for the journal's start event; until they are set, those of
    // the application object stand in.
    static void setToolArguments(const QStringList &arguments);

    const UpdatePaths &paths() const { return m_paths; }
    void setApplicationDir(const QString &dir);
    // The process objects that the Lib section's and the Apt_Get section's commands run on, whose owner
    // reads their output; without them every command has a process of its own.
    void setProcesses(QProcess *libCommands, QProcess *packageCommands);

    // The start-up check, once no other start holds the lock beside the result file and no install of an
    // earlier start runs on (waited for up to ten minutes): the legacy preparation where it is due, then the
    // update sequence 100 ms later when an update was downloaded, or the hand-over to the camera application.
    void start();
    void runSequence();
    // The work of one section alone, without its due rule or its record; whether it succeeded.
    bool runSectionWork(SectionId section);
    bool autoMode() const { return m_autoMode; }
    // The one installer thread of the kernel section, owned by the run, which waits for its end.
    CheckRunEnvThread *kernelInstaller() const { return m_installer.get(); }
    // Until the start has handed over, nothing may end the work.
    bool isWorking() const { return m_working; }
    // The hand-over did not happen as meant: the camera application could not be started, or a reboot
    // was refused.
    bool handOverFailed() const { return m_handOverFailed; }

    const QJsonObject &result() const { return m_result; }
    // Marks the update handled in `result` and in the file; false, with both unchanged, when the file
    // could not be written.
    bool writeFinishCheck(QJsonObject &result);
    // A file that cannot be read leaves what was read before and gives the defaults of an unread file.
    OtaResultState readResult();
    UpdateConfig &config() { return m_config; }
    // From the application directory; a missing or unreadable file leaves the configuration as it was, a
    // damaged one gives the configuration of an empty object. Returns what was found.
    StateFile::Reading readConfig();
    bool saveConfig();
    // Of several packages the last one in name order; the kernel section looks closer before it installs.
    QString lastKernelPackageByName() const;

signals:
    void handedOverToCameraApplication();

private:
    void endOnSignal(int signalNumber);
    bool endIfAsked();
    void startWhenAlone();
    void refuseWithoutLock();
    bool earlierInstallRunning();
    void waitForEarlierStart();
    void checkAndStart();
    void journalStart(const OtaResultState &state);
    static bool isPresent(const StateFile::Reading &reading);
    bool isUsable(const QString &path, const StateFile::Reading &reading);
    bool configKeptBeforeRewrite();
    void removeTemporariesLeftByAPowerCut();
    void explain(const QString &line, const char *caller);

    bool runLegacyPreparation();
    void planAfterLegacyPreparation(const OtaResultState &state);
    void recordWholeUpdate(const QList<PlannedStep> &whole);
    bool legacyPreparationSteps();
    void runSectionIfDue(const StartPlan::Section &section, bool &isNeedReboot);
    bool recordUpdateEnd(bool configSaved);
    int failedAttemptsOfThisStart() const;
    void logWhatStaysDue(bool configSaved);

    bool updateKernel();
    bool installKernel(const KernelPackage::Choice &choice);
    bool kernelPackageHalfDone();
    bool kernelPackageInstalled();
    CommandOutcome queryKernelPackage();
    CommandOutcome runKernelInstall();
    CommandOutcome waitForKernelInstall();
    void recordKernelInstalled();
    QByteArray reportInstallOutput(const QString &output, const CommandOutcome &install);
    bool roomForKernel(const KernelPackage::Choice &choice);
    bool packageLocksFree();
    void stayWithoutKernel();
    void logKernelChoice(const KernelPackage::Choice &choice);
    bool updateAutoRun();
    bool installDistributionPackages();
    bool dpkgReady();
    bool updateDrivers();
    bool updateLibs();
    QStringList copyLibraries(QProcess *process, bool &succeeded);
    bool linkLibraries(QStringList available, QProcess *process);
    bool payloadFolderExists(const QString &dir, const QString &name);

    void say(const QString &text);
    void journalLine(const QString &text);
    // A line that names what failed or was refused; the result file names it too, with the last line the
    // failing command printed, and the journal's failure event with the section whose work failed.
    void sayFailed(const QString &text, const FailedCommand *command = nullptr);
    void journalPlan(const QList<StartPlan::Section> &sections);
    // Before the start hands over: the planned sections it did, failed and left; with failures, whether a
    // later start tries again and, where the failures count against the retry bound, this start's count.
    void journalSectionsSummary(bool retry, bool attemptCounted = true);
    bool decides(const Command &command, const CommandOutcome &outcome);
    // Runs a command whose outcome decides, alone; whether it succeeded.
    bool runDeciding(const Command &command);
    int timeLimitFor(const Command &command) const;
    CommandOutcome execute(const Command &command, QProcess *process = nullptr);
    void stopAfterTimeLimit(const Command &command, const CommandOutcome &outcome);
    // The work of one section, or of the preparation (no section): a command of it ended at its time limit
    // fails it and leaves the rest of it undone. endWork returns whether the work succeeded.
    void beginWork(std::optional<SectionId> section);
    bool endWork(bool succeeded);
    bool runStep(const Step &step, QProcess *process = nullptr);
    bool runSteps(const QList<Step> &steps, QProcess *process = nullptr);
    void syncDisks(int times, const Command &sync = Steps::sync());

    bool canRecordProgress(const QString &path);
    bool roomForRecords();
    bool recordState(const QString &path, const QJsonObject &object);
    bool writeResult(const QJsonObject &result);
    bool rebootIfRecorded(bool recorded, const char *caller);
    bool packageWorkRunning();
    void oweReboot(const QString &why);
    bool rebootOwedFirst();
    enum class DiskSync
    {
        Run,
        Skip
    };
    void handOverToCameraApplication(DiskSync sync = DiskSync::Run);
    void finishWork(const QString &handover);
    void handOverFailedBecause(const QString &to, const CommandOutcome &outcome);

    UpdateLog *m_log;
    bool m_autoMode;
    UpdatePaths m_paths;
    std::unique_ptr<CheckRunEnvThread> m_installer;
    // Where the start lock, the run lock and the install's output are: see KernelInstall::lockFolder().
    QString m_lockFolder;
    QProcess *m_libCommands = nullptr;
    QProcess *m_packageCommands = nullptr;

    // A log-out: no new command starts, the running one ends, what is known is recorded, the tool exits.
    std::unique_ptr<EndSignals> m_endSignals;
    int m_endSignal = 0;
    bool m_ended = false;
    std::unique_ptr<StartLock> m_startLock;
    QElapsedTimer m_lockWait;
    bool m_waitShown = false;

    QJsonObject m_result;
    StateFile::Reading m_resultReading;
    UpdateConfig m_config;
    std::optional<QVersionNumber> m_fromVersion;
    int m_updateAttemptsBefore = 0;
    // Of this start: the sections whose steps failed, and those it did.
    QStringList m_failedSections;
    QStringList m_doneSections;
    QList<StartPlan::Section> m_plannedSections;
    // Of this start: what failed or was refused, as the log view says it.
    QStringList m_failedItems;
    // The install failed and left the kernel package half-done: nothing may reboot.
    QString m_kernelNotInstalled;
    // What dpkg-query said of the kernel package when it was last asked, as "iF".
    QString m_kernelPackageState;
    bool m_working = true;
    bool m_handOverFailed = false;

    // The section whose work runs now, whose time limit its commands take.
    std::optional<SectionId> m_runningSection;
    bool m_inWork = false;
    // A command of the running work was ended at its time limit, or its syncs were left out.
    bool m_workCut = false;
    // A sync was ended at its time limit: no later one of this start runs.
    bool m_syncsCut = false;
};
