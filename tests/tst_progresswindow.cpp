#include "busybar.h"
#include "checkrunenvdialog.h"
#include "heldstart.h"
#include "simulateddevice.h"
#include "updaterun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

const QString kResultPath = QStringLiteral("/usr/local/Pellavo/OTAMessage.result");
const QString kHeadline = QStringLiteral("Checking and Updating the system environment. After the end, the "
                                         "system will auto reboot if necessary.");
const QString kStayOn = QStringLiteral("Do not switch off the camera.");

// What the progress widgets showed at one moment.
struct Sample
{
    QString step;
    QString warning;
    int maximum = 0;
    int value = 0;
    bool barVisible = false;
    QString headline;
    QSize windowSize;
};

} // namespace

// The progress line and bar of the dialog through whole starts on the simulated device, read from the
// widgets as the start goes on.
class tst_ProgressWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void kernelAndLibraries();
    void kernelPastItsTimeLimit();
    void lastLineBeforeTheHandOver_data();
    void lastLineBeforeTheHandOver();
    void waitingLineNamesTheRunningCommand();
    void busyLookAsTheStyleDrawsIt_data();
    void busyLookAsTheStyleDrawsIt();

private:
    void writeFile(const QString &relativePath, const QByteArray &content = "x");
    void prepareUpdate(const QStringList &due, int libraries);
    void setSudoRules(const QJsonArray &rules);
    // Runs the start to its end, sampling the widgets every few milliseconds.
    QList<Sample> runSampled(bool autoMode);

    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_systemLibraries;
};

void tst_ProgressWindow::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("FAKE_SUDO_LOG"),
             "run this test on the simulated device (tests/kit/sandbox)");
    provideSystemLibraries(m_systemLibraries.path());
}

void tst_ProgressWindow::init()
{
    QFile::remove(qEnvironmentVariable("FAKE_SUDO_LOG"));
    QFile::remove(kResultPath);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
}

void tst_ProgressWindow::cleanup()
{
    qunsetenv("FAKE_SUDO_RULES");
    m_dir.reset();
}

void tst_ProgressWindow::writeFile(const QString &relativePath, const QByteArray &content)
{
    const QString path = m_dir->filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(content), content.size());
}

void tst_ProgressWindow::prepareUpdate(const QStringList &due, int libraries)
{
    QFile result(kResultPath);
    QVERIFY2(result.open(QIODevice::WriteOnly), qPrintable(result.errorString()));
    result.write(QJsonDocument(QJsonObject{{"OTADownloaded", true}, {"FromVersion", "1.1.1"}}).toJson());
    QJsonObject config;
    for (const QString &section : due)
        config.insert(section, QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}});
    writeFile(QStringLiteral("OTA_UpdateConfig.json"), QJsonDocument(config).toJson());
    writeDebianPackage(m_dir->filePath(QStringLiteral("Kernel/linux-image-legacy-rockchip-rk3588_2.deb")),
                       QStringLiteral("linux-image-legacy-rockchip-rk3588"), QStringLiteral("2"));
    for (int i = 0; i < libraries; ++i)
        writeFile(QStringLiteral("Lib/lib%1.so.0").arg(i, 3, 10, QLatin1Char('0')));
}

void tst_ProgressWindow::setSudoRules(const QJsonArray &rules)
{
    writeFile(QStringLiteral("sudo-rules.json"), QJsonDocument(rules).toJson());
    qputenv("FAKE_SUDO_RULES", m_dir->filePath(QStringLiteral("sudo-rules.json")).toLocal8Bit());
}

QList<Sample> tst_ProgressWindow::runSampled(bool autoMode)
{
    CheckRunEnvDialog dialog(autoMode);
    holdStartBack(dialog);
    dialog.updateRun().setApplicationDir(m_dir->path());
    dialog.show();
    auto *step = dialog.findChild<QLabel *>(QStringLiteral("step_label"));
    auto *warning = dialog.findChild<QLabel *>(QStringLiteral("warning_label"));
    auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("progress_bar"));
    auto *headline = dialog.findChild<QLabel *>(QStringLiteral("process_label"));
    if (!step || !warning || !bar || !headline)
        return {};

    QList<Sample> samples;
    const auto sample = [&] {
        samples.append({step->text(), warning->text(), bar->maximum(), bar->value(), bar->isVisible(),
                        headline->text(), dialog.size()});
    };
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, sample);
    sampler.start(15);
    dialog.startCheckEnv();
    QDeadlineTimer deadline(300000);
    while (dialog.updateRun().isWorking() && !deadline.hasExpired())
        QTest::qWait(50);
    sampler.stop();
    sample();
    return samples;
}

