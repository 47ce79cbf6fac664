#include "checkrunenvdialog.h"

#include "checkrunenvthread.h"
#include "journal.h"
#include "kernelpackage.h"
#include "statefile.h"
#include "systemcommand.h"
#include "titlewidget.h"
#include "ui_checkrunenvdialog.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QtMath>

#include <iterator>

namespace {

constexpr int kStartCheckDelayMs = 100;
constexpr int kHeadlinePixelSize = 14;
constexpr int kProcessStartTimeoutMs = 30000;
constexpr int kProcessFinishTimeoutMs = 30000;
constexpr int kThreadFinishTimeoutMs = 3000;

const QString kOtaResultPath = QStringLiteral("/usr/local/Pellavo/OTAMessage.result");
const QString kOtaDownloadedKey = QStringLiteral("OTADownloaded");
const QString kFromVersionKey = QStringLiteral("FromVersion");
const QString kNeedUpdateKey = QStringLiteral("NeedUpdate");
const QString kBeforeVersionKey = QStringLiteral("BeforeVersion");
const QString kLegacyPreparedKey = QStringLiteral("LegacyPrepared");
const QString kLegacyAttemptsKey = QStringLiteral("LegacyAttempts");
const QString kLegacyFailedKey = QStringLiteral("LegacyFailed");
const QString kUpdateAttemptsKey = QStringLiteral("UpdateAttempts");
const QString kFailedSectionsKey = QStringLiteral("FailedSections");
const QString kCountKey = QStringLiteral("Count");
// A failure that lasts through this many starts is not one that another start would mend.
constexpr int kMaxFailedAttempts = 3;

const QVersionNumber kLastLegacyVersion(1, 1, 0);
constexpr int kUpdateSequenceDelayMs = 100;
constexpr int kKernelPollMs = 10;
const QString kSystemLibraryDir = QStringLiteral("/usr/lib/aarch64-linux-gnu");
const QStringList kDistributionPackages{QStringLiteral("librga2"), QStringLiteral("avahi-daemon"),
                                        QStringLiteral("avahi-utils")};

// Progress lines grow by a run of dots chosen by a step counter, so a long step still looks alive.
constexpr int kCopyDotCounts[] = {2, 4, 6, 8, 11, 16};
constexpr int kKernelDotCounts[] = {1, 3, 5, 7, 11, 16};

QString dots(const int (&counts)[6], int step)
{
    return QString(counts[step % 6], QLatin1Char('.'));
}

// The kernel wait's line in the log view. After each poll the log holds exactly that poll's line, as
// clearing it and appending the line would leave it. Rebuilding the document and repainting the whole view
// a hundred times a second cost the board more CPU than the install's own waiting, so after the first
// poll only the line's text is replaced and only the line's strip of the view is redrawn.
class KernelWaitLine
{
public:
    explicit KernelWaitLine(QTextBrowser *log) : m_log(log) {}

    void show(const QString &line)
    {
        if (!m_shown) {
            m_log->clear();
            m_log->append(line);
            m_shown = true;
            return;
        }
        replaceText(line);
        redrawStrip();
    }

private:
    void replaceText(const QString &line)
    {
        // The layout would have the whole view repainted for any change; the line's strip is redrawn instead.
        const QSignalBlocker quietLayout(m_log->document()->documentLayout());
        const QTextBlock block = m_log->document()->lastBlock();
        QTextCursor cursor(m_log->document());
        cursor.beginEditBlock();
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(line);
        cursor.endEditBlock();
    }

    void redrawStrip()
    {
        const QRectF strip =
            m_log->document()->documentLayout()->blockBoundingRect(m_log->document()->lastBlock());
        m_log->viewport()->update(0, qFloor(strip.top()) - m_log->verticalScrollBar()->value(),
                                  m_log->viewport()->width(), qCeil(strip.height()) + 1);
    }

    QTextBrowser *m_log;
    bool m_shown = false;
};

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
    return fromVersion.isUndefined() ? QJsonValue(QJsonValue::Null) : fromVersion;
}

