#include "busybar.h"
#include "checkrunenvdialog.h"
#include "fittedlabel.h"
#include "heldstart.h"
#include "journal.h"
#include "journalevents.h"
#include "sandboxrun.h"
#include "simulateddevice.h"
#include "starvationwatch.h"
#include "translations.h"
#include "updaterun.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPalette>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>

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

// The first argument that makes main() play one start instead of running the tests;
// runStartInOwnProcess() passes it, followed by the two paths.
const char kOwnStartOption[] = "--one-start";

// One start with the switch, as a process of its own stands for the tool: each change of the progress
// widgets is written to `samplesPath` at once, one JSON object a line, since a reboot ends the process
// with SIGKILL.
int runOneStart(const QString &applicationDir, const QString &samplesPath)
{
    QFile out(samplesPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    UpdateRun update(true);
    CheckRunEnvDialog dialog(update);
    holdStartBack(dialog);
    update.setApplicationDir(applicationDir);
    dialog.show();
    auto *step = dialog.findChild<FittedLabel *>(QStringLiteral("step_label"));
    auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("progress_bar"));
    if (!step || !bar)
        return 1;
    QJsonObject last;
    const auto sample = [&] {
        const QJsonObject shown{{"step", step->text().replace(QLatin1Char('\n'), QLatin1Char(' '))},
                                {"maximum", bar->maximum()},
                                {"value", bar->value()}};
        if (shown != last)
            out.write(QJsonDocument(shown).toJson(QJsonDocument::Compact) + '\n');
        last = shown;
    };
    // Every line as it is set, however briefly it stands (a reboot may follow at once), and the bar between.
    QObject::connect(step, &FittedLabel::fullTextChanged, sample);
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, sample);
    sampler.start(5);
    dialog.startCheckEnv();
    while (update.isWorking())
        QTest::qWait(20);
    return 0;
}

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
    void wholeUpdateAcrossRestarts_data();
    void wholeUpdateAcrossRestarts();
    void failuresInTheBoardsLanguage_data();
    void failuresInTheBoardsLanguage();
    void windowDrawsWhileTheCameraApplicationStarts();

private:
    void writeFile(const QString &relativePath, const QByteArray &content = "x");
    void prepareUpdate(const QStringList &due, int libraries);
    void setSudoRules(const QJsonArray &rules);
    // Runs the start to its end, sampling the widgets every few milliseconds.
    QList<Sample> runSampled(bool autoMode, QString *log = nullptr);
    // Runs a start with the switch in a process of its own, which the fake sudo's reboot ends as a real
    // one would, and hands back what its widgets showed.
    QList<Sample> runStartInOwnProcess();

    std::unique_ptr<QTemporaryDir> m_dir;
    // A member, unlike the directory made anew for each test, so that what is put there in
    // initTestCase() stays until the last test has run.
    QTemporaryDir m_systemLibraries;
};

void tst_ProgressWindow::initTestCase()
{
    // The tests write to a fixed system path and start device commands, so without the simulated
    // device nothing further may run; a failure here stops the whole test program.
    QVERIFY2(!qEnvironmentVariableIsEmpty("FAKE_SUDO_LOG"),
             "run this test on the simulated device (the sandbox)");
    provideSystemLibraries(m_systemLibraries.path());
}

void tst_ProgressWindow::init()
{
    // The log and the result file lie outside the temporary directory and would otherwise carry
    // over from one test to the next.
    QFile::remove(qEnvironmentVariable("FAKE_SUDO_LOG"));
    QFile::remove(kResultPath);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
}

void tst_ProgressWindow::cleanup()
{
    // The variable names a file in the directory that is removed next, so it must not outlive it.
    qunsetenv("FAKE_SUDO_RULES");
    m_dir.reset();
}

