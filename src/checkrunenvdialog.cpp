/*
 * Brings the board's system in line with the payload folders beside the program, then launches the
 * main application or reboots. A timer armed in the constructor leads to startCheckEnv(), which
 * reads the updater's result file, runs the legacy preparation where it is due, and then either
 * schedules runUpdateSequence() or launches the application. Sections of the update configuration
 * decide which steps run, and a finished step clears its flag there, so that a later start does
 * not repeat it. The flow stays on the GUI thread, with nested event loops to keep the window
 * live; the kernel install has a thread of its own.
 */
#include "checkrunenvdialog.h"

#include "checkrunenvthread.h"
#include "statefile.h"
#include "systemcommand.h"
#include "titlewidget.h"
#include "ui_checkrunenvdialog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <iterator>

namespace {

constexpr int kStartCheckDelayMs = 100;
constexpr int kProcessStartTimeoutMs = 30000;
constexpr int kProcessFinishTimeoutMs = 30000;
constexpr int kThreadFinishTimeoutMs = 3000;

const QString kOtaResultPath = QStringLiteral("/usr/local/Pellavo/OTAMessage.result");
const QString kOtaDownloadedKey = QStringLiteral("OTADownloaded");
const QString kFromVersionKey = QStringLiteral("FromVersion");
const QString kNeedUpdateKey = QStringLiteral("NeedUpdate");
const QString kBeforeVersionKey = QStringLiteral("BeforeVersion");
const QString kLegacyPreparedKey = QStringLiteral("LegacyPrepared");

// Compared with the numbers transVersionToInt() makes, so 110 stands for "1.1.0"; that version
// still counts as legacy.
constexpr int kLastLegacyVersion = 110;
constexpr int kUpdateSequenceDelayMs = 100;
constexpr int kKernelPollMs = 10;
const QString kKernelPackageName = QStringLiteral("linux-image-legacy-rockchip-rk3588");
const QString kSystemLibraryDir = QStringLiteral("/usr/lib/aarch64-linux-gnu");
const QStringList kDistributionPackages{QStringLiteral("librga2"), QStringLiteral("avahi-daemon"),
                                        QStringLiteral("avahi-utils")};

// Progress lines grow by a run of dots chosen by a step counter, so a long step still looks alive.
constexpr int kCopyDotCounts[] = {2, 4, 6, 8, 11, 16};
constexpr int kKernelDotCounts[] = {1, 3, 5, 7, 11, 16};

// The table is walked in a circle: with kKernelDotCounts, step 0 gives 1 dot, step 5 gives 16 and
// step 6 gives 1 again. The step must not be negative, since its remainder is the index.
QString dots(const int (&counts)[6], int step)
{
    return QString(counts[step % 6], QLatin1Char('.'));
}

// Both names are bare file names, which createLibLinks() puts under kSystemLibraryDir. The dots
// are the length of the progress line shown for that link.
struct LibLink
{
    const char *target;
    const char *name;
    int dots;
};

// Each name becomes a soft link to its target, in this order, so every chain ends in the copied .so.0.
constexpr LibLink kLibLinks[] = {
    {"librockchip_vpu.so.0", "librockchip_vpu.so.1", 2},
    {"librockchip_vpu.so.1", "librockchip_vpu.so", 4},
    {"librockchip_mpp.so.0", "librockchip_mpp.so.1", 7},
    {"librockchip_mpp.so.1", "librockchip_mpp.so", 12},
    {"libqelv_rockchip_mpp.so.0", "libqelv_rockchip_mpp.so.1", 18},
    {"libqelv_rockchip_mpp.so.1", "libqelv_rockchip_mpp.so", 23},
    {"libqelv_rockchip_vpu.so.0", "libqelv_rockchip_vpu.so.1", 28},
    {"libqelv_rockchip_vpu.so.1", "libqelv_rockchip_vpu.so", 34},
};

// A module name from a payload file that starts with "-" would reach rmmod as an option; "--" keeps it
// a name. Ordinary names are passed alone.
QStringList rmmodArguments(const QString &moduleName)
{
    if (moduleName.startsWith(QLatin1Char('-')))
        return {QStringLiteral("rmmod"), QStringLiteral("--"), moduleName};
    return {QStringLiteral("rmmod"), moduleName};
}

// The from-version as the updater wrote it, null when it wrote none: the legacy preparation is recorded
// against it, so that a new update from the updater is prepared afresh.
QJsonValue reportedFromVersion(const QJsonObject &result)
{
    const QJsonValue fromVersion = result.value(kFromVersionKey);
    // An undefined value cannot be stored in a JSON object, whereas null can be written, read back
    // and compared as equal.
    return fromVersion.isUndefined() ? QJsonValue(QJsonValue::Null) : fromVersion;
}

QString applicationDir()
{
    return QCoreApplication::applicationDirPath();
}

QString updateConfigPathInApplicationDir()
{
    return applicationDir() + QStringLiteral("/OTA_UpdateConfig.json");
}

// Fills both the raw object, which saveUpdateConfig() writes back with any keys unknown here, and
// the parsed section. An absent section or key leaves the caller's values alone; a key of the
// wrong type reads as false, or as version 0.
void readSection(const QJsonObject &root, const QString &name, QJsonObject &sectionObject,
                 UpdateSection &section)
{
    if (!root.contains(name))
        return;
    sectionObject = root.value(name).toObject();
    if (sectionObject.contains(kNeedUpdateKey))
        section.needUpdate = sectionObject.value(kNeedUpdateKey).toBool(false);
    if (sectionObject.contains(kBeforeVersionKey))
        section.beforeVersion =
            CheckRunEnvDialog::transVersionToInt(sectionObject.value(kBeforeVersionKey).toString());
}

} // namespace