// Each style sheet names its target, so that it does not reach the title bar or the log view.
void applyLook(QDialog *dialog, Ui_CheckRunEnvDialog *ui)
{
    const QString dialogTemplate =
        QStringLiteral("QWidget#%1{background: transparent;border: %2px solid #51585E;}");
    const QString frameTemplate =
        QStringLiteral("QFrame#%1{background: #474E53;border: %2px solid #51585E;}");
    const QString headlineTemplate =
        QStringLiteral("QLabel#%1{color:#FFFFFF;font-weight:normal;font-family: Arial;font-size: %2px;}");

    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setWindowTitle(ui->title_widget->getTitleString());
    dialog->setStyleSheet(dialogTemplate.arg(dialog->objectName()).arg(1));
    ui->mainFrame->setStyleSheet(frameTemplate.arg(ui->mainFrame->objectName()).arg(1));

    // The window cannot be minimised or closed by the user while it changes the system.
    ui->title_widget->setMinButtonVisible(false);
    ui->title_widget->setCloseButtonVisible(false);
    ui->title_widget->setInfoButtonVisible(false);

    ui->process_label->setText(
        CheckRunEnvDialog::tr("Checking and Updating the system environment. After the end, the system will "
                              "auto reboot if necessary."));
    ui->process_label->setStyleSheet(
        headlineTemplate.arg(ui->process_label->objectName()).arg(kHeadlinePixelSize));
    ui->process_textBrowser->clear();
}

QString applicationDir()
{
    return QCoreApplication::applicationDirPath();
}

QString updateConfigPathInApplicationDir()
{
    return applicationDir() + QStringLiteral("/OTA_UpdateConfig.json");
}

void readSection(const QJsonObject &root, const QString &name, QJsonObject &sectionObject,
                 UpdateSection &section)
{
    if (!root.contains(name))
        return;
    sectionObject = root.value(name).toObject();
    if (sectionObject.contains(kNeedUpdateKey))
        section.needUpdate = sectionObject.value(kNeedUpdateKey).toBool(false);
    if (sectionObject.contains(kBeforeVersionKey)) {
        const QJsonValue beforeVersion = sectionObject.value(kBeforeVersionKey);
        section.beforeVersion = CheckRunEnvDialog::transVersionToInt(beforeVersion.toString());
        section.beforeVersionNumber = Version::parse(beforeVersion);
    }
}

// A value from a state file as it stands there, for the messages that explain it.
QString jsonText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

CheckRunEnvDialog::CheckRunEnvDialog(bool autoMode, QWidget *parent)
    : QDialog(parent), ui(new Ui_CheckRunEnvDialog)
{
    ui->setupUi(this);
    m_autoMode = autoMode;
    initUI();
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
        if (m_thread->wait(QDeadlineTimer(kThreadFinishTimeoutMs)))
            delete m_thread;
        else
            qDebug() << "~CheckRunEnvDialog"
                     << " kernel installer still running, left to finish";
    }
    delete ui;
}

// Reading the system's font configuration, loading the fonts and setting up their text shaping take
// longer than the rest of building the window together. A throwaway copy of the window, built and
// polished while the launcher waits anyway, also resolves and pages in the code and style sheet parsing
// that the real one needs.
void CheckRunEnvDialog::loadLook()
{
    QFont headline(QStringLiteral("Arial"));
    headline.setPixelSize(kHeadlinePixelSize);
    for (const QFont &font : {QApplication::font(), headline})
        QFontMetrics(font).horizontalAdvance(QStringLiteral("Start checking..."));
    titleWidget::loadLook();

    QDialog rehearsal;
    Ui_CheckRunEnvDialog form;
    form.setupUi(&rehearsal);
    applyLook(&rehearsal, &form);
    rehearsal.ensurePolished();
    rehearsal.sizeHint();
}

void CheckRunEnvDialog::initUI()
{
    applyLook(this, ui);
}

void CheckRunEnvDialog::pointPayloadFoldersAtApplicationDir()
{
    const QString dir = applicationDir();
    m_kernelDir = dir + QStringLiteral("/Kernel");
    m_driverDir = dir + QStringLiteral("/Driver");
    m_libDir = dir + QStringLiteral("/Lib");
    m_autoRunDir = dir + QStringLiteral("/AutoRun");
}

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
    process->waitForFinished(kProcessFinishTimeoutMs);
    delete process;
}

void CheckRunEnvDialog::startProcess(QProcess *process, QString program, QList<QString> &arguments)
{
    if (!process)
        return;
    runOnProcess(process, QStringList{program} + arguments);
}

CommandOutcome CheckRunEnvDialog::runOnProcess(QProcess *process, const QStringList &command)
{
    process->setProcessChannelMode(QProcess::MergedChannels);
    m_processFinished = false;
    CommandRunner::Run run(process, command);
    m_currentRun = &run;

    // The nested loop keeps the window live and ends as soon as the child has ended. Should event loops
    // stop running (the application quitting), the child is waited for here instead, never abandoned.
    QEventLoop waitForEnd;
    const auto endWait = connect(process, &QProcess::finished, &waitForEnd, &QEventLoop::quit);
    if (run.start()) {
        while (!m_processFinished) {
            waitForEnd.exec();
            if (!m_processFinished)
                process->waitForFinished(kKernelPollMs);
        }
    } else {
        qDebug() << "startProcess"
                 << " failed to start:" << command.first() << process->errorString();
        m_processFinished = true;
    }
    disconnect(endWait);
    m_currentRun = nullptr;
    return run.finish();
}

