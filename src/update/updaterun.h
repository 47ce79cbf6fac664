#pragma once

#include "journalevents.h"
#include "kernelinstall.h"
#include "plan.h"
#include "sectiontally.h"
#include "update.h"
#include "updatepaths.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CheckRunEnvThread;
class EndSignals;
class Job;
class JobOutcome;
class JobRunner;
class QProcess;
class StartQueue;
class StateFileChecks;
class UpdateRecords;
class UpdateLog;
struct CommandOutcome;

// One start of the tool: it reads the state files, makes the plan of the start from them and the payload
// (planStart()), and runs that plan: for each part each job, the part's record, and the restart when it is
// due (a reboot owed first, the preparation of a board from an old version, the kernel and the start-up
// files with the checkpoint, the rest with the retry bound); then it hands over to a reboot or to the
// camera application. It reports through an UpdateLog and knows no window.
class UpdateRun : public QObject, public Update
{
    Q_OBJECT

public:
    // Until a log is set, what the run reports goes nowhere but the journal.
    explicit UpdateRun(bool autoMode, QObject *parent = nullptr);
    UpdateRun(UpdateLog &log, bool autoMode, QObject *parent = nullptr);
    ~UpdateRun() override;

    // Only before the start: the window that shows the run, or a recorder in its place.
    void setLog(UpdateLog &log);

    // The arguments the tool was started with, for the journal's start event; until they are set, those of
    // the application object stand in.
    static void setToolArguments(const QStringList &arguments);

    const UpdatePaths &paths() const { return m_paths; }
    // The process objects that the Lib section's and the Apt_Get section's commands run on, whose owner
    // reads their output; without them every command has a process of its own.
    void setProcesses(QProcess *libCommands, QProcess *packageCommands);

    bool autoMode() const override { return m_autoMode; }
    void show(UpdateLog &log, QProcess *libCommands, QProcess *packageCommands) override;
    void setApplicationDir(const QString &dir) override;

    // The start-up check, once no other start holds the lock beside the result file and no install of an
    // earlier start runs on (waited for up to ten minutes): the legacy preparation where it is due, then the
    // update sequence 100 ms later when an update was downloaded, or the hand-over to the camera application.
    void start() override;
    void runSequence();
    // The work of one section alone, as the payload and the configuration plan it, without its due rule or
    // its record; whether it succeeded.
    bool runSectionWork(SectionId section);
    // The one installer thread of the kernel section, owned by the run, which waits for its end.
    CheckRunEnvThread *kernelInstaller() const { return m_installer.get(); }
    bool isWorking() const override { return m_working; }
    bool handOverFailed() const override { return m_handOverFailed; }
    void journalShortenedLine(const QString &text) override;

    // What the start reads and records.
    UpdateRecords &records() { return *m_records; }
    bool writeFinishCheck(QJsonObject &result) override;
    void readConfig() override;
    bool saveConfig() override;
    // Of several packages the last one in name order; the kernel section looks closer before it installs.
    QString lastKernelPackageByName() const override;

private:
    void endOnSignal(int signalNumber);
    bool endIfAsked();
    bool startRefusedOffTheBoard();
    void checkAndStart();

    std::optional<UpdateConfig> readConfigFile(const QString &fileName) const;
    bool runLegacyPreparation(Job &preparation);
    void planAfterLegacyPreparation(const OtaResultState &state);
    JobOutcome runSection(Job &job, bool &isNeedReboot);
    void stayWithoutKernel(const JobOutcome &kernel);

    bool rebootIfRecorded(bool recorded, const char *caller);
    void oweReboot(const QString &why);
    bool rebootOwedFirst();
    enum class DiskSync
    {
        Run,
        Skip
    };
    void handOverToCameraApplication(DiskSync sync = DiskSync::Run);
    void finishWork(JournalEvent::HandoverTo handover);
    void handOverFailedBecause(JournalEvent::HandoverTo to, const CommandOutcome &outcome);

    UpdateLog *m_log;
    bool m_autoMode;
    UpdatePaths m_paths;
    std::unique_ptr<CheckRunEnvThread> m_installer;
    // Where the start lock, the run lock and the install's output are: see KernelInstall::lockFolder().
    KernelInstall::LockFolder m_lockFolder;

    // A log-out: no new command starts, the running one ends, what is known is recorded, the tool exits.
    std::unique_ptr<EndSignals> m_endSignals;
    int m_endSignal = 0;
    bool m_ended = false;
    std::unique_ptr<StartQueue> m_startQueue;

    std::unique_ptr<UpdateRecords> m_records;
    // Every command of the start, and what its work says; it reads the configuration's time limits.
    std::unique_ptr<JobRunner> m_runner;
    std::unique_ptr<StateFileChecks> m_fileChecks;
    // Made once the result file is read, and again once the update has read its configuration.
    StartPlan m_plan;
    SectionTally m_tally;
    bool m_working = true;
    bool m_handOverFailed = false;
};
