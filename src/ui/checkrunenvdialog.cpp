#include "checkrunenvdialog.h"

#include "kernelwaitline.h"
#include "progressline.h"
#include "titlewidget.h"
#include "ui_checkrunenvdialog.h"
#include "update.h"
#include "updateconfig.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QtMath>

namespace {

constexpr int kStartCheckDelayMs = 100;
constexpr int kHeadlinePixelSize = 14;
constexpr int kProcessFinishTimeoutMs = 30000;
constexpr int kKernelPollMs = 10;
constexpr int kProgressPixelSize = 13;
// Long enough to read one line, short enough not to hold the restart back.
constexpr int kRebootLineShownMs = 1500;
// A start that did not finish: the owner must be able to read what happens now, and what to do.
constexpr int kFailedOutcomeShownMs = 8000;
// A command that runs longer than this gets the waiting line: what it does and its time so far. The line
// is looked at as often as the busy bar moves.
constexpr int kWaitingLineAfterMs = 3000;
constexpr int kWaitingLineLookMs = 250;
// The window's frame, and so what the progress bar stands on.
constexpr char kFrameBackground[] = "#474E53";

void applyProgressLook(Ui_CheckRunEnvDialog *ui)
{
    const QString labelTemplate =
        QStringLiteral("QLabel#%1{color:%2;font-weight:%3;font-family: Arial;font-size: %4px;}");
    ui->step_label->setStyleSheet(
        labelTemplate.arg(ui->step_label->objectName(), QStringLiteral("#FFFFFF"), QStringLiteral("normal"))
            .arg(kProgressPixelSize));
    ui->warning_label->setStyleSheet(
        labelTemplate.arg(ui->warning_label->objectName(), QStringLiteral("#F2C14E"), QStringLiteral("bold"))
            .arg(kProgressPixelSize));
    ui->progress_bar->setStyleSheet(
        QStringLiteral("QProgressBar#%1{background: #2D3336;border: 1px solid #51585E;border-radius: 3px;}"
                       "QProgressBar#%1::chunk{background: #5FA8D3;border-radius: 2px;}")
            .arg(ui->progress_bar->objectName()));
    ui->progress_bar->setBackdrop(QColor(QLatin1String(kFrameBackground)));
}

// Each style sheet names its target, so that it does not reach the title bar or the log view.
void applyLook(QDialog *dialog, Ui_CheckRunEnvDialog *ui)
{
    const QString dialogTemplate =
        QStringLiteral("QWidget#%1{background: transparent;border: %2px solid #51585E;}");
    const QString frameTemplate = QStringLiteral("QFrame#%1{background: %3;border: %2px solid #51585E;}");
    const QString headlineTemplate =
        QStringLiteral("QLabel#%1{color:#FFFFFF;font-weight:normal;font-family: Arial;font-size: %2px;}");

    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setWindowTitle(ui->title_widget->getTitleString());
    dialog->setStyleSheet(dialogTemplate.arg(dialog->objectName()).arg(1));
    ui->mainFrame->setStyleSheet(
        frameTemplate.arg(ui->mainFrame->objectName()).arg(1).arg(QLatin1String(kFrameBackground)));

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
    applyProgressLook(ui);
}

} // namespace

CheckRunEnvDialog::CheckRunEnvDialog(bool autoMode, QWidget *parent)
    : CheckRunEnvDialog(autoMode, nullptr, parent)
{
}

CheckRunEnvDialog::CheckRunEnvDialog(Update &update, QWidget *parent)
    : CheckRunEnvDialog(update.autoMode(), &update, parent)
{
    update.show(*this, m_cpLibsCmd, m_aptInstallCmd);
    startUpdateSoon();
}