void CheckRunEnvDialog::slot_ProcessReadOutput()
{
    auto *process = qobject_cast<QProcess *>(sender());
    if (!process)
        return;
    QByteArray bytes = process->readAllStandardOutput();
    if (m_currentRun)
        m_currentRun->addOutput(bytes);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    qDebug() << "slot_ProcessReadOutput"
             << " read:" << QString::fromUtf8(bytes);
}

void CheckRunEnvDialog::slot_ProcessDownloadFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "slot_ProcessDownloadFinished"
             << " exitCode:" << exitCode << " QProcess::ExitStatus:" << exitStatus;
    m_processFinished = true;
}

void CheckRunEnvDialog::done(int result)
{
    if (m_working)
        return;
    QDialog::done(result);
}

void CheckRunEnvDialog::slot_Accept()
{
    accept();
}

void CheckRunEnvDialog::slot_Reject()
{
    reject();
}

int CheckRunEnvDialog::transVersionToInt(QString version)
{
    return version.remove(QLatin1Char('.')).toInt(nullptr, 10);
}

OtaResultState CheckRunEnvDialog::readOtaResult()
{
    OtaResultState state;
    if (!StateFile::readObject(kOtaResultPath, m_otaResult))
        return state;
    state.read = true;
    if (m_otaResult.contains(kOtaDownloadedKey))
        state.downloaded = m_otaResult.value(kOtaDownloadedKey).toBool(false);
    if (m_otaResult.contains(kFromVersionKey)) {
        state.fromVersion = transVersionToInt(m_otaResult.value(kFromVersionKey).toString());
        state.fromVersionNumber = Version::parse(m_otaResult.value(kFromVersionKey));
    }
    if (m_otaResult.contains(kLegacyPreparedKey))
        state.legacyPrepared = m_otaResult.value(kLegacyPreparedKey) == reportedFromVersion(m_otaResult);
    return state;
}

bool CheckRunEnvDialog::writeFinishCheck(QJsonObject &result)
{
    QJsonObject finished = result;
    finished.insert(kOtaDownloadedKey, false);
    if (!recordState(kOtaResultPath, finished))
        return false;
    result = finished;
    return true;
}

void CheckRunEnvDialog::readUpdateConfig()
{
    m_updateConfigPath = updateConfigPathInApplicationDir();
    loadUpdateConfig();
}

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

bool CheckRunEnvDialog::saveUpdateConfig()
{
    QJsonObject config = m_updateConfig;
    config.insert(QStringLiteral("AutoRun"), m_autoRunObj);
    config.insert(QStringLiteral("Kernel"), m_kernelObj);
    config.insert(QStringLiteral("Apt_Get"), m_aptGetObj);
    config.insert(QStringLiteral("Driver"), m_driverObj);
    config.insert(QStringLiteral("Lib"), m_libObj);
    if (!recordState(m_updateConfigPath, config))
        return false;
    m_updateConfig = config;
    return true;
}

QString CheckRunEnvDialog::getKernelFullName()
{
    // Of several packages the last one in name order; the update looks closer at them before it installs.
    const QStringList packages = KernelPackage::lookUp(m_kernelDir);
    return packages.isEmpty() ? QString() : packages.last();
}

void CheckRunEnvDialog::appendLog(const QString &line)
{
    ui->process_textBrowser->append(line);
    Journal::record(QStringLiteral("log"), {{QStringLiteral("text"), line}});
}

// A step whose outcome decides whether its section is done: a failure is shown with the command as run.
bool CheckRunEnvDialog::decides(const CommandOutcome &outcome)
{
    if (!outcome.succeeded())
        appendLog(QStringLiteral("Failed: %1 (%2)").arg(outcome.commandLine(), outcome.status()));
    return outcome.succeeded();
}

// A name that is not valid UTF-8 comes back from the listing altered, and would reach the command as a
// file that does not exist, or as another one.
bool CheckRunEnvDialog::isPassedOnIntact(const QFileInfo &file)
{
    if (QFile::exists(file.absoluteFilePath()))
        return true;
    appendLog(QStringLiteral("Failed: the file name is not valid UTF-8: %1").arg(file.absoluteFilePath()));
    return false;
}

bool CheckRunEnvDialog::canRecordProgress(const QString &path)
{
    if (StateFile::canWrite(path))
        return true;
    appendLog(QStringLiteral("Cannot record progress: %1").arg(path));
    qDebug() << "startCheckEnv"
             << " Cannot record progress:" << path;
    return false;
}