CheckRunEnvDialog::CheckRunEnvDialog(bool autoMode, QWidget *parent)
    : QDialog(parent), ui(new Ui_CheckRunEnvDialog)
{
    ui->setupUi(this);
    m_autoMode = autoMode;
    initUI();
    // Made without a parent, because the destructor may have to leave the thread running after the
    // dialog is gone.
    m_thread = new CheckRunEnvThread;

    m_getKernelVersioCmd = new QProcess(this);
    m_uninstallKernelVersioCmd = new QProcess(this);
    m_updateKernelVersioCmd = new QProcess(this);
    m_cpDriverCmd = new QProcess(this);
    m_cpLibsCmd = new QProcess(this);
    m_aptInstallCmd = new QProcess(this);
    m_cpCmd = new QProcess(this);
    initProcess(m_getKernelVersioCmd, QStringLiteral("getKernelVersioCmd"));
    initProcess(m_uninstallKernelVersioCmd, QStringLiteral("uninstallKernelVersioCmd"));
    initProcess(m_updateKernelVersioCmd, QStringLiteral("updateKernelVersioCmd"));
    initProcess(m_cpDriverCmd, QStringLiteral("cpDriverCmd"));
    initProcess(m_cpLibsCmd, QStringLiteral("cpLibsCmd"));
    initProcess(m_aptInstallCmd, QStringLiteral("aptInstallCmd"));
    initProcess(m_cpCmd, QStringLiteral("cpCmd"));

    // A named child timer rather than a bare single-shot one, so that tests of the dialog's parts can
    // hold the start-up flow back.
    auto *startTimer = new QTimer(this);
    startTimer->setObjectName(QStringLiteral("startCheckTimer"));
    startTimer->setSingleShot(true);
    connect(startTimer, &QTimer::timeout, this, [this] {
        // The folders have to be set first, since startCheckEnv() looks for the kernel package in
        // m_kernelDir.
        pointPayloadFoldersAtApplicationDir();
        startCheckEnv();
    });
    startTimer->start(kStartCheckDelayMs);
}