void tst_ProgressWindow::writeFile(const QString &relativePath, const QByteArray &content)
{
    const QString path = m_dir->filePath(relativePath);
    // Makes the folders on the way, so that callers can write "Lib/lib000.so.0" straight away. An
    // existing file is replaced, which kernelPastItsTimeLimit() uses to put in its own
    // configuration.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(content), content.size());
}

// Lays out an update that has been downloaded and waits to be installed: the result file, a
// configuration in which only the sections in `due` need an update, and the payload. The kernel
// package is written even if Kernel is not due, and with 0 libraries no Lib folder is made.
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
    // Numbers are filled up to three digits: library 7 becomes lib007.so.0.
    for (int i = 0; i < libraries; ++i)
        writeFile(QStringLiteral("Lib/lib%1.so.0").arg(i, 3, 10, QLatin1Char('0')));
}

void tst_ProgressWindow::setSudoRules(const QJsonArray &rules)
{
    writeFile(QStringLiteral("sudo-rules.json"), QJsonDocument(rules).toJson());
    // Child processes inherit the environment, so the rules reach the fake commands, also through
    // a start in a process of its own. They have to be set before that start begins.
    qputenv("FAKE_SUDO_RULES", m_dir->filePath(QStringLiteral("sudo-rules.json")).toLocal8Bit());
}

QList<Sample> tst_ProgressWindow::runSampled(bool autoMode, QString *log)
{
    UpdateRun update(autoMode);
    CheckRunEnvDialog dialog(update);
    holdStartBack(dialog);
    update.setApplicationDir(m_dir->path());
    dialog.show();
    auto *step = dialog.findChild<FittedLabel *>(QStringLiteral("step_label"));
    auto *warning = dialog.findChild<QLabel *>(QStringLiteral("warning_label"));
    auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("progress_bar"));
    auto *headline = dialog.findChild<QLabel *>(QStringLiteral("process_label"));
    if (!step || !warning || !bar || !headline)
        return {};

    QList<Sample> samples;
    const auto sample = [&] {
        samples.append({step->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), warning->text(),
                        bar->maximum(), bar->value(), bar->isVisible(), headline->text(), dialog.size()});
    };
    connect(step, &FittedLabel::fullTextChanged, this, sample);
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, sample);
    sampler.start(15);
    dialog.startCheckEnv();
    QDeadlineTimer deadline(300000);
    while (update.isWorking() && !deadline.hasExpired())
        QTest::qWait(50);
    sampler.stop();
    sample();
    if (log)
        *log = dialog.findChild<QTextBrowser *>(QStringLiteral("process_textBrowser"))->toPlainText();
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

    const QRegularExpression kernelLine(
        QStringLiteral("^Part 1 of 2 · Step 1 of 2: Kernel \\(running for 0:0(\\d)\\)$"));
    const QRegularExpression libraryLine(
        QStringLiteral("^Part 2 of 2 · Step 2 of 2: Libraries \\((\\d+) of 1508\\)$"));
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
            QCOMPARE(sample.maximum, 1509);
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
    QVERIFY2(otherLines.contains(QStringLiteral("\u21BB Installed: Kernel.")),
             qPrintable(otherLines.join(" / ")));
    QCOMPARE(samples.last().step, QStringLiteral("\u2714 Update finished (installed: Kernel, Libraries)."));
    QCOMPARE(samples.last().warning,
             QStringLiteral("The camera restarts now; then the camera application starts."));
    QVERIFY(!samples.last().barVisible);
}

// Past the Kernel section's time limit the install goes on and the warning says it takes longer.
void tst_ProgressWindow::kernelPastItsTimeLimit()
{
    prepareUpdate({"Kernel"}, 0);
    const QJsonObject kernel{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}, {"TimeLimitSeconds", 1}};
    writeFile(QStringLiteral("OTA_UpdateConfig.json"),
              QJsonDocument(QJsonObject{{"Kernel", kernel}}).toJson());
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
    QCOMPARE(samples.last().step, QStringLiteral("\u2714 Update finished (installed: Kernel)."));
}