bool CheckRunEnvDialog::recordState(const QString &path, const QJsonObject &object)
{
    Journal::flushToDisk();
    const bool written = StateFile::writeObject(path, object);
    Journal::record(QStringLiteral("record"), {{QStringLiteral("file"), path},
                                               {QStringLiteral("written"), written},
                                               {QStringLiteral("content"), object}});
    return written;
}

bool CheckRunEnvDialog::writeOtaResult(const QJsonObject &result)
{
    if (!recordState(kOtaResultPath, result))
        return false;
    m_otaResult = result;
    return true;
}

// Failed attempts are counted per update: a count left from an update from another version does not
// count against this one.
int CheckRunEnvDialog::failedAttemptsSoFar(const QString &key) const
{
    const QJsonObject attempts = m_otaResult.value(key).toObject();
    if (attempts.value(kFromVersionKey) != reportedFromVersion(m_otaResult))
        return 0;
    return attempts.value(kCountKey).toInt(0);
}

QJsonObject CheckRunEnvDialog::withAttempts(const QString &key, int count) const
{
    QJsonObject result = m_otaResult;
    result.insert(key, QJsonObject{{kFromVersionKey, reportedFromVersion(m_otaResult)}, {kCountKey, count}});
    return result;
}

void CheckRunEnvDialog::journalStart(const OtaResultState &ota)
{
    Journal::record(
        QStringLiteral("start"),
        {{QStringLiteral("arguments"), QJsonArray::fromStringList(QCoreApplication::arguments().mid(1))},
         {QStringLiteral("toolVersion"), QStringLiteral(UPDATE_CHECK_VERSION)},
         {QStringLiteral("autoMode"), m_autoMode},
         {QStringLiteral("resultFile"), ota.read ? QJsonValue(m_otaResult) : QJsonValue(QJsonValue::Null)},
         {QStringLiteral("downloaded"), ota.downloaded},
         {QStringLiteral("fromVersion"), reportedFromVersion(m_otaResult)}});
}

void CheckRunEnvDialog::startCheckEnv()
{
    Journal::open(Journal::pathBeside(kOtaResultPath));
    const OtaResultState ota = readOtaResult();
    journalStart(ota);
    appendLog(QStringLiteral("Start checking..."));
    removeTemporariesLeftByAPowerCut();

    // Work that cannot be recorded would be done again at every start, reboots included.
    if (!canRecordProgress(kOtaResultPath)) {
        launchMainApp();
        finishWork(QStringLiteral("camera application"));
        emit signal_exit();
        return;
    }
    m_kernelFullName = getKernelFullName();
    explainUnreadableVersions(ota);

    const bool isLegacy =
        ota.fromVersionNumber && Version::compare(*ota.fromVersionNumber, kLastLegacyVersion) <= 0;
    if (isLegacy && !ota.legacyPrepared && !runLegacyPreparation()) {
        handOverToCameraApplication();
        return;
    }

    if (ota.downloaded) {
        m_fromVersion = ota.fromVersion;
        m_fromVersionNumber = ota.fromVersionNumber;
        QTimer::singleShot(kUpdateSequenceDelayMs, this, [this] { runUpdateSequence(); });
        return;
    }
    launchMainApp();
    writeFinishCheck(m_otaResult);
    appendLog(QStringLiteral("Finished"));
    SystemCommand::syncDisks(10);
    finishWork(QStringLiteral("camera application"));
    emit signal_exit();
}

void CheckRunEnvDialog::removeTemporariesLeftByAPowerCut()
{
    for (const QString &stateFile : {kOtaResultPath, updateConfigPathInApplicationDir()}) {
        for (const QString &removed : StateFile::removeStaleTemporaries(stateFile))
            Journal::record(QStringLiteral("removed"), {{QStringLiteral("file"), removed}});
    }
}

void CheckRunEnvDialog::explainUnreadableVersions(const OtaResultState &ota)
{
    if (ota.fromVersionNumber)
        return;
    const QString line =
        QStringLiteral("FromVersion %1 is no version: no preparation and no section is due for it.")
            .arg(jsonText(m_otaResult.value(kFromVersionKey)));
    appendLog(line);
    qDebug().noquote() << "startCheckEnv" << line;
}

void CheckRunEnvDialog::explainUnreadableLimits()
{
    const QList<std::pair<QString, const QJsonObject *>> sections{{QStringLiteral("Kernel"), &m_kernelObj},
                                                                  {QStringLiteral("AutoRun"), &m_autoRunObj},
                                                                  {QStringLiteral("Apt_Get"), &m_aptGetObj},
                                                                  {QStringLiteral("Driver"), &m_driverObj},
                                                                  {QStringLiteral("Lib"), &m_libObj}};
    for (const auto &[name, object] : sections) {
        const QJsonValue limit = object->value(kBeforeVersionKey);
        if (object->value(kNeedUpdateKey).toBool(false) && !limit.isUndefined() && !Version::parse(limit)) {
            const QString line = QStringLiteral("BeforeVersion %1 of %2 is no version: %2 is not due.")
                                     .arg(jsonText(limit), name);
            appendLog(line);
            qDebug().noquote() << "operator()" << line;
        }
    }
}