CheckRunEnvDialog::~CheckRunEnvDialog()
{
    deleteProcess(m_getKernelVersioCmd);
    deleteProcess(m_uninstallKernelVersioCmd);
    deleteProcess(m_updateKernelVersioCmd);
    deleteProcess(m_cpDriverCmd);
    deleteProcess(m_cpLibsCmd);
    deleteProcess(m_aptInstallCmd);
    deleteProcess(m_cpCmd);

    if (m_thread) {
        // A kernel install cut off halfway leaves a board without a kernel package, so a thread that is
        // still working is left to finish and deletes itself afterwards.
        connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        // The connection above is made before the wait, so that a finish right after the timeout
        // still leads to the deletion. wait() also returns true for a thread that was never
        // started, which is then deleted here.
        if (m_thread->wait(QDeadlineTimer(kThreadFinishTimeoutMs)))
            delete m_thread;
        else
            qDebug() << "~CheckRunEnvDialog"
                     << " kernel installer still running, left to finish";
    }
    delete ui;
}

void CheckRunEnvDialog::initUI()
{
    // Each style sheet names its target, so that it does not reach the title bar or the log view.
    const QString dialogTemplate =
        QStringLiteral("QWidget#%1{background: transparent;border: %2px solid #51585E;}");
    const QString frameTemplate =
        QStringLiteral("QFrame#%1{background: #474E53;border: %2px solid #51585E;}");
    const QString headlineTemplate =
        QStringLiteral("QLabel#%1{color:#FFFFFF;font-weight:normal;font-family: Arial;font-size: %2px;}");

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(ui->title_widget->getTitleString());
    setStyleSheet(dialogTemplate.arg(objectName()).arg(1));
    ui->mainFrame->setStyleSheet(frameTemplate.arg(ui->mainFrame->objectName()).arg(1));

    // The window cannot be minimised or closed by the user while it changes the system.
    ui->title_widget->setMinButtonVisible(false);
    ui->title_widget->setCloseButtonVisible(false);
    ui->title_widget->setInfoButtonVisible(false);

    ui->process_label->setText(
        tr("Checking and Updating the system environment. After the end, the system will auto reboot "
           "if necessary."));
    ui->process_label->setStyleSheet(headlineTemplate.arg(ui->process_label->objectName()).arg(14));
    ui->process_textBrowser->clear();
}

// The payload steps read these members, so this has to run before any of them. With the program in
// /opt/x, drivers are looked for in /opt/x/Driver.
void CheckRunEnvDialog::pointPayloadFoldersAtApplicationDir()
{
    const QString dir = applicationDir();
    m_kernelDir = dir + QStringLiteral("/Kernel");
    m_driverDir = dir + QStringLiteral("/Driver");
    m_libDir = dir + QStringLiteral("/Lib");
    m_autoRunDir = dir + QStringLiteral("/AutoRun");
}

// Slots run in the order they were connected, so slot_ProcessDownloadFinished() has already set
// m_processFinished when the loop in startProcess(), connected later, is told to quit.
void CheckRunEnvDialog::initProcess(QProcess *process, QString name)
{
    process->setObjectName(name);
    connect(process, &QProcess::readyReadStandardOutput, this, &CheckRunEnvDialog::slot_ProcessReadOutput);
    connect(process, &QProcess::finished, this, &CheckRunEnvDialog::slot_ProcessDownloadFinished);
}

void CheckRunEnvDialog::deleteProcess(QProcess *process)
{
    if (!process)
        return;
    // Returns at once for a process that is not running, so the wait is spent only on a live
    // child. One that outlasts it is killed by the QProcess destructor.
    process->waitForFinished(kProcessFinishTimeoutMs);
    delete process;
}