void tst_ProgressWindow::lastLineBeforeTheHandOver_data()
{
    QTest::addColumn<QJsonArray>("rules");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("next"); // in place of the warning

    QTest::newRow("all done, without the switch the dialog rests")
        << QJsonArray() << "\u2714 Update finished."
        << "Restart the camera to complete the update.";
    QTest::newRow("a library failed: the camera application starts")
        << QJsonArray{QJsonObject{{"match", QJsonArray{"cp"}}, {"exit", 1}}}
        << "\u26A0 Not finished: Libraries (attempt 1 of 3)."
        << "The camera tries again at the next start. The camera application starts in a few seconds.";
}

void tst_ProgressWindow::lastLineBeforeTheHandOver()
{
    QFETCH(QJsonArray, rules);
    QFETCH(QString, line);
    QFETCH(QString, next);
    prepareUpdate({"Lib"}, 3);
    setSudoRules(rules);

    const QList<Sample> samples = runSampled(false);
    QVERIFY(!samples.isEmpty());
    QCOMPARE(samples.last().step, line);
    QCOMPARE(samples.last().warning, next);
    QVERIFY(!samples.last().barVisible);
    QVERIFY(std::any_of(samples.cbegin(), samples.cend(),
                        [](const Sample &sample) { return sample.warning == kStayOn; }));
}