// Kernel and 500 libraries, with the switch: the kernel step with its busy bar and its time, a restart,
// the libraries counted, and the last restart.
void tst_ProgressWindow::kernelAndLibraries()
{
    prepareUpdate({"Kernel", "Lib"}, 500);
    setSudoRules({QJsonObject{{"match", QJsonArray::fromStringList(DeviceCommands::kernelInstallPrefix())},
                              {"sleepMs", 2500}}});

    const QList<Sample> samples = runSampled(true);
    QVERIFY(samples.size() > 10);

    const QRegularExpression kernelLine(QStringLiteral("^Part 1 of 2 · Step 1 of 2: Kernel \\(running for 0:0(\\d)\\)$"));
    const QRegularExpression libraryLine(QStringLiteral("^Part 2 of 2 · Step 2 of 2: Libraries \\((\\d+) of 508\\)$"));
    QSet<QString> kernelSeconds;
    QList<int> libraryCounts;
    QStringList otherLines;
    for (const Sample &sample : samples) {
        QCOMPARE(sample.headline, kHeadline);
        QCOMPARE(sample.windowSize, QSize(755, 456));
        if (const QRegularExpressionMatch kernel = kernelLine.match(sample.step); kernel.hasMatch()) {
            QCOMPARE(sample.maximum, 0); // busy
            QCOMPARE(sample.warning, kStayOn);
            kernelSeconds << kernel.captured(1);
        } else if (const QRegularExpressionMatch library = libraryLine.match(sample.step);
                   library.hasMatch()) {
            const int count = library.captured(1).toInt();
            QCOMPARE(sample.maximum, 509);
            QCOMPARE(sample.value, 1 + count); // the kernel's share, then each command
            QCOMPARE(sample.warning, kStayOn);
            QVERIFY(sample.barVisible);
            QVERIFY2(libraryCounts.isEmpty() || libraryCounts.last() <= count, qPrintable(sample.step));
            libraryCounts << count;
        } else if (otherLines.isEmpty() || otherLines.last() != sample.step) {
            otherLines << sample.step;
        }
    }
    QVERIFY2(kernelSeconds.size() >= 2, qPrintable(QStringList(kernelSeconds.values()).join(", ")));
    QVERIFY2(libraryCounts.size() >= 3, qPrintable(otherLines.join(" / ")));
    QVERIFY2(QSet<int>(libraryCounts.cbegin(), libraryCounts.cend()).size() >= 3,
             qPrintable(QString::number(libraryCounts.size())));
    QVERIFY2(otherLines.contains(QStringLiteral(
                 "Restarting to go on with the update (installed: Kernel). After the restart: Libraries.")),
             qPrintable(otherLines.join(" / ")));
    QCOMPARE(samples.last().step, QStringLiteral("Restarting to finish the update (installed: Kernel, "
                                                 "Libraries). Then the camera application starts."));
}

// Past the Kernel section's time limit the install goes on and the warning says it takes longer.
void tst_ProgressWindow::kernelPastItsTimeLimit()
{
    prepareUpdate({"Kernel"}, 0);
    const QJsonObject kernel{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}, {"TimeLimitSeconds", 1}};
    writeFile(QStringLiteral("OTA_UpdateConfig.json"), QJsonDocument(QJsonObject{{"Kernel", kernel}}).toJson());
    setSudoRules({QJsonObject{{"match", QJsonArray::fromStringList(DeviceCommands::kernelInstallPrefix())},
                              {"sleepMs", 2500}}});

    const QList<Sample> samples = runSampled(true);

    const QString overdue =
        QStringLiteral("The kernel installation takes longer than expected. Do not switch off the camera.");
    QStringList warnings;
    for (const Sample &sample : samples) {
        if (sample.step.startsWith(QStringLiteral("Step 1 of 1: Kernel (running for")) &&
            (warnings.isEmpty() || warnings.last() != sample.warning))
            warnings << sample.warning;
    }
    QCOMPARE(warnings, (QStringList{kStayOn, overdue}));
    QCOMPARE(samples.last().step, QStringLiteral("Restarting to finish the update (installed: Kernel). Then the "
                                                 "camera application starts."));
}