// Runs one child and returns once it has ended or failed to start, while window events go on being
// handled. The exit code goes to the log and not to the caller. m_processFinished is shared by all
// the dialog's processes, so two calls must not overlap.
void CheckRunEnvDialog::startProcess(QProcess *process, QString program, QList<QString> &arguments)
{
    if (!process)
        return;
    // Error output then arrives through readyReadStandardOutput too, and slot_ProcessReadOutput()
    // logs both.
    process->setProcessChannelMode(QProcess::MergedChannels);
    m_processFinished = false;

    // The nested loop keeps the window live and ends as soon as the child has ended, or at once when it
    // could not be started at all (a missing program never emits finished()).
    QEventLoop waitForEnd;
    const auto endWait = connect(process, &QProcess::finished, &waitForEnd, &QEventLoop::quit);
    const auto endWaitOnStartFailure =
        connect(process, &QProcess::errorOccurred, &waitForEnd, [&](QProcess::ProcessError error) {
            // A crash is followed by finished(), which ends the loop by itself; only a failed
            // start needs the handling below.
            if (error != QProcess::FailedToStart)
                return;
            qDebug() << "startProcess"
                     << " failed to start:" << program << process->errorString();
            m_processFinished = true;
            waitForEnd.quit();
        });

    process->start(program, arguments, QIODevice::ReadWrite);
    // Closing the write channel gives the child end-of-file on its input, so a command that reads
    // from it does not wait for an answer that never comes.
    if (process->waitForStarted(kProcessStartTimeoutMs))
        process->closeWriteChannel();
    // The child may already have ended, or failed to start, during waitForStarted(). A quit() sent
    // before exec() has no effect, so without this test the loop would wait for a signal that has
    // already passed.
    if (!m_processFinished)
        waitForEnd.exec();

    // The same process object serves the next command, so connections that refer to this call's
    // local variables must not stay on it.
    disconnect(endWait);
    disconnect(endWaitOnStartFailure);
}

void CheckRunEnvDialog::slot_ProcessReadOutput()
{
    // One slot serves all the processes, and sender() tells which of them has output. It is null
    // when the slot is called directly.
    auto *process = qobject_cast<QProcess *>(sender());
    if (!process)
        return;
    QByteArray bytes = process->readAllStandardOutput();
    // The log text ends at the first zero byte: of "ab", a zero and "cd", only "ab" is logged.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    qDebug() << "slot_ProcessReadOutput"
             << " read:" << QString::fromUtf8(bytes);
}

// Says that a child has ended, not which one or how well: a non-zero exit code sets the flag just
// the same.
void CheckRunEnvDialog::slot_ProcessDownloadFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "slot_ProcessDownloadFinished"
             << " exitCode:" << exitCode << " QProcess::ExitStatus:" << exitStatus;
    m_processFinished = true;
}

void CheckRunEnvDialog::slot_Accept()
{
    accept();
}

void CheckRunEnvDialog::slot_Reject()
{
    reject();
}

// Drops the dots and reads the rest as one decimal number, so "1.0.7" gives 107 and "1.1.0" gives
// 110. Empty text, or text that is not a number, gives 0.
int CheckRunEnvDialog::transVersionToInt(QString version)
{
    return version.remove(QLatin1Char('.')).toInt(nullptr, 10);
}

// Keeps the whole object in m_otaResult, from which the later writes start, so the updater's other
// keys survive them. A key that is absent leaves its field at the default of OtaResultState.
OtaResultState CheckRunEnvDialog::readOtaResult()
{
    OtaResultState state;
    if (!StateFile::readObject(kOtaResultPath, m_otaResult))
        return state;
    if (m_otaResult.contains(kOtaDownloadedKey))
        state.downloaded = m_otaResult.value(kOtaDownloadedKey).toBool(false);
    if (m_otaResult.contains(kFromVersionKey))
        state.fromVersion = transVersionToInt(m_otaResult.value(kFromVersionKey).toString());
    // The record counts only for the from-version it was made against: one made for "1.0.7" does
    // not cover a result that now says "1.0.8".
    if (m_otaResult.contains(kLegacyPreparedKey))
        state.legacyPrepared = m_otaResult.value(kLegacyPreparedKey) == reportedFromVersion(m_otaResult);
    return state;
}

// Marks the download as dealt with, so that the next start stays out of runUpdateSequence(). The
// change is made on a copy and taken over only after the write succeeded, so the object in memory
// does not run ahead of the file.
bool CheckRunEnvDialog::writeFinishCheck(QJsonObject &result)
{
    QJsonObject finished = result;
    finished.insert(kOtaDownloadedKey, false);
    if (!StateFile::writeObject(kOtaResultPath, finished))
        return false;
    result = finished;
    return true;
}