// A command that runs for seconds: the line says what it does, in plain words, with the time so far, and
// the bar is busy; once it has ended, the step's count comes back.
void tst_ProgressWindow::waitingLineNamesTheRunningCommand()
{
    prepareUpdate({"Apt_Get"}, 0);
    // One package takes 5 s. The waiting line comes only after 3 s, so about two seconds are left
    // in which to see it.
    setSudoRules(
        {QJsonObject{{"match", QJsonArray{"apt-get", "-y", "install", "librga2"}}, {"sleepMs", 5000}}});

    const QList<Sample> samples = runSampled(true);

    const QRegularExpression waitingLine(QStringLiteral(
        "^Step 1 of 1: System packages: installing the system package librga2 \\(running for 0:0(\\d)\\)$"));
    QSet<QString> seconds;
    // -1 while no waiting line has been found; the checks after the loop use the index of the last
    // one.
    qsizetype lastWaiting = -1;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (const QRegularExpressionMatch match = waitingLine.match(samples.at(i).step); match.hasMatch()) {
            QCOMPARE(samples.at(i).maximum, 0);
            QCOMPARE(samples.at(i).warning, kStayOn);
            // Short commands must not make the line flicker, so a waiting line with less than
            // three seconds on it is a failure.
            QVERIFY2(match.captured(1).toInt() >= 3, qPrintable(samples.at(i).step));
            seconds << match.captured(1);
            lastWaiting = i;
        }
    }
    QVERIFY2(!seconds.isEmpty(), "no waiting line");
    // Has to be checked before the next sample is read, since that index would otherwise lie past
    // the end of the list.
    QVERIFY2(lastWaiting + 1 < samples.size(), "the start ended on the waiting line");
    QVERIFY2(samples.at(lastWaiting + 1).step.startsWith(QStringLiteral("Step 1 of 1: System packages (")),
             qPrintable(samples.at(lastWaiting + 1).step));
    // The busy bar, with a maximum of 0, turns back into the counted one, with a maximum of one
    // for each of the 3 packages.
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
    // The name and the style sheet are taken from the window's bar, so that both bars here look as
    // it does, also where a rule in the sheet goes by the object's name.
    copied.setObjectName(windowBar->objectName());
    copied.setStyleSheet(windowBar->styleSheet());
    copied.setTextVisible(false);
    // A range of 0 to 0 is what makes a progress bar busy.
    copied.setRange(0, 0);
    copied.resize(size);
    const QColor frame(0x47, 0x4E, 0x53);
    // This bar has no parent to stand on, so it has to be told the colour behind it; the other bar
    // gets the same colour from the widget below it.
    copied.setBackdrop(frame);

    QWidget stand;
    stand.setAutoFillBackground(true);
    QPalette palette = stand.palette();
    palette.setColor(QPalette::Window, frame);
    stand.setPalette(palette);
    stand.resize(size);
    // Owned by `stand`, which deletes it, and drawn along when `stand` is grabbed.
    auto *drawn = new BusyBar(&stand);
    drawn->setObjectName(windowBar->objectName());
    drawn->setStyleSheet(windowBar->styleSheet());
    drawn->setTextVisible(false);
    drawn->setRange(0, 0);
    drawn->resize(size);
    drawn->setBusyPosition(position);

    // Draws the position, moves away and comes back, so that the picture compared below is a
    // repeated one. For the first position the way is 0, the last one, and 0 again.
    for (int step : {position, BusyBar::kBusyPositions - 1 - position, position}) {
        copied.setBusyPosition(step);
        copied.grab();
    }
    // Both pictures are turned into one format without transparency, so that only the visible
    // colours are compared.
    QCOMPARE(copied.grab().toImage().convertToFormat(QImage::Format_RGB32),
             stand.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

QList<Sample> tst_ProgressWindow::runStartInOwnProcess()
{
    // The fake sudo's reboot ends the nearest caller named update_check.
    const QString tool = m_dir->filePath(QStringLiteral("bin/update_check"));
    // The link gives this test program the name the reboot looks for. It is made once and used
    // again by the later starts of the same test.
    if (!QFileInfo::exists(tool) && (!QDir().mkpath(QFileInfo(tool).absolutePath()) ||
                                     !QFile::link(QCoreApplication::applicationFilePath(), tool)))
        return {};
    const QString samplesPath = m_dir->filePath(QStringLiteral("samples.jsonl"));
    // Removed first, so that a start that fails early can't hand back the lines of the start
    // before it.
    QFile::remove(samplesPath);
    QProcess start;
    start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList arguments{QLatin1String(kOwnStartOption), m_dir->path(), samplesPath};
    // Set when the test is built. If it is not empty, the program can't be started directly and
    // becomes the first argument of the emulator.
    const QString emulator = QStringLiteral(UPDATE_CHECK_EMULATOR);
    if (emulator.isEmpty())
        start.start(tool, arguments);
    else
        start.start(emulator, QStringList{tool} + arguments);
    // How the process ended is not looked at, as being killed is the expected end here. After a
    // timeout the QProcess object kills the process when it goes out of scope.
    if (!start.waitForFinished(300000))
        return {};
    QFile samples(samplesPath);
    if (!samples.open(QIODevice::ReadOnly))
        return {};
    QList<Sample> shown;
    while (!samples.atEnd()) {
        const QJsonObject sample = QJsonDocument::fromJson(samples.readLine()).object();
        // Only the line and the bar were written to the file; the other fields keep their defaults
        // and must not be tested on these samples.
        Sample shownNow;
        shownNow.step = sample.value("step").toString();
        shownNow.maximum = sample.value("maximum").toInt();
        shownNow.value = sample.value("value").toInt();
        shown.append(shownNow);
    }
    return shown;
}

void tst_ProgressWindow::wholeUpdateAcrossRestarts_data()
{
    QTest::addColumn<QList<QJsonArray>>("rulesOfEachStart");
    QTest::addColumn<QList<QStringList>>("linesOfEachStart"); // the beginnings of lines shown, the last whole

    const QJsonObject reboot{{"match", QJsonArray{"reboot"}}, {"endCaller", true}};
    const QJsonObject slowKernel{{"match", QJsonArray::fromStringList(DeviceCommands::kernelInstallPrefix())},
                                 {"sleepMs", 500}};
    const QJsonArray restarts{reboot, slowKernel};
    const QStringList first{"Part 1 of 2 · Step 1 of 3: Kernel", "\u21BB Installed: Kernel."};
    const QStringList second{"Part 2 of 2 · Step 2 of 3: System packages (",
                             "Part 2 of 2 · Step 3 of 3: Libraries (",
                             "\u2714 Update finished (installed: System packages, Libraries)."};
    QTest::newRow("a restart after the kernel")
        << QList<QJsonArray>{restarts, restarts} << QList<QStringList>{first, second};
    const QJsonArray powerCut{QJsonObject{
        {"match", QJsonArray::fromStringList(DeviceCommands::kernelInstallPrefix())}, {"endCaller", true}}};
    QTest::newRow("a power cut during the kernel's install: the first part again")
        << QList<QJsonArray>{powerCut, restarts, restarts}
        << QList<QStringList>{{"Part 1 of 2 · Step 1 of 3: Kernel"}, first, second};
}

// A full update with the switch: the kernel, a restart, the system packages and the libraries. Each start
// shows the whole update, read from its widgets: its part, the step over all steps, and a bar over all
// commands, on which the steps of the earlier start stay done.
void tst_ProgressWindow::wholeUpdateAcrossRestarts()
{
    QFETCH(QList<QJsonArray>, rulesOfEachStart);
    QFETCH(QList<QStringList>, linesOfEachStart);
    prepareUpdate({"Kernel", "Apt_Get", "Lib"}, 20);

    // The kernel's install, three packages, 20 libraries (each copied, flushed, renamed) and their 8 links.
    const int whole = 1 + 3 + 20 * 3 + 8;
    for (int start = 0; start < linesOfEachStart.size(); ++start) {
        setSudoRules(rulesOfEachStart.at(start));
        const QList<Sample> samples = runStartInOwnProcess();
        QStringList lines;
        for (const Sample &sample : samples) {
            if (lines.isEmpty() || lines.last() != sample.step)
                lines << sample.step;
            if (sample.step.startsWith(QStringLiteral("Part")))
                QVERIFY2(sample.maximum == 0 || sample.maximum == whole, qPrintable(sample.step));
            if (sample.step.startsWith(QStringLiteral("Part 2 of 2")) && sample.maximum != 0)
                QVERIFY2(sample.value >= 1, qPrintable(sample.step)); // the kernel stays done
        }
        const QString shown = QStringLiteral("start %1: %2").arg(start + 1).arg(lines.join(" / "));
        for (const QString &expected : linesOfEachStart.at(start))
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                                 [&](const QString &line) { return line.startsWith(expected); }),
                     qPrintable(shown));
        QVERIFY2(!lines.isEmpty() && lines.last().startsWith(linesOfEachStart.at(start).last()),
                 qPrintable(shown));
    }
}