void tst_ProgressWindow::lastLineBeforeTheHandOver_data()
{
    QTest::addColumn<QJsonArray>("rules");
    QTest::addColumn<QString>("line");

    QTest::newRow("all done, without the switch the dialog rests") << QJsonArray() << "Update finished.";
    QTest::newRow("a library failed: the camera application starts")
        << QJsonArray{QJsonObject{{"match", QJsonArray{"cp", "-rf"}}, {"exit", 1}}}
        << "Update not finished: Libraries still due.";
}

void tst_ProgressWindow::lastLineBeforeTheHandOver()
{
    QFETCH(QJsonArray, rules);
    QFETCH(QString, line);
    prepareUpdate({"Lib"}, 3);
    setSudoRules(rules);

    const QList<Sample> samples = runSampled(false);
    QVERIFY(!samples.isEmpty());
    QCOMPARE(samples.last().step, line);
    QCOMPARE(samples.last().warning, QString());
    QVERIFY(std::any_of(samples.cbegin(), samples.cend(),
                        [](const Sample &sample) { return sample.warning == kStayOn; }));
}

// A command that runs for seconds: the line says what it does, in plain words, with the time so far, and
// the bar is busy; once it has ended, the step's count comes back.
void tst_ProgressWindow::waitingLineNamesTheRunningCommand()
{
    prepareUpdate({"Apt_Get"}, 0);
    setSudoRules({QJsonObject{{"match", QJsonArray{"apt-get", "-y", "install", "librga2"}}, {"sleepMs", 5000}}});

    const QList<Sample> samples = runSampled(true);

    const QRegularExpression waitingLine(QStringLiteral(
        "^Step 1 of 1: System packages: installing the system package librga2 \\(running for 0:0(\\d)\\)$"));
    QSet<QString> seconds;
    qsizetype lastWaiting = -1;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (const QRegularExpressionMatch match = waitingLine.match(samples.at(i).step); match.hasMatch()) {
            QCOMPARE(samples.at(i).maximum, 0);
            QCOMPARE(samples.at(i).warning, kStayOn);
            QVERIFY2(match.captured(1).toInt() >= 3, qPrintable(samples.at(i).step));
            seconds << match.captured(1);
            lastWaiting = i;
        }
    }
    QVERIFY2(!seconds.isEmpty(), "no waiting line");
    QVERIFY2(lastWaiting + 1 < samples.size(), "the start ended on the waiting line");
    QVERIFY2(samples.at(lastWaiting + 1).step.startsWith(QStringLiteral("Step 1 of 1: System packages (")),
             qPrintable(samples.at(lastWaiting + 1).step));
    QCOMPARE(samples.at(lastWaiting + 1).maximum, 3);
}

void tst_ProgressWindow::busyLookAsTheStyleDrawsIt_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("first") << 0;
    QTest::newRow("middle") << BusyBar::kBusyPositions / 2;
    QTest::newRow("last") << BusyBar::kBusyPositions - 1;
}

// The window's bar draws each position of its busy look once and copies it afterwards; the copy shows
// what the style draws for a bar standing on the frame's colour, moved there and back again.
void tst_ProgressWindow::busyLookAsTheStyleDrawsIt()
{
    QFETCH(int, position);
    CheckRunEnvDialog dialog(false);
    auto *windowBar = dialog.findChild<BusyBar *>(QStringLiteral("progress_bar"));
    QVERIFY(windowBar);
    const QSize size(713, 12);

    BusyBar copied;
    copied.setObjectName(windowBar->objectName());
    copied.setStyleSheet(windowBar->styleSheet());
    copied.setTextVisible(false);
    copied.setRange(0, 0);
    copied.resize(size);
    const QColor frame(0x47, 0x4E, 0x53);
    copied.setBackdrop(frame);

    QWidget stand;
    stand.setAutoFillBackground(true);
    QPalette palette = stand.palette();
    palette.setColor(QPalette::Window, frame);
    stand.setPalette(palette);
    stand.resize(size);
    auto *drawn = new BusyBar(&stand);
    drawn->setObjectName(windowBar->objectName());
    drawn->setStyleSheet(windowBar->styleSheet());
    drawn->setTextVisible(false);
    drawn->setRange(0, 0);
    drawn->resize(size);
    drawn->setBusyPosition(position);

    for (int step : {position, BusyBar::kBusyPositions - 1 - position, position}) {
        copied.setBusyPosition(step);
        copied.grab();
    }
    QCOMPARE(copied.grab().toImage().convertToFormat(QImage::Format_RGB32),
             stand.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

QTEST_MAIN(tst_ProgressWindow)
#include "tst_progresswindow.moc"