void CheckRunEnvDialog::readUpdateConfig()
{
    m_updateConfigPath = updateConfigPathInApplicationDir();
    loadUpdateConfig();
}

// When the file cannot be read no section is parsed, and whether a step is due rests on what the
// sections already hold.
void CheckRunEnvDialog::loadUpdateConfig()
{
    if (!StateFile::readObject(m_updateConfigPath, m_updateConfig))
        return;
    readSection(m_updateConfig, QStringLiteral("AutoRun"), m_autoRunObj, m_autoRunSection);
    readSection(m_updateConfig, QStringLiteral("Kernel"), m_kernelObj, m_kernelSection);
    readSection(m_updateConfig, QStringLiteral("Apt_Get"), m_aptGetObj, m_aptGetSection);
    readSection(m_updateConfig, QStringLiteral("Driver"), m_driverObj, m_driverSection);
    readSection(m_updateConfig, QStringLiteral("Lib"), m_libObj, m_libSection);
}

// Lays the section objects, with the flags that finished steps have cleared, over the
// configuration as it was read, which keeps other top-level keys. As in writeFinishCheck(), memory
// follows only after a successful write.
bool CheckRunEnvDialog::saveUpdateConfig()
{
    QJsonObject config = m_updateConfig;
    config.insert(QStringLiteral("AutoRun"), m_autoRunObj);
    config.insert(QStringLiteral("Kernel"), m_kernelObj);
    config.insert(QStringLiteral("Apt_Get"), m_aptGetObj);
    config.insert(QStringLiteral("Driver"), m_driverObj);
    config.insert(QStringLiteral("Lib"), m_libObj);
    if (!StateFile::writeObject(m_updateConfigPath, config))
        return false;
    m_updateConfig = config;
    return true;
}

// Gives an empty string when the folder is missing or holds no matching package. Symbolic links
// are passed over.
QString CheckRunEnvDialog::getKernelFullName()
{
    QDir kernelDir(m_kernelDir);
    if (!kernelDir.exists())
        return QString();
    kernelDir.setFilter(QDir::Files | QDir::NoSymLinks);
    kernelDir.setNameFilters({QStringLiteral("*.deb")});

    // Every match is visited, so of several packages the last one in name order is installed.
    QString packagePath;
    const QFileInfoList entries = kernelDir.entryInfoList();
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().contains(kKernelPackageName))
            packagePath = entry.absoluteFilePath();
    }
    return packagePath;
}

void CheckRunEnvDialog::appendLog(const QString &line)
{
    ui->process_textBrowser->append(line);
}

void CheckRunEnvDialog::startCheckEnv()
{
    appendLog(QStringLiteral("Start checking..."));
    const OtaResultState ota = readOtaResult();
    m_kernelFullName = getKernelFullName();

    // A board coming from 107 is prepared once: after the reboot the record makes legacyPrepared
    // true, and the same from-version goes on to the update.
    if (ota.fromVersion <= kLastLegacyVersion && !ota.legacyPrepared)
        runLegacyPreparation();

    if (ota.downloaded) {
        // Kept in a member because the sequence runs from a timer, when this function's local
        // state is gone.
        m_fromVersion = ota.fromVersion;
        QTimer::singleShot(kUpdateSequenceDelayMs, this, [this] { runUpdateSequence(); });
        return;
    }
    launchMainApp();
    // Has to be written before signal_exit(), since in auto mode the slot in CheckAndRunWidget
    // ends the process inside the emit.
    writeFinishCheck(m_otaResult);
    appendLog(QStringLiteral("Finished"));
    SystemCommand::syncDisks(10);
    emit signal_exit();
}