namespace {

// The texts the system shows as they stand in every language, and the lines that only name commands.
bool isSpecifiedText(const QString &line)
{
    static const QRegularExpression progress(
        QStringLiteral("^(Start checking\\.\\.\\.|Finished|(Copy Libs|Copy Drivers|Create Link|Updating "
                       "Kernel)\\.+|Updating "
                       "running setting files\\.\\.\\.)$"));
    return progress.match(line).hasMatch();
}

// Words of an English sentence that no German sentence of the window holds; paths and package names are
// taken out first.
QStringList englishWords(const QString &text)
{
    static const QRegularExpression pathOrName(
        QStringLiteral("\\S*[/_]\\S*|\\b[a-z0-9.+-]+\\.(so|ko|deb)\\S*"));
    static const QRegularExpression english(
        QStringLiteral(
            "\\b(the|not|could|cannot|failed|refused|missing|finished|installed|of|and|is|be|to|for|with|"
            "will|"
            "has|camera|neither|nor|left|starts|restart|restarts|again|attempt|folder|file|package)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    const QString words = QString(text).replace(pathOrName, QStringLiteral(" "));
    QRegularExpressionMatchIterator match = english.globalMatch(words);
    while (match.hasNext())
        found << match.next().captured(0);
    return found;
}

} // namespace

void tst_ProgressWindow::failuresInTheBoardsLanguage_data()
{
    QTest::addColumn<QStringList>("due");
    QTest::addColumn<QJsonArray>("rules");
    QTest::addColumn<QString>("setUp"); // what the row adds to the prepared update
    QTest::addColumn<QString>("seen");  // a part of what the window says of the row's failure

    const QJsonObject cpFails{{"match", QJsonArray{"cp"}}, {"exit", 1}, {"stderr", "cp: cannot create\n"}};
    QTest::newRow("a library copy fails")
        << QStringList{"Lib"} << QJsonArray{cpFails} << QString() << "(Versuch 1 von 3)";
    QTest::newRow("a package apt does not know")
        << QStringList{"Apt_Get"}
        << QJsonArray{QJsonObject{{"match", QJsonArray{"apt-get", "-y", "install", "avahi-daemon"}},
                                  {"exit", 100},
                                  {"stderr", "E: Unable to locate package avahi-daemon\n"}}}
        << QString() << "Systempakete";
    QTest::newRow("the Driver folder is missing")
        << QStringList{"Driver"} << QJsonArray() << QString() << "der Ordner Driver fehlt";
    QTest::newRow("a library that leads out of the payload")
        << QStringList{"Lib"} << QJsonArray() << QStringLiteral("link out") << "Abgelehnt: der Link";
    QTest::newRow("the links' targets neither copied nor present")
        << QStringList{"Lib"} << QJsonArray() << QStringLiteral("no system libraries")
        << "das Ziel des Links wurde weder kopiert";
    QTest::newRow("a kernel package that is none")
        << QStringList{"Kernel"} << QJsonArray() << QStringLiteral("bad kernel package")
        << "kein lesbares Paket";
    QTest::newRow("the kernel's install fails")
        << QStringList{"Kernel"}
        << QJsonArray{QJsonObject{
               {"match", QJsonArray::fromStringList(DeviceCommands::kernelInstallPrefix())},
               {"exit", 1},
               {"stderr", "dpkg: error processing archive\n"}}}
        << QString() << "Kernel konnte nicht installiert werden";
    QTest::newRow("the last attempt") << QStringList{"Lib"} << QJsonArray{cpFails}
                                      << QStringLiteral("last attempt") << "nach 3 Versuchen aufgegeben";
    QTest::newRow("the legacy preparation fails")
        << QStringList{"Lib"} << QJsonArray{cpFails} << QStringLiteral("old version")
        << "Vorbereitung der Kamera auf das Update (Versuch 1 von 3)";
}

// Every failure path, in German: no sentence of the window is English but the texts the system shows as
// they stand.
void tst_ProgressWindow::failuresInTheBoardsLanguage()
{
    QFETCH(QStringList, due);
    QFETCH(QJsonArray, rules);
    QFETCH(QString, setUp);
    QFETCH(QString, seen);

    prepareUpdate(due, 2);
    setSudoRules(rules);
    const QByteArray systemRoot = qgetenv("UPDATE_CHECK_SYSTEM_ROOT");
    QTemporaryDir emptySystem;
    if (setUp == "link out")
        QVERIFY(
            QFile::link(QStringLiteral("/etc/hostname"), m_dir->filePath(QStringLiteral("Lib/libout.so.1"))));
    else if (setUp == "no system libraries")
        qputenv("UPDATE_CHECK_SYSTEM_ROOT", QFile::encodeName(emptySystem.path()));
    else if (setUp == "bad kernel package")
        QVERIFY(QFile(m_dir->filePath(QStringLiteral("Kernel/linux-image-legacy-rockchip-rk3588_2.deb")))
                    .open(QIODevice::WriteOnly | QIODevice::Truncate));
    QJsonObject result{{"OTADownloaded", true}, {"FromVersion", "1.1.1"}};
    if (setUp == "last attempt")
        result.insert(QStringLiteral("UpdateAttempts"), QJsonObject{{"FromVersion", "1.1.1"}, {"Count", 2}});
    if (setUp == "old version")
        result.insert(QStringLiteral("FromVersion"), QStringLiteral("1.0.7"));
    QFile resultFile(kResultPath);
    QVERIFY(resultFile.open(QIODevice::WriteOnly));
    resultFile.write(QJsonDocument(result).toJson());
    resultFile.close();
    if (setUp == "old version")
        writeFile(QStringLiteral("OTA_UpdateConfig_From107.json"), QJsonDocument(QJsonObject()).toJson());

    QVERIFY(Translations::install(*qApp, QLocale(QLocale::German, QLocale::Germany)) == "de");
    // A journal of its own: one grown by the rows before would be moved aside by the start.
    const QString journal = Journal::pathBeside(kResultPath);
    QFile::remove(journal);
    QString log;
    const QList<Sample> samples = runSampled(false, &log);
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    qputenv("UPDATE_CHECK_SYSTEM_ROOT", systemRoot);

    QVERIFY(!samples.isEmpty());
    QStringList shown = log.split(QLatin1Char('\n'));
    for (const Sample &sample : samples)
        shown << sample.step << sample.warning;
    shown.removeDuplicates();
    QStringList english;
    for (const QString &line : std::as_const(shown)) {
        if (!isSpecifiedText(line) && !englishWords(line).isEmpty())
            english << line + QStringLiteral("  [") + englishWords(line).join(' ') + QLatin1Char(']');
    }
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
    // The row's failure was seen, in German.
    QVERIFY2(
        std::any_of(shown.cbegin(), shown.cend(), [&](const QString &line) { return line.contains(seen); }),
        qPrintable(shown.join(QLatin1Char('\n'))));

    // The journal holds each line of the log view as the window showed it, and the engineer's English
    // beside the window's words of a failure.
    QStringList journaled;
    QStringList withEnglish;
    for (const QJsonObject &event : Journal::readEvents(journal)) {
        if (event.value(JournalField::kEvent) != QJsonValue(JournalEvent::Log::type.name))
            continue;
        journaled << event.value(JournalField::kText).toString();
        if (event.contains(JournalField::kEnglish))
            withEnglish << event.value(JournalField::kText).toString();
    }
    static const QRegularExpression kernelWait(QStringLiteral("^Updating Kernel\\.+$"));
    for (const QString &line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The kernel's wait line is the window's own, its dots moving in place while the install runs.
        if (kernelWait.match(line).hasMatch())
            continue;
        QVERIFY2(journaled.contains(line),
                 qPrintable(line + QStringLiteral("\n---\n") + journaled.join('\n')));
    }
    QVERIFY2(!withEnglish.isEmpty(), qPrintable(journaled.join(QLatin1Char('\n'))));
}

namespace {

// Counts the window's frames, each with the time it was drawn: a paint of any of its widgets (the frame
// covers the dialog itself).
class FrameClock : public QObject
{
public:
    FrameClock(const QWidget &window, StarvationWatch &clock, QList<qint64> &frames)
        : m_window(window), m_clock(clock), m_frames(frames)
    {
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        const auto *widget = qobject_cast<QWidget *>(object);
        if (event->type() == QEvent::Paint && widget && widget->window() == &m_window &&
            (m_frames.isEmpty() || m_frames.last() != m_clock.now()))
            m_frames << m_clock.now();
        return false;
    }

private:
    const QWidget &m_window;
    StarvationWatch &m_clock;
    QList<qint64> &m_frames;
};

} // namespace

// Nothing due: the camera application starts, and the tool watches its first moments before the last syncs.
// A timer of the GUI thread draws the whole window every 20 ms (a repaint, as the busy bar and the outcome
// need while the tool runs); its frames come through the watch: no gap over 100 ms between the launch and
// the first sync after it, except where a thread beside the GUI thread was held up too (a busy machine).
void tst_ProgressWindow::windowDrawsWhileTheCameraApplicationStarts()
{
    QFile result(kResultPath);
    QVERIFY(result.open(QIODevice::WriteOnly));
    result.write(QJsonDocument(QJsonObject{{"OTADownloaded", false}, {"FromVersion", "1.1.6"}}).toJson());
    result.close();
    const QStringList launch = DeviceCommands::launchApp(m_dir->path());
    // Still running when the watch of 1.5 s ends: the tool leaves it to itself.
    // The syncs after it take long enough to be seen between two frames.
    setSudoRules({QJsonObject{{"match", QJsonArray::fromStringList(launch)}, {"sleepMs", 3000}},
                  QJsonObject{{"match", QJsonArray{"sync"}}, {"sleepMs", 30}}});

    StarvationWatch clock;
    QList<qint64> frames;
    qint64 launchSeen = -1;
    qint64 syncSeen = -1;
    UpdateRun update(true);
    CheckRunEnvDialog dialog(update);
    holdStartBack(dialog);
    update.setApplicationDir(m_dir->path());
    FrameClock frameClock(dialog, clock, frames);
    qApp->installEventFilter(&frameClock);
    dialog.show();
    QTimer redraw;
    connect(&redraw, &QTimer::timeout, this, [&] {
        dialog.repaint();
        if (syncSeen >= 0)
            return;
        const QList<QStringList> commands = SandboxRun::readSudoLog(qEnvironmentVariable("FAKE_SUDO_LOG"));
        const qsizetype launched = commands.indexOf(launch);
        if (launched < 0)
            return;
        if (launchSeen < 0)
            launchSeen = clock.now();
        if (commands.mid(launched + 1).contains(DeviceCommands::sync()))
            syncSeen = clock.now();
    });
    redraw.start(20);
    dialog.startCheckEnv();
    QDeadlineTimer deadline(120000);
    while (update.isWorking() && !deadline.hasExpired())
        QTest::qWait(20);
    redraw.stop();
    qApp->removeEventFilter(&frameClock);

    QVERIFY2(launchSeen >= 0 && syncSeen > launchSeen,
             qPrintable(QStringLiteral("the launch and the sync after it were not seen: %1, %2 ms")
                            .arg(launchSeen)
                            .arg(syncSeen)));
    // A watch that blocks the GUI thread is seen only once it is over, just before the syncs.
    QVERIFY2(
        syncSeen - launchSeen >= 1000,
        qPrintable(QStringLiteral("no frame during the camera application's first moments: the launch was "
                                  "seen %1 ms before the sync after it")
                       .arg(syncSeen - launchSeen)));
    QList<qint64> watched{launchSeen};
    for (qint64 frame : std::as_const(frames)) {
        if (frame > launchSeen && frame < syncSeen)
            watched << frame;
    }
    watched << syncSeen;
    qint64 longest = 0;
    const QStringList gaps = clock.unexplainedGaps(watched, launchSeen, 100, longest);
    qInfo() << "frames while the camera application started:" << watched.size() - 2
            << "longest gap:" << longest << "ms";
    QVERIFY2(gaps.isEmpty(), qPrintable("the window stopped drawing: " + gaps.join(", ")));
}

int main(int argc, char **argv)
{
    // Looked at before QTest sees the arguments, as it doesn't know this option. The count of 4 is
    // the program's name, the option and the two paths.
    if (argc == 4 && qstrcmp(argv[1], kOwnStartOption) == 0) {
        QApplication application(argc, argv);
        return runOneStart(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QApplication application(argc, argv);
    tst_ProgressWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_progresswindow.moc"