// Returns whether the start goes on to the update: after a preparation that is recorded (and whose reboot
// returned or was not done), or one given up after its last attempt.
bool CheckRunEnvDialog::runLegacyPreparation()
{
    if (legacyPreparationSteps()) {
        const bool recorded = recordLegacyPreparation(false);
        SystemCommand::syncDisks(10);
        rebootIfRecorded(recorded, "startCheckEnv");
        return true;
    }
    const int failures = failedAttemptsSoFar(kLegacyAttemptsKey) + 1;
    if (failures >= kMaxFailedAttempts) {
        appendLog(
            QStringLiteral("The preparation failed %1 times; the tool goes on without it.").arg(failures));
        recordLegacyPreparation(true);
        return true;
    }
    writeOtaResult(withAttempts(kLegacyAttemptsKey, failures));
    appendLog(
        QStringLiteral("The preparation will be tried again at the next start (failed attempt %1 of %2).")
            .arg(failures)
            .arg(kMaxFailedAttempts));
    return false;
}

bool CheckRunEnvDialog::legacyPreparationSteps()
{
    bool succeeded = replaceDesktopEntries();
    SystemCommand::syncDisks(5);
    if (QFileInfo(m_libDir).isDir()) {
        succeeded &= copyLibs(CommandRoute::Blocking);
        succeeded &= createLibLinks(CommandRoute::Blocking);
    }
    SystemCommand::syncDisks(5);
    if (QFileInfo(m_driverDir).isDir()) {
        succeeded &= copyDrivers(false);
        succeeded &= copyUvcGadget();
        succeeded &= copySystemSettings();
    }
    SystemCommand::syncDisks(5);
    m_updateConfigPath = updateConfigPathInApplicationDir();
    succeeded &= decides(SystemCommand::runSudo(
        {QStringLiteral("cp"), QStringLiteral("-rf"),
         applicationDir() + QStringLiteral("/OTA_UpdateConfig_From107.json"), m_updateConfigPath}));
    return succeeded;
}

// Without this record every start of a board updated from an old version would prepare and reboot
// again, for ever, and never reach the configuration the preparation installed.
bool CheckRunEnvDialog::recordLegacyPreparation(bool failed)
{
    QJsonObject recorded = failed ? withAttempts(kLegacyAttemptsKey, kMaxFailedAttempts) : m_otaResult;
    recorded.insert(kLegacyPreparedKey, reportedFromVersion(m_otaResult));
    if (failed)
        recorded.insert(kLegacyFailedKey, true);
    return writeOtaResult(recorded);
}

// A reboot whose record could not be written would bring the board back to the same work and the same
// reboot, so the tool stays up instead and says why.
bool CheckRunEnvDialog::rebootIfRecorded(bool recorded, const char *caller)
{
    if (!recorded) {
        qDebug() << caller << " no reboot: the record of the finished work could not be written";
        Journal::record(QStringLiteral("rebootSkipped"),
                        {{QStringLiteral("reason"),
                          QStringLiteral("the record of the finished work could not be written")}});
        return false;
    }
    Journal::record(QStringLiteral("handover"), {{QStringLiteral("to"), QStringLiteral("reboot")}});
    Journal::flushToDisk();
    SystemCommand::runShellLine(QStringLiteral("sudo reboot -nf"));
    return true;
}

void CheckRunEnvDialog::handOverToCameraApplication()
{
    launchMainApp();
    SystemCommand::syncDisks(10);
    finishWork(QStringLiteral("camera application"));
    emit signal_exit();
}

void CheckRunEnvDialog::finishWork(const QString &handover)
{
    m_working = false;
    Journal::record(QStringLiteral("handover"), {{QStringLiteral("to"), handover}});
    Journal::flushToDisk();
}