// Does not consult the update sections, as the configuration meant for such a board is only put in
// place near the end. The record follows the copies, so a preparation cut short by a power loss is
// repeated at the next start.
void CheckRunEnvDialog::runLegacyPreparation()
{
    replaceDesktopEntries();
    SystemCommand::syncDisks(5);
    if (QFileInfo(m_libDir).isDir()) {
        copyLibs(CommandRoute::Blocking);
        createLibLinks(CommandRoute::Blocking);
    }
    SystemCommand::syncDisks(5);
    if (QFileInfo(m_driverDir).isDir()) {
        copyDrivers(false);
        copyUvcGadget();
        copySystemSettings();
    }
    SystemCommand::syncDisks(5);
    m_updateConfigPath = updateConfigPathInApplicationDir();
    // Overwrites the ordinary configuration, so that the update sequence reads the one for old
    // boards from then on.
    SystemCommand::runSudo({QStringLiteral("cp"), QStringLiteral("-rf"),
                            applicationDir() + QStringLiteral("/OTA_UpdateConfig_From107.json"),
                            m_updateConfigPath});
    const bool recorded = recordLegacyPreparation();
    SystemCommand::syncDisks(10);
    rebootIfRecorded(recorded, "startCheckEnv");
}

// Without this record every start of a board updated from an old version would prepare and reboot
// again, for ever, and never reach the configuration the preparation installed.
bool CheckRunEnvDialog::recordLegacyPreparation()
{
    QJsonObject recorded = m_otaResult;
    recorded.insert(kLegacyPreparedKey, reportedFromVersion(m_otaResult));
    if (!StateFile::writeObject(kOtaResultPath, recorded))
        return false;
    // Later writes start from m_otaResult, so taking the record over here keeps writeFinishCheck()
    // from dropping it from the file.
    m_otaResult = recorded;
    return true;
}

// A reboot whose record could not be written would bring the board back to the same work and the same
// reboot, so the tool stays up instead and says why.
void CheckRunEnvDialog::rebootIfRecorded(bool recorded, const char *caller)
{
    if (recorded) {
        // With -n reboot does not sync the disks and with -f it skips the orderly shutdown, so
        // callers have to sync beforehand or risk losing the record they have just written.
        SystemCommand::runShellLine(QStringLiteral("sudo reboot -nf"));
        return;
    }
    qDebug() << caller << " no reboot: the record of the finished work could not be written";
}

// Works in two stages with a save between them. If Kernel and Lib are both due in auto mode, the
// first start installs the kernel, saves and reboots with OTADownloaded still true; the second
// comes back here, copies the libraries, clears OTADownloaded and reboots; the third launches the
// application.
void CheckRunEnvDialog::runUpdateSequence()
{
    qDebug() << "operator()"
             << " Start";
    readUpdateConfig();
    bool isNeedReboot = false;

    if (m_kernelSection.isDueFor(m_fromVersion)) {
        updateKernel();
        // Cleared in the raw object, because that is what saveUpdateConfig() writes; the parsed
        // section keeps its value for the rest of this run.
        m_kernelObj.insert(kNeedUpdateKey, false);
        isNeedReboot = true;
    }
    if (m_autoRunSection.isDueFor(m_fromVersion)) {
        appendLog(QStringLiteral("Updating running setting files..."));
        replaceDesktopEntries();
        SystemCommand::syncDisks(5);
        copySystemSettings();
        SystemCommand::syncDisks(5);
        m_autoRunObj.insert(kNeedUpdateKey, false);
        isNeedReboot = true;
    }

    // The checkpoint for the reboot below: without it the next start would find the kernel and the
    // running settings due again.
    const bool checkpointSaved = saveUpdateConfig();
    SystemCommand::syncDisks(5);
    if (isNeedReboot) {
        SystemCommand::syncDisks(5);
        // Outside auto mode there is no reboot here, and the second stage follows in the same run.
        if (m_autoMode)
            rebootIfRecorded(checkpointSaved, "operator()");
    }

    if (m_aptGetSection.isDueFor(m_fromVersion)) {
        installDistributionPackages();
        m_aptGetObj.insert(kNeedUpdateKey, false);
        isNeedReboot = true;
    }
    // When the payload folder is missing the flag stays set, so the step is not recorded as done.
    // The library step below keeps the same rule.
    if (m_driverSection.isDueFor(m_fromVersion) && QFileInfo(m_driverDir).isDir()) {
        copyDrivers(true);
        copyUvcGadget();
        SystemCommand::syncDisks(5);
        m_driverObj.insert(kNeedUpdateKey, false);
        isNeedReboot = true;
    }
    if (m_libSection.isDueFor(m_fromVersion) && QFileInfo(m_libDir).isDir()) {
        copyLibs(CommandRoute::ProcessRunner);
        createLibLinks(CommandRoute::ProcessRunner);
        m_libObj.insert(kNeedUpdateKey, false);
        SystemCommand::syncDisks(5);
        isNeedReboot = true;
    }

    qDebug() << "operator()"
             << "isNeedReboot:" << isNeedReboot << " End!";
    const bool configSaved = saveUpdateConfig();
    const bool resultWritten = writeFinishCheck(m_otaResult);
    appendLog(QStringLiteral("Finished"));

    if (isNeedReboot) {
        SystemCommand::syncDisks(10);
        // Either record is enough to prevent a repeat: cleared flags leave the finished steps not
        // due, and a cleared OTADownloaded keeps the next start out of this sequence.
        if (m_autoMode)
            rebootIfRecorded(configSaved || resultWritten, "operator()");
        return;
    }
    // Reached only when no step ran, so the application is not launched on a board that still
    // needs a reboot.
    launchMainApp();
    SystemCommand::syncDisks(10);
    emit signal_exit();
}