CheckRunEnvDialog::CheckRunEnvDialog(bool autoMode, Update *update, QWidget *parent)
    : QDialog(parent), ui(new Ui_CheckRunEnvDialog), m_update(update)
{
    ui->setupUi(this);
    m_autoMode = autoMode;
    initUI();
    // The window alone has no update to journal its shortened lines.
    m_progress = std::make_unique<ProgressLine>(ui->step_label, ui->warning_label, ui->progress_bar,
                                                [update](const QString &text) {
                                                    if (update)
                                                        update->journalShortenedLine(text);
                                                });
    m_waitingLineTimer = new QTimer(this);
    m_waitingLineTimer->setInterval(kWaitingLineLookMs);
    connect(m_waitingLineTimer, &QTimer::timeout, this, &CheckRunEnvDialog::showWaitingLine);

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
}

// A named child timer rather than a bare single-shot one, so that tests of the dialog's parts can hold the
// start-up flow back.
void CheckRunEnvDialog::startUpdateSoon()
{
    auto *startTimer = new QTimer(this);
    startTimer->setObjectName(QStringLiteral("startCheckTimer"));
    startTimer->setSingleShot(true);
    connect(startTimer, &QTimer::timeout, this, [this] {
        m_update->setApplicationDir(QCoreApplication::applicationDirPath());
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
    m_processFinished = false;
    if (!WindowProcesses::run(*process, QStringList{program} + arguments)) {
        qDebug() << "startProcess"
                 << " failed to start:" << program << process->errorString();
        m_processFinished = true;
    }
}

void CheckRunEnvDialog::slot_ProcessReadOutput()
{
    auto *process = qobject_cast<QProcess *>(sender());
    if (!process)
        return;
    // The runner reads the output after this look at it. What this message shows the runner does not print
    // again, and past the bounded beginning of a command's output it shows nothing: the runner prints the
    // end once the command has ended.
    process->setReadChannel(QProcess::StandardOutput);
    QByteArray bytes = WindowProcesses::outputToShow(*process, process->peek(process->bytesAvailable()));
    if (bytes.isEmpty())
        return;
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
    if (m_update && m_update->isWorking())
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
    return versionTextToInt(version);
}

QString CheckRunEnvDialog::getKernelFullName()
{
    return m_update ? m_update->lastKernelPackageByName() : QString();
}

bool CheckRunEnvDialog::writeFinishCheck(QJsonObject &result)
{
    return m_update && m_update->writeFinishCheck(result);
}

void CheckRunEnvDialog::startCheckEnv()
{
    if (m_update)
        m_update->start();
}

void CheckRunEnvDialog::readUpdateConfig()
{
    if (m_update)
        m_update->readConfig();
}

bool CheckRunEnvDialog::saveUpdateConfig()
{
    return m_update && m_update->saveConfig();
}

void CheckRunEnvDialog::line(const QString &text)
{
    ui->process_textBrowser->append(text);
}

// The commands run in a nested event loop on this thread, so the timer fires while one runs.
void CheckRunEnvDialog::commandStarted(const Command &command)
{
    m_progress->commandStarted();
    m_runningCommand = command.words.doing();
    m_runningFor.start();
    m_waitingLineTimer->start();
}

void CheckRunEnvDialog::commandEnded(const Command &command, const CommandOutcome &)
{
    m_waitingLineTimer->stop();
    if (m_waitingLineShown) {
        m_waitingLineShown = false;
        m_progress->longCommandEnded();
    }
    m_progress->commandEnded(command);
}

void CheckRunEnvDialog::showWaitingLine()
{
    const qint64 elapsedMs = m_runningFor.elapsed();
    if (elapsedMs < kWaitingLineAfterMs)
        return;
    m_waitingLineShown = true;
    m_progress->longCommandRunning(elapsedMs, m_runningCommand);
}

void CheckRunEnvDialog::planned(const QList<PlannedStep> &steps)
{
    m_progress->planned(steps);
}

void CheckRunEnvDialog::preparationStarted()
{
    m_progress->preparationStarted();
}

void CheckRunEnvDialog::stepStarted(SectionId section)
{
    m_progress->stepStarted(section);
}

void CheckRunEnvDialog::stepEnded(SectionId section, bool succeeded)
{
    m_progress->stepEnded(section, succeeded);
}

// The window goes on drawing while the outcome is read; the restart or the camera application comes right
// after. Where no screen shows the window (the offscreen platform) nobody reads it, and nothing is held back.
int CheckRunEnvDialog::aboutToReboot()
{
    return outcomeShownMs(showOutcome(ProgressTracker::Next::Restart), kRebootLineShownMs);
}

int CheckRunEnvDialog::aboutToHandOver(Handover to)
{
    return outcomeShownMs(showOutcome(to == Handover::CameraApplication
                                          ? ProgressTracker::Next::CameraApplication
                                          : ProgressTracker::Next::StaysOpen),
                          0);
}

void CheckRunEnvDialog::kernelNotInstalled()
{
    m_progress->kernelNotInstalled();
    showOutcome(ProgressTracker::Next::StaysOpen);
}

ProgressTracker::Outcome CheckRunEnvDialog::showOutcome(ProgressTracker::Next next)
{
    const ProgressTracker::Outcome outcome = m_progress->showOutcome(next);
    if (outcome.kind != ProgressTracker::Outcome::Kind::None)
        qDebug() << "showOutcome" << outcome.text << outcome.next;
    return outcome;
}

int CheckRunEnvDialog::outcomeShownMs(const ProgressTracker::Outcome &outcome, int successMs) const
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return 0;
    return outcome.mustBeRead() ? kFailedOutcomeShownMs : successMs;
}

void CheckRunEnvDialog::handedOverToCameraApplication()
{
    emit signal_exit();
}

void CheckRunEnvDialog::refusedOffTheBoard()
{
    emit signal_exit();
}

// The kernel wait redraws the log's last line at every poll: the warning stays under the log instead.
void CheckRunEnvDialog::overdue(const QString &text)
{
    m_progress->overdue(text);
}

// The log holds the line of every 10 ms poll in turn, but a screen shows at most one line a refresh: the
// update looks once a refresh, each poll that fell due since goes into the log, and the last one is drawn.
// Every wake-up costs the board's CPU, drawn or not.
qint64 CheckRunEnvDialog::kernelInstallRunning(qint64 elapsedMs)
{
    if (!m_kernelWaitLine)
        m_kernelWaitLine = std::make_unique<KernelWaitLine>(ui->process_textBrowser);
    m_kernelWaitLine->showUpTo(elapsedMs / kKernelPollMs);
    m_progress->longCommandRunning(elapsedMs);
    const double refreshMs = screenRefreshIntervalMs();
    return qCeil((qFloor(elapsedMs / refreshMs) + 1) * refreshMs) - elapsedMs;
}

void CheckRunEnvDialog::kernelInstallEnded()
{
    m_kernelWaitLine.reset();
}

// The person at the camera reads what did not happen and why; the journal keeps this line with the
// engineer's, the command as run and its status, beside it.
QString CheckRunEnvDialog::failureLine(const Failure &failure) const
{
    return m_progress->failureLine(failure);
}

void CheckRunEnvDialog::failed(const Failure &failure)
{
    ui->process_textBrowser->append(failureLine(failure));
}

QString CheckRunEnvDialog::leftDueLine(const QString &, const QList<SectionId> &sections, int attempt,
                                       int maxAttempts, Retry retry) const
{
    return ProgressTracker::leftDueLine(sections, attempt, maxAttempts, retry == Retry::NextStart,
                                        retry != Retry::NotRecorded);
}

void CheckRunEnvDialog::leftDue(const QString &engineerLine, const QList<SectionId> &sections, int attempt,
                                int maxAttempts, Retry retry)
{
    m_progress->leftDue(sections, attempt, maxAttempts, retry == Retry::NextStart,
                        retry != Retry::NotRecorded);
    ui->process_textBrowser->append(leftDueLine(engineerLine, sections, attempt, maxAttempts, retry));
}

double CheckRunEnvDialog::screenRefreshIntervalMs() const
{
    const QScreen *shownOn = ui->process_textBrowser->screen();
    return 1000 / (shownOn && shownOn->refreshRate() > 0 ? shownOn->refreshRate() : 60);
}