void CheckRunEnvDialog::runUpdateSequence()
{
    qDebug() << "operator()"
             << " Start";
    readUpdateConfig();
    explainUnreadableLimits();
    const bool configRecordable = canRecordProgress(m_updateConfigPath);
    bool isNeedReboot = false;

    runSectionIfDue(m_kernelSection, QStringLiteral("Kernel"), m_kernelObj, &CheckRunEnvDialog::updateKernel,
                    isNeedReboot);
    runSectionIfDue(m_autoRunSection, QStringLiteral("AutoRun"), m_autoRunObj,
                    &CheckRunEnvDialog::updateAutoRun, isNeedReboot);

    const bool checkpointSaved = configRecordable && saveUpdateConfig();
    SystemCommand::syncDisks(5);
    if (isNeedReboot) {
        SystemCommand::syncDisks(5);
        if (m_autoMode) {
            if (!m_failedSections.isEmpty()) {
                countFailedAttempt();
                writeOtaResult(withAttempts(kUpdateAttemptsKey, m_failedAttempts));
            }
            rebootIfRecorded(checkpointSaved, "operator()");
        }
    }

    runSectionIfDue(m_aptGetSection, QStringLiteral("Apt_Get"), m_aptGetObj,
                    &CheckRunEnvDialog::installDistributionPackages, isNeedReboot);
    runSectionIfDue(m_driverSection, QStringLiteral("Driver"), m_driverObj, &CheckRunEnvDialog::updateDrivers,
                    isNeedReboot);
    runSectionIfDue(m_libSection, QStringLiteral("Lib"), m_libObj, &CheckRunEnvDialog::updateLibs,
                    isNeedReboot);

    qDebug() << "operator()"
             << "isNeedReboot:" << isNeedReboot << " End!";
    const bool configSaved = configRecordable && saveUpdateConfig();
    const bool resultWritten = recordUpdateEnd(configSaved);
    logWhatStaysDue(configSaved);
    appendLog(QStringLiteral("Finished"));

    if (!isNeedReboot) {
        handOverToCameraApplication();
        return;
    }
    SystemCommand::syncDisks(10);
    if (!m_autoMode) {
        finishWork(QStringLiteral("resting dialog"));
        return;
    }
    const bool handled = resultWritten && m_otaResult.value(kOtaDownloadedKey) == QJsonValue(false);
    if (!rebootIfRecorded(configSaved || handled, "operator()")) {
        handOverToCameraApplication();
        return;
    }
    finishWork(QStringLiteral("resting dialog"));
}

// A section is recorded as done only when its work succeeded; only then does it want a reboot.
void CheckRunEnvDialog::runSectionIfDue(const UpdateSection &section, const QString &name,
                                        QJsonObject &sectionObject, bool (CheckRunEnvDialog::*work)(),
                                        bool &isNeedReboot)
{
    if (!section.isDueFor(m_fromVersionNumber))
        return;
    if ((this->*work)()) {
        sectionObject.insert(kNeedUpdateKey, false);
        isNeedReboot = true;
    } else {
        m_failedSections << name;
    }
}

void CheckRunEnvDialog::countFailedAttempt()
{
    if (m_attemptCounted)
        return;
    m_attemptCounted = true;
    m_failedAttempts = failedAttemptsSoFar(kUpdateAttemptsKey) + 1;
}

// What the result file says after the sequence: handled when every due section is done; otherwise still
// downloaded, so that the next start retries what is still due, until the last allowed attempt. Without a
// saved configuration a retry would repeat the finished sections too, so there is none then.
bool CheckRunEnvDialog::recordUpdateEnd(bool configSaved)
{
    if (m_failedSections.isEmpty() && configSaved)
        return writeFinishCheck(m_otaResult);
    QJsonObject result = m_otaResult;
    if (!m_failedSections.isEmpty()) {
        countFailedAttempt();
        result = withAttempts(kUpdateAttemptsKey, m_failedAttempts);
    }
    if (!configSaved || m_failedAttempts >= kMaxFailedAttempts) {
        result.insert(kOtaDownloadedKey, false);
        if (!m_failedSections.isEmpty())
            result.insert(kFailedSectionsKey, QJsonArray::fromStringList(m_failedSections));
    }
    return writeOtaResult(result);
}

void CheckRunEnvDialog::logWhatStaysDue(bool configSaved)
{
    if (m_failedSections.isEmpty())
        return;
    const QString sections = m_failedSections.join(QStringLiteral(", "));
    if (!configSaved)
        appendLog(QStringLiteral("Not completed: %1. The tool will not try again: the update configuration "
                                 "could not be saved.")
                      .arg(sections));
    else if (m_failedAttempts >= kMaxFailedAttempts)
        appendLog(QStringLiteral("Not completed: %1. The tool will not try again after %2 failed attempts.")
                      .arg(sections)
                      .arg(m_failedAttempts));
    else
        appendLog(
            QStringLiteral("Not completed: %1. The tool will try again at the next start (failed attempt "
                           "%2 of %3).")
                .arg(sections)
                .arg(m_failedAttempts)
                .arg(kMaxFailedAttempts));
}