// The thread does the install while this loop redraws the progress line about every 10 ms and lets
// the window handle its events. The loop has no time limit: it ends when the thread reports that
// it is finished. The package path is empty if startCheckEnv() found none.
void CheckRunEnvDialog::updateKernel()
{
    m_thread->setFilePath(m_kernelFullName);
    m_thread->start();
    for (int poll = 0; !m_thread->getIsFinish(); ++poll) {
        // Clearing makes the line appear to grow in place instead of adding a new one at each
        // poll; earlier log lines go with it.
        ui->process_textBrowser->clear();
        appendLog(QStringLiteral("Updating Kernel") + dots(kKernelDotCounts, poll));
        QEventLoop pause;
        QTimer::singleShot(kKernelPollMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

void CheckRunEnvDialog::installDistributionPackages()
{
    // Each package gets its own apt-get call, so one that cannot be installed does not keep the
    // others from being tried. The -y answers the questions nobody is there to answer.
    for (const QString &package : kDistributionPackages) {
        runPrivileged(CommandRoute::ProcessRunner, m_aptInstallCmd,
                      {QStringLiteral("apt-get"), QStringLiteral("-y"), QStringLiteral("install"), package});
    }
}

// Lets the copy and link steps serve both flows: the legacy preparation takes the Blocking route,
// which leaves the process argument unused, and the update sequence goes through startProcess(),
// which keeps the window live.
void CheckRunEnvDialog::runPrivileged(CommandRoute route, QProcess *process, const QStringList &arguments)
{
    if (route == CommandRoute::Blocking) {
        SystemCommand::runSudo(arguments);
        return;
    }
    // startProcess() takes a non-const reference, so it needs a list of its own.
    QList<QString> processArguments = arguments;
    startProcess(process, QStringLiteral("sudo"), processArguments);
}

// A desktop session starts what lies in /etc/xdg/autostart, so the old entry is removed before the
// new one is copied; left there, it would be started as well. With -f, rm accepts that the old
// files are already gone.
void CheckRunEnvDialog::replaceDesktopEntries()
{
    SystemCommand::runShellLine(QStringLiteral("sudo rm -rf /etc/xdg/autostart/tarvell.desktop"));
    SystemCommand::runShellLine(QStringLiteral("sudo rm -rf /usr/share/applications/tarvell.desktop"));
    const QString entry = m_autoRunDir + QStringLiteral("/update_check.desktop");
    SystemCommand::runSudo(
        {QStringLiteral("cp"), QStringLiteral("-rf"), entry, QStringLiteral("/etc/xdg/autostart/.")});
    SystemCommand::runSudo(
        {QStringLiteral("cp"), QStringLiteral("-rf"), entry, QStringLiteral("/usr/share/applications/.")});
}

// Copies the plain files of the folder in name order, and nothing when it is empty. Callers run it
// before createLibLinks(), whose chains end in library files. The dots follow the file's index, so
// the third file shows 6.
void CheckRunEnvDialog::copyLibs(CommandRoute route)
{
    const QFileInfoList libraries = QDir(m_libDir).entryInfoList(QDir::Files);
    for (int i = 0; i < libraries.size(); ++i) {
        appendLog(QStringLiteral("Copy Libs") + dots(kCopyDotCounts, i));
        runPrivileged(route, m_cpLibsCmd,
                      {QStringLiteral("cp"), QStringLiteral("-rf"), libraries.at(i).absoluteFilePath(),
                       kSystemLibraryDir + QStringLiteral("/.")});
    }
}

// The first entry makes librockchip_vpu.so.1 point to librockchip_vpu.so.0, both in
// kSystemLibraryDir. Without -f, ln does not replace a name that exists, so links from an earlier
// run stay as they are.
void CheckRunEnvDialog::createLibLinks(CommandRoute route)
{
    for (int step = 0; step < int(std::size(kLibLinks)); ++step) {
        const LibLink &link = kLibLinks[step];
        appendLog(QStringLiteral("Create Link") + QString(link.dots, QLatin1Char('.')));
        const QString target = kSystemLibraryDir + QLatin1Char('/') + QLatin1String(link.target);
        const QString name = kSystemLibraryDir + QLatin1Char('/') + QLatin1String(link.name);
        // The shell line goes without quotes because both paths are built from constants in this
        // file that hold no spaces or shell characters; a new table entry has to keep to that.
        if (route == CommandRoute::Blocking)
            SystemCommand::runShellLine(QStringLiteral("sudo ln -s %1 %2").arg(target, name));
        else
            runPrivileged(route, m_cpLibsCmd, {QStringLiteral("ln"), QStringLiteral("-s"), target, name});
    }
}

// The update sequence asks for loaded modules to be removed before their files are copied; the
// legacy preparation only copies.
void CheckRunEnvDialog::copyDrivers(bool removeLoadedModules)
{
    QDir driverDir(m_driverDir);
    const QFileInfoList modules = driverDir.entryInfoList({QStringLiteral("*.ko")}, QDir::Files);
    for (int i = 0; i < modules.size(); ++i) {
        appendLog(QStringLiteral("Copy Drivers") + dots(kCopyDotCounts, i));
        // rmmod is given a module name, not a path, so "/opt/x/Driver/foo.ko" is passed as "foo".
        // baseName() cuts at the first dot.
        if (removeLoadedModules)
            SystemCommand::runSudo(rmmodArguments(modules.at(i).baseName()));
        SystemCommand::runSudo({QStringLiteral("cp"), QStringLiteral("-rf"), modules.at(i).absoluteFilePath(),
                                QStringLiteral("/opt/.")});
    }
}

// This file has no .ko suffix, so copyDrivers() passes over it, and it goes to a different folder.
void CheckRunEnvDialog::copyUvcGadget()
{
    appendLog(QStringLiteral("Copy Drivers..................."));
    SystemCommand::runSudo({QStringLiteral("cp"), QStringLiteral("-rf"),
                            m_driverDir + QStringLiteral("/uvc-gadget"), QStringLiteral("/usr/local/bin/.")});
}

// The system reads both files while booting, so new contents take effect at the next boot; both
// callers go on to ask for one. The names carry their own leading slash.
void CheckRunEnvDialog::copySystemSettings()
{
    for (const char *file : {"/sysctl.conf", "/rc.local"}) {
        SystemCommand::runSudo({QStringLiteral("cp"), QStringLiteral("-rf"),
                                m_autoRunDir + QLatin1String(file), QStringLiteral("/etc/.")});
    }
}

// "-r 1" is the pair that CheckAndRunWidget::isAutoModeCommandLine() takes as auto mode.
void CheckRunEnvDialog::launchMainApp()
{
    SystemCommand::startSudoDetached(
        {applicationDir() + QStringLiteral("/Tarvex"), QStringLiteral("-r"), QStringLiteral("1")});
}
