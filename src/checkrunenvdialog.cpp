#include "checkrunenvdialog.h"

#include "checkrunenvthread.h"
#include "statefile.h"
#include "titlewidget.h"
#include "ui_checkrunenvdialog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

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

QString applicationDir()
{
    return QCoreApplication::applicationDirPath();
}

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
    process->setProcessChannelMode(QProcess::MergedChannels);
    m_processFinished = false;

    // The nested loop keeps the window live and ends as soon as the child has ended, or at once when it
    // could not be started at all (a missing program never emits finished()).
    QEventLoop waitForEnd;
    const auto endWait = connect(process, &QProcess::finished, &waitForEnd, &QEventLoop::quit);
    const auto endWaitOnStartFailure =
        connect(process, &QProcess::errorOccurred, &waitForEnd, [&](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            qDebug() << "startProcess"
                     << " failed to start:" << program << process->errorString();
            m_processFinished = true;
            waitForEnd.quit();
        });

    process->start(program, arguments, QIODevice::ReadWrite);
    if (process->waitForStarted(kProcessStartTimeoutMs))
        process->closeWriteChannel();
    if (!m_processFinished)
        waitForEnd.exec();

    disconnect(endWait);
    disconnect(endWaitOnStartFailure);
}

void CheckRunEnvDialog::slot_ProcessReadOutput()
{
    auto *process = qobject_cast<QProcess *>(sender());
    if (!process)
        return;
    QByteArray bytes = process->readAllStandardOutput();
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
    if (m_otaResult.contains(kOtaDownloadedKey))
        state.downloaded = m_otaResult.value(kOtaDownloadedKey).toBool(false);
    if (m_otaResult.contains(kFromVersionKey))
        state.fromVersion = transVersionToInt(m_otaResult.value(kFromVersionKey).toString());
    return state;
}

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
    m_updateConfigPath = applicationDir() + QStringLiteral("/OTA_UpdateConfig.json");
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
    if (!StateFile::writeObject(m_updateConfigPath, config))
        return false;
    m_updateConfig = config;
    return true;
}

QString CheckRunEnvDialog::getKernelFullName()
{
    return QString();
}

void CheckRunEnvDialog::startCheckEnv() {}