bool CheckRunEnvDialog::updateKernel()
{
    const KernelPackage::Choice choice = KernelPackage::choose(KernelPackage::lookUp(m_kernelDir));
    logKernelChoice(choice);
    if (choice.path.isEmpty())
        return false;
    m_kernelFullName = choice.path;

    // The record is written on the installer thread right after the install, before its syncs. The GUI
    // thread meanwhile only polls the finish flag and draws, and reads what the handler wrote only after
    // the flag has turned true.
    m_thread->setInstalledHandler([this] {
        m_kernelObj.insert(kNeedUpdateKey, false);
        saveUpdateConfig();
    });
    m_thread->setFilePath(m_kernelFullName);
    m_thread->start();
    waitForKernelInstaller();
    if (decides(m_thread->installOutcome()))
        return true;
    appendLog(QStringLiteral("The kernel package may be missing or damaged; Kernel stays due."));
    return false;
}

// The log holds the line of every 10 ms poll in turn, but a screen shows at most one line a refresh: the
// GUI thread wakes once a refresh, puts each poll that fell due since into the log, and the last one is
// drawn. Every wake-up costs the board's CPU, drawn or not. The installer's end ends the wait at once.
void CheckRunEnvDialog::waitForKernelInstaller()
{
    KernelWaitLine line(ui->process_textBrowser);
    const double refreshMs = screenRefreshIntervalMs();
    QEventLoop pause;
    QTimer nextRefresh;
    nextRefresh.setSingleShot(true);
    nextRefresh.setTimerType(Qt::PreciseTimer);
    connect(&nextRefresh, &QTimer::timeout, &pause, &QEventLoop::quit);
    connect(m_thread, &QThread::finished, &pause, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    for (int poll = 0; !m_thread->getIsFinish();) {
        for (const qint64 duePoll = clock.elapsed() / kKernelPollMs; poll <= duePoll; ++poll)
            line.show(QStringLiteral("Updating Kernel") + dots(kKernelDotCounts, poll));
        const qint64 now = clock.elapsed();
        nextRefresh.start(int(qCeil((qFloor(now / refreshMs) + 1) * refreshMs) - now));
        pause.exec();
    }
}

double CheckRunEnvDialog::screenRefreshIntervalMs() const
{
    const QScreen *shownOn = ui->process_textBrowser->screen();
    return 1000 / (shownOn && shownOn->refreshRate() > 0 ? shownOn->refreshRate() : 60);
}

void CheckRunEnvDialog::logKernelChoice(const KernelPackage::Choice &choice)
{
    for (const KernelPackage::Inspection &inspection : choice.inspected) {
        if (!inspection.accepted)
            appendLog(
                QStringLiteral("Kernel package not used: %1: %2").arg(inspection.path, inspection.reason));
    }
    if (choice.path.isEmpty()) {
        appendLog(QStringLiteral("Failed: no kernel package to install in %1").arg(m_kernelDir));
        return;
    }
    appendLog(QStringLiteral("Kernel package: %1 (version %2)").arg(choice.path, choice.version));
}

bool CheckRunEnvDialog::updateAutoRun()
{
    appendLog(QStringLiteral("Updating running setting files..."));
    bool succeeded = replaceDesktopEntries();
    SystemCommand::syncDisks(5);
    succeeded &= copySystemSettings();
    SystemCommand::syncDisks(5);
    return succeeded;
}

bool CheckRunEnvDialog::installDistributionPackages()
{
    bool succeeded = true;
    for (const QString &package : kDistributionPackages) {
        succeeded &= decides(runPrivileged(
            CommandRoute::ProcessRunner, m_aptInstallCmd,
            {QStringLiteral("apt-get"), QStringLiteral("-y"), QStringLiteral("install"), package}));
    }
    return succeeded;
}

bool CheckRunEnvDialog::updateDrivers()
{
    if (!QFileInfo(m_driverDir).isDir()) {
        appendLog(QStringLiteral("Failed: the Driver folder is missing: %1").arg(m_driverDir));
        return false;
    }
    bool succeeded = copyDrivers(true);
    succeeded &= copyUvcGadget();
    SystemCommand::syncDisks(5);
    return succeeded;
}

bool CheckRunEnvDialog::updateLibs()
{
    if (!QFileInfo(m_libDir).isDir()) {
        appendLog(QStringLiteral("Failed: the Lib folder is missing: %1").arg(m_libDir));
        return false;
    }
    bool succeeded = copyLibs(CommandRoute::ProcessRunner);
    succeeded &= createLibLinks(CommandRoute::ProcessRunner);
    SystemCommand::syncDisks(5);
    return succeeded;
}

CommandOutcome CheckRunEnvDialog::runPrivileged(CommandRoute route, QProcess *process,
                                                const QStringList &arguments)
{
    if (route == CommandRoute::Blocking)
        return SystemCommand::runSudo(arguments);
    return runOnProcess(process, QStringList{QStringLiteral("sudo")} + arguments);
}

bool CheckRunEnvDialog::replaceDesktopEntries()
{
    // Removing an entry that is not there is fine: only the copies decide.
    SystemCommand::runShellLine(QStringLiteral("sudo rm -rf /etc/xdg/autostart/tarvell.desktop"));
    SystemCommand::runShellLine(QStringLiteral("sudo rm -rf /usr/share/applications/tarvell.desktop"));
    const QString entry = m_autoRunDir + QStringLiteral("/update_check.desktop");
    bool succeeded = decides(SystemCommand::runSudo(
        {QStringLiteral("cp"), QStringLiteral("-rf"), entry, QStringLiteral("/etc/xdg/autostart/.")}));
    succeeded &= decides(SystemCommand::runSudo(
        {QStringLiteral("cp"), QStringLiteral("-rf"), entry, QStringLiteral("/usr/share/applications/.")}));
    return succeeded;
}

bool CheckRunEnvDialog::copyLibs(CommandRoute route)
{
    bool succeeded = true;
    const QFileInfoList libraries = QDir(m_libDir).entryInfoList(QDir::Files);
    for (int i = 0; i < libraries.size(); ++i) {
        appendLog(QStringLiteral("Copy Libs") + dots(kCopyDotCounts, i));
        if (!isPassedOnIntact(libraries.at(i))) {
            succeeded = false;
            continue;
        }
        succeeded &= decides(
            runPrivileged(route, m_cpLibsCmd,
                          {QStringLiteral("cp"), QStringLiteral("-rf"), libraries.at(i).absoluteFilePath(),
                           kSystemLibraryDir + QStringLiteral("/.")}));
    }
    return succeeded;
}

bool CheckRunEnvDialog::createLibLinks(CommandRoute route)
{
    // -f replaces a link left by an earlier run, so that a retry succeeds.
    bool succeeded = true;
    for (const LibLink &link : kLibLinks) {
        appendLog(QStringLiteral("Create Link") + QString(link.dots, QLatin1Char('.')));
        const QString target = kSystemLibraryDir + QLatin1Char('/') + QLatin1String(link.target);
        const QString name = kSystemLibraryDir + QLatin1Char('/') + QLatin1String(link.name);
        if (route == CommandRoute::Blocking)
            succeeded &=
                decides(SystemCommand::runShellLine(QStringLiteral("sudo ln -sf %1 %2").arg(target, name)));
        else
            succeeded &= decides(runPrivileged(route, m_cpLibsCmd,
                                               {QStringLiteral("ln"), QStringLiteral("-sf"), target, name}));
    }
    return succeeded;
}

bool CheckRunEnvDialog::copyDrivers(bool removeLoadedModules)
{
    bool succeeded = true;
    QDir driverDir(m_driverDir);
    const QFileInfoList modules = driverDir.entryInfoList({QStringLiteral("*.ko")}, QDir::Files);
    for (int i = 0; i < modules.size(); ++i) {
        appendLog(QStringLiteral("Copy Drivers") + dots(kCopyDotCounts, i));
        if (!isPassedOnIntact(modules.at(i))) {
            succeeded = false;
            continue;
        }
        // A module that is not loaded cannot be removed, and need not be: rmmod does not decide.
        if (removeLoadedModules)
            SystemCommand::runSudo(rmmodArguments(modules.at(i).baseName()));
        succeeded &=
            decides(SystemCommand::runSudo({QStringLiteral("cp"), QStringLiteral("-rf"),
                                            modules.at(i).absoluteFilePath(), QStringLiteral("/opt/.")}));
    }
    return succeeded;
}

bool CheckRunEnvDialog::copyUvcGadget()
{
    appendLog(QStringLiteral("Copy Drivers..................."));
    return decides(SystemCommand::runSudo({QStringLiteral("cp"), QStringLiteral("-rf"),
                                           m_driverDir + QStringLiteral("/uvc-gadget"),
                                           QStringLiteral("/usr/local/bin/.")}));
}

bool CheckRunEnvDialog::copySystemSettings()
{
    bool succeeded = true;
    for (const char *file : {"/sysctl.conf", "/rc.local"}) {
        succeeded &=
            decides(SystemCommand::runSudo({QStringLiteral("cp"), QStringLiteral("-rf"),
                                            m_autoRunDir + QLatin1String(file), QStringLiteral("/etc/.")}));
    }
    return succeeded;
}

void CheckRunEnvDialog::launchMainApp()
{
    SystemCommand::startSudoDetached(
        {applicationDir() + QStringLiteral("/Tarvex"), QStringLiteral("-r"), QStringLiteral("1")});
}
