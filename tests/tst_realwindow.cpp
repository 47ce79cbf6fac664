#include "simulateddevice.h"

#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>

namespace {

const QString kWindowTitle = QStringLiteral("Tarvell Processor");
const QSize kScreenSize(1280, 800);
const QColor kBorder(0x51, 0x58, 0x5E);
const QColor kFrame(0x47, 0x4E, 0x53);
const QColor kStrip(0x2D, 0x33, 0x36);
// Where the parts sit in the window: a 1-pixel border, the 40-pixel title bar, the 80-pixel headline, and
// 20-pixel insets left, right and below, the progress line between the log view and the lower inset.
const QPoint kIconPos(1 + 12, 1 + 6);
const QRect kHeadlineRect(21, 41, 713, 80);
const QRect kLogRect(21, 121, 713, 216);
// The progress line below the log view: two lines for the step's words, the bar, then room for two lines of
// warning.
const QRect kStepLineRect(21, 345, 500, 32);
const QRect kBarRect(21, 383, 713, 12);
const QColor kBarChunk(0x5F, 0xA8, 0xD3);
constexpr int kColourTolerance = 2;
constexpr int kPositionSlack = 3;

// A virtual screen for this test alone. It runs outside the sandbox; the tool reaches its socket in
// /tmp/.X11-unix, which the sandbox leaves readable.
class VirtualScreen
{
public:
    VirtualScreen()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        m_installed = true;
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"),
                              QStringLiteral("%1x%2x24").arg(kScreenSize.width()).arg(kScreenSize.height()),
                              QStringLiteral("-dpi"), QStringLiteral("96"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        // Xvfb picks a free display number and writes it once it accepts connections.
        QDeadlineTimer deadline(120000);
        while (!m_server.canReadLine() && m_server.state() != QProcess::NotRunning && !deadline.hasExpired())
            m_server.waitForReadyRead(100);
        bool ok = false;
        const int number = m_server.readLine().trimmed().toInt(&ok);
        if (ok)
            m_display = QStringLiteral(":%1").arg(number);
    }

    ~VirtualScreen()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished();
    }

    bool isInstalled() const { return m_installed; }
    QString display() const { return m_display; }
    QString errors() { return QString::fromLocal8Bit(m_server.readAllStandardError()); }

private:
    QProcess m_server;
    bool m_installed = false;
    QString m_display;
};

VirtualScreen *g_screen = nullptr;

struct ToolResult
{
    bool ran = false;
    QString output;
};

ToolResult runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    result.ran = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
                 process.exitCode() == 0;
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return result;
}

// The top-level window as the X server sees it, once it is mapped.
std::optional<QRect> mappedWindow(const QString &display)
{
    const ToolResult info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display,
                                                                 QStringLiteral("-name"), kWindowTitle});
    if (!info.ran || !info.output.contains(QStringLiteral("Map State: IsViewable")))
        return std::nullopt;
    auto number = [&](const QString &label) {
        const QRegularExpression pattern(label + QStringLiteral(":\\s*(-?\\d+)"));
        return pattern.match(info.output).captured(1).toInt();
    };
    return QRect(number(QStringLiteral("Absolute upper-left X")),
                 number(QStringLiteral("Absolute upper-left Y")), number(QStringLiteral("Width")),
                 number(QStringLiteral("Height")));
}

QImage screenshot(const QString &display, const QString &path)
{
    const ToolResult shot =
        runTool(QStringLiteral("import"), {QStringLiteral("-display"), display, QStringLiteral("-window"),
                                           QStringLiteral("root"), QStringLiteral("png:") + path});
    return shot.ran ? QImage(path).convertToFormat(QImage::Format_RGB32) : QImage();
}

bool isClose(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= kColourTolerance && qAbs(qGreen(a) - qGreen(b)) <= kColourTolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= kColourTolerance;
}

// Whether `reference` appears on the screen at `expected`, allowing a small shift for the style's frame.
bool showsAt(const QImage &screen, const QImage &reference, const QPoint &expected)
{
    for (int dy = -kPositionSlack; dy <= kPositionSlack; ++dy) {
        for (int dx = -kPositionSlack; dx <= kPositionSlack; ++dx) {
            const QPoint origin = expected + QPoint(dx, dy);
            if (!screen.rect().contains(QRect(origin, reference.size())))
                continue;
            bool same = true;
            for (int y = 0; y < reference.height() && same; ++y) {
                for (int x = 0; x < reference.width() && same; ++x)
                    same = isClose(screen.pixel(origin.x() + x, origin.y() + y), reference.pixel(x, y));
            }
            if (same)
                return true;
        }
    }
    return false;
}

// The pictures below are drawn by this process on the same X server, with the same fonts, as the tool
// draws its window.
QImage expectedIcon()
{
    QImage icon(QSize(28, 28), QImage::Format_RGB32);
    icon.fill(kStrip);
    QPainter painter(&icon);
    painter.drawImage(0, 0,
                      QImage(QStringLiteral(":/icons/Tarvell.png"))
                          .scaled(28, 28, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return icon;
}

QImage expectedHeadline()
{
    QFrame frame;
    frame.setObjectName(QStringLiteral("frame"));
    frame.setStyleSheet(QStringLiteral("QFrame#frame{background: #474E53;}"));
    auto *layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(&frame);
    label->setObjectName(QStringLiteral("process_label"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral(
        "QLabel#process_label{color:#FFFFFF;font-weight:normal;font-family: Arial;font-size: 14px;}"));
    label->setText(QStringLiteral("Checking and Updating the system environment. After the end, the system "
                                  "will auto reboot if necessary."));
    layout->addWidget(label);
    frame.resize(kHeadlineRect.size());
    return frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The text area of the log view, without its frame, showing `lines`.
QImage expectedLog(const QStringList &lines, QPoint *offset)
{
    QTextBrowser log;
    log.resize(kLogRect.size());
    for (const QString &line : lines)
        log.append(line);
    const QImage whole = log.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect text = log.viewport()->geometry().adjusted(1, 1, -1, -1);
    *offset = text.topLeft();
    return whole.copy(text);
}

QString motifHints(const QString &display)
{
    return runTool(QStringLiteral("xprop"), {QStringLiteral("-display"), display, QStringLiteral("-name"),
                                             kWindowTitle, QStringLiteral("_MOTIF_WM_HINTS")})
        .output.trimmed();
}

// Motif hints "flags, functions, decorations, ...": the decorations field is valid (flag 0x2) and empty.
bool asksForNoDecorations(const QString &hints)
{
    const QStringList fields = hints.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    return fields.size() >= 3 && (fields.at(0).trimmed().toUInt(nullptr, 16) & 0x2) &&
           fields.at(2).trimmed().toUInt(nullptr, 16) == 0;
}

// Runs the tool on the virtual screen and looks at its window four times a second, until `judge` is
// content with a look (the window where the X server maps it, the whole screen) or the time is up.
SimulatedDevice::Run lookWhileRunning(SimulatedDevice &device, const QString &shotPath, int timeoutMs,
                                      const std::function<bool(const QRect &, const QImage &)> &judge)
{
    QDeadlineTimer nextLook;
    const SimulatedDevice::Run run = device.runUntil(
        {},
        [&](const QString &) {
            if (!nextLook.hasExpired())
                return false;
            nextLook.setRemainingTime(250);
            const std::optional<QRect> window = mappedWindow(g_screen->display());
            if (!window)
                return false;
            const QImage screen = screenshot(g_screen->display(), shotPath);
            return !screen.isNull() && judge(*window, screen);
        },
        timeoutMs);
    qInfo() << "screenshot:" << shotPath;
    return run;
}

int endedSyncs(const QList<QJsonObject> &journal)
{
    const QJsonArray sync{"/bin/sh", "-c", "sudo sync"};
    return int(std::count_if(journal.cbegin(), journal.cend(), [&](const QJsonObject &event) {
        return event.value("event") == QJsonValue("command") && event.value("command").toArray() == sync;
    }));
}

// The pixels of the bar's middle row that its chunk covers, busy or not.
int barChunkWidth(const QImage &screen, const QPoint &window)
{
    const int y = window.y() + kBarRect.center().y();
    int covered = 0;
    for (int x = window.x() + kBarRect.left(); x <= window.x() + kBarRect.right(); ++x)
        covered += isClose(screen.pixel(x, y), kBarChunk.rgb());
    return covered;
}

// How far from the bar's left end its chunk begins: a filled bar begins there, a busy one moves away.
int barChunkStart(const QImage &screen, const QPoint &window)
{
    const int y = window.y() + kBarRect.center().y();
    for (int x = kBarRect.left(); x <= kBarRect.right(); ++x) {
        if (isClose(screen.pixel(window.x() + x, y), kBarChunk.rgb()))
            return x - kBarRect.left();
    }
    return -1;
}

// Text drawn white on the frame's grey, its smoothed edges included.
int lightPixels(const QImage &screen, const QRect &area)
{
    int light = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            light += qGray(screen.pixel(x, y)) > 160;
    }
    return light;
}

// One look at the progress line: where the update was, how much of the bar was covered, whether words stood
// on the step line.
struct ProgressShot
{
    QString name;
    int libraryCopies = -1;
    int chunkWidth = 0;
    int stepLineLight = 0;
};

struct WindowCheck
{
    QRect window;
    QImage screen;
    bool titleBar = false;
    bool icon = false;
    bool frame = false;
    bool headline = false;
    bool log = false;
    QString motifHints;
    bool frameless = false;

    bool allPass() const { return titleBar && icon && frame && headline && log && frameless; }
};

// The tool's window on the virtual screen, in the language the environment's pairs give.
void showOnVirtualScreen(SimulatedDevice &device, const QStringList &environment)
{
    for (const QString &pair : environment)
        device.setEnvironmentValue(pair.section('=', 0, 0), pair.section('=', 1));
    device.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    device.setEnvironmentValue(QStringLiteral("DISPLAY"), g_screen->display());
}

// How long the last command recorded has run, counted from when it was first seen, if its arguments begin
// with `prefix`; -1 otherwise.
class LastCommandClock
{
public:
    explicit LastCommandClock(const SimulatedDevice &device) : m_device(device) {}

    qint64 runningFor(const QStringList &prefix)
    {
        const QList<QStringList> commands = m_device.commands();
        if (commands.isEmpty())
            return -1;
        if (commands.last() != m_last) {
            m_last = commands.last();
            m_sinceSeen.start();
        }
        return commands.last().mid(0, prefix.size()) == prefix ? m_sinceSeen.elapsed() : -1;
    }

private:
    const SimulatedDevice &m_device;
    QElapsedTimer m_sinceSeen;
    QStringList m_last;
};

// A command that the fake sudo holds until its picture is taken, however long a busy machine takes to take
// it: the rule waits for a file under the device's root, which the look that took the picture writes.
class HeldUntilSeen
{
public:
    HeldUntilSeen(const SimulatedDevice &device, const QString &name, const QStringList &command)
        : m_command(command), m_seen(device.rootPath() + QStringLiteral("/%1-seen").arg(name))
    {
    }

    QJsonObject sudoRule() const
    {
        return {{"match", QJsonArray::fromStringList(m_command)}, {"waitForFile", m_seen}};
    }
    const QStringList &command() const { return m_command; }
    void release() { m_released = QFile(m_seen).open(QIODevice::WriteOnly); }
    // Released, not merely looked at: a failed release would leave the tool waiting until the look timed out.
    bool wasReleased() const { return m_released; }

private:
    QStringList m_command;
    QString m_seen;
    bool m_released = false;
};

} // namespace

// The built tool in a real window on a virtual X screen, on the simulated device, looked at from outside.
class tst_RealWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogOnScreen();
    void windowDrawsWhileSyncHangs();
    void progressOnScreen();
    void longestTextsKeepTheWindow_data();
    void longestTextsKeepTheWindow();
    void partLabelOnScreen_data();
    void partLabelOnScreen();
    void outcomeOnScreen_data();
    void outcomeOnScreen();
};

void tst_RealWindow::initTestCase()
{
    if (!g_screen->isInstalled())
        QSKIP(
            "Xvfb is not installed (scripts/setup.sh installs it): no virtual screen to show the window on");
    QVERIFY2(!g_screen->display().isEmpty(), qPrintable(g_screen->errors()));
    for (const char *tool : {"xwininfo", "xprop", "import"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
}

void tst_RealWindow::dialogOnScreen()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    // Way 3 of the start-up check: nothing due, so the dialog stays open without the switch.
    device.writeResultFile({{"OTADownloaded", false}, {"FromVersion", "1.1.6"}});
    device.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    device.setEnvironmentValue(QStringLiteral("DISPLAY"), g_screen->display());

    const QString shotPath = QDir::current().absoluteFilePath(QStringLiteral("tst_realwindow.png"));
    const QImage icon = expectedIcon();
    const QImage headline = expectedHeadline();
    QPoint logOffset;
    const QImage log =
        expectedLog({QStringLiteral("Start checking..."), QStringLiteral("Finished")}, &logOffset);

    WindowCheck check;
    const SimulatedDevice::Run run =
        lookWhileRunning(device, shotPath, 30000, [&](const QRect &window, const QImage &screen) {
            check = WindowCheck();
            check.window = window;
            check.screen = screen;
            const QPoint at = window.topLeft();
            check.titleBar = screen.pixelColor(at + QPoint(400, 20)) == kStrip &&
                             screen.pixelColor(at + QPoint(750, 20)) == kStrip;
            check.icon = showsAt(screen, icon, at + kIconPos);
            check.frame = screen.pixelColor(at + QPoint(0, 200)) == kBorder &&
                          screen.pixelColor(at + QPoint(754, 200)) == kBorder &&
                          screen.pixelColor(at + QPoint(377, 455)) == kBorder &&
                          screen.pixelColor(at + QPoint(10, 200)) == kFrame &&
                          screen.pixelColor(at + QPoint(377, 445)) == kFrame;
            check.headline = showsAt(screen, headline, at + kHeadlineRect.topLeft());
            check.log = showsAt(screen, log, at + kLogRect.topLeft() + logOffset);
            check.motifHints = motifHints(g_screen->display());
            check.frameless = asksForNoDecorations(check.motifHints);
            return check.allPass();
        });

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    QVERIFY2(!check.screen.isNull(), "the window never appeared on the screen");
    QCOMPARE(check.window.size(), QSize(755, 456));
    QVERIFY2(check.titleBar, "no #2D3336 title strip across the top");
    QVERIFY2(check.icon, "the icon is not in the title strip");
    QVERIFY2(check.frame, "no #474E53 frame with its #51585E border");
    QVERIFY2(check.headline, "the white headline is not there");
    QVERIFY2(check.log, "the log view does not show \"Start checking...\" then \"Finished\"");
    QVERIFY2(check.frameless,
             qPrintable(QStringLiteral("window-manager decorations asked for: ") + check.motifHints));
}

// Every "sudo sync" takes 10 s. The log view's last line is appended right before the first sync starts, so
// it can only reach the screen while a sync is under way if the window goes on drawing meanwhile.
void tst_RealWindow::windowDrawsWhileSyncHangs()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeResultFile({{"OTADownloaded", false}, {"FromVersion", "1.1.6"}});
    device.setSudoRules(QJsonArray{QJsonObject{{"match", QJsonArray{"sync"}}, {"sleepMs", 10000}}});
    device.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    device.setEnvironmentValue(QStringLiteral("DISPLAY"), g_screen->display());

    const QString shotPath = QDir::current().absoluteFilePath(QStringLiteral("tst_realwindow_sync.png"));
    QPoint logOffset;
    const QImage log =
        expectedLog({QStringLiteral("Start checking..."), QStringLiteral("Finished")}, &logOffset);
    bool logShown = false;
    int syncsEndedAfterwards = 0;
    const SimulatedDevice::Run run =
        lookWhileRunning(device, shotPath, 120000, [&](const QRect &window, const QImage &screen) {
            logShown = showsAt(screen, log, window.topLeft() + kLogRect.topLeft() + logOffset);
            // Read after the picture was taken: no more syncs had ended when it was.
            syncsEndedAfterwards = endedSyncs(device.journalEvents());
            return logShown;
        });

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    QVERIFY2(logShown, "the log view never showed \"Finished\"");
    QVERIFY2(syncsEndedAfterwards < 10,
             "\"Finished\" was drawn only after the syncs: the window did not draw while they ran");
}

// Kernel and 500 libraries: the window is looked at during the kernel install, early in the libraries and
// late in them. The bar is busy during the install and advances over the libraries; the step line is drawn.
// The pictures stay beside the test for a person to look at.
void tst_RealWindow::progressOnScreen()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    const QJsonObject due{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}};
    device.writeConfig({{"Kernel", due}, {"Lib", due}});
    writeDebianPackage(device.appDir() + "/Kernel/linux-image-legacy-rockchip-rk3588_2.deb",
                       "linux-image-legacy-rockchip-rk3588", "2");
    for (int i = 0; i < 500; ++i)
        device.writeAppFile(QStringLiteral("Lib/lib%1.so.0").arg(i, 3, 10, QLatin1Char('0')), "library");
    // The install, and the copies at two points of the section, last until their picture is taken; the
    // other copies are slow enough to be seen under way.
    const QString libDir = device.appDir() + QStringLiteral("/Lib/");
    const auto copyOf = [&](const QString &library) { return DeviceCommands::copyLib(libDir + library); };
    HeldUntilSeen kernelInstall(device, QStringLiteral("kernel"), DeviceCommands::kernelInstallPrefix());
    HeldUntilSeen earlyCopy(device, QStringLiteral("libraries-early"), copyOf(QStringLiteral("lib150.so.0")));
    HeldUntilSeen lateCopy(device, QStringLiteral("libraries-late"), copyOf(QStringLiteral("lib420.so.0")));
    device.setSudoRules({kernelInstall.sudoRule(), earlyCopy.sudoRule(), lateCopy.sudoRule(),
                         QJsonObject{{"match", QJsonArray{"cp"}}, {"sleepMs", 15}}});
    device.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    device.setEnvironmentValue(QStringLiteral("DISPLAY"), g_screen->display());

    const auto libraryCopies = [&] {
        const QList<QStringList> commands = device.commands();
        return int(std::count_if(commands.cbegin(), commands.cend(), [&](const QStringList &command) {
            return command.size() == 5 && command.at(0) == "cp" && command.at(3).startsWith(libDir);
        }));
    };
    // Whether the kernel install has started, and whether a command came after it (it has ended).
    const auto installPhase = [&](bool *ended) {
        const QList<QStringList> commands = device.commands();
        const auto install = std::find_if(commands.cbegin(), commands.cend(), [](const QStringList &command) {
            return command.mid(0, 3) == DeviceCommands::kernelInstallPrefix();
        });
        *ended = install != commands.cend() && install + 1 != commands.cend();
        return install != commands.cend();
    };
    QList<ProgressShot> shots;
    const auto take = [&](const QString &name, int copies, const QRect &window, const QImage &screen,
                          HeldUntilSeen &held) {
        screen.copy(window).save(
            QDir::current().absoluteFilePath("tst_realwindow_progress_" + name + ".png"));
        shots.append({name, copies, barChunkWidth(screen, window.topLeft()),
                      lightPixels(screen, kStepLineRect.translated(window.topLeft()))});
        held.release();
    };
    const QString shotPath = QDir::current().absoluteFilePath(QStringLiteral("tst_realwindow_progress.png"));
    const SimulatedDevice::Run run =
        lookWhileRunning(device, shotPath, 120000, [&](const QRect &window, const QImage &screen) {
            // Read after the picture was taken: the copies recorded now are at least those it shows.
            const int copies = libraryCopies();
            bool installEnded = false;
            const bool installing = installPhase(&installEnded) && !installEnded;
            if (shots.isEmpty()) {
                // The busy segment must be seen away from the bar's left end at some look while the
                // install runs; once the install has ended it is too late.
                if (installing && barChunkStart(screen, window.topLeft()) > 10)
                    take(QStringLiteral("kernel"), copies, window, screen, kernelInstall);
                return installEnded;
            }
            if (shots.size() == 1 && copies >= 50 && copies < 300)
                take(QStringLiteral("libraries-early"), copies, window, screen, earlyCopy);
            else if (shots.size() == 2 && copies >= 350 && copies < 500)
                take(QStringLiteral("libraries-late"), copies, window, screen, lateCopy);
            return shots.size() == 3;
        });

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    QStringList taken;
    for (const ProgressShot &shot : shots)
        taken << QStringLiteral("%1 (%2 copies, chunk %3 px, %4 light px)")
                     .arg(shot.name)
                     .arg(shot.libraryCopies)
                     .arg(shot.chunkWidth)
                     .arg(shot.stepLineLight);
    QVERIFY2(shots.size() == 3, qPrintable(taken.join(", ")));
    QVERIFY(kernelInstall.wasReleased() && earlyCopy.wasReleased() && lateCopy.wasReleased());
    for (const ProgressShot &shot : shots)
        QVERIFY2(shot.stepLineLight > 100, qPrintable("no step line drawn: " + taken.join(", ")));
    QVERIFY2(shots.at(0).chunkWidth > 0 && shots.at(0).chunkWidth < kBarRect.width() / 2,
             qPrintable("no busy segment: " + taken.join(", ")));
    QVERIFY2(shots.at(1).chunkWidth > 0 && shots.at(2).chunkWidth > shots.at(1).chunkWidth,
             qPrintable("the bar did not advance: " + taken.join(", ")));
}

void tst_RealWindow::longestTextsKeepTheWindow_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("environment"); // name=value pairs for the tool

    QTest::newRow("en") << "en" << QStringList{"LC_ALL=C"};
    QTest::newRow("de, from LANG") << "de" << QStringList{"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8"};
    QTest::newRow("zh_CN, from LC_ALL") << "zh_CN" << QStringList{"LC_ALL=zh_CN.UTF-8", "LANG=C"};
}

// The longest texts the tool shows at once: the kernel's install past its time limit (the overdue
// warning), a package apt does not know (a failure line), and the copy of a library with a name of 200
// characters that runs for seconds (the waiting line). Looked at from outside four times a second, the
// window stays 755 x 456 where it first appeared. The pictures stay beside the test for a person to look at.
void tst_RealWindow::longestTextsKeepTheWindow()
{
    QFETCH(QString, language);
    QFETCH(QStringList, environment);

    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    const QJsonObject due{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}};
    QJsonObject kernel = due;
    kernel.insert("TimeLimitSeconds", 1);
    device.writeConfig({{"Kernel", kernel}, {"Apt_Get", due}, {"Lib", due}});
    writeDebianPackage(device.appDir() + "/Kernel/linux-image-legacy-rockchip-rk3588_2.deb",
                       "linux-image-legacy-rockchip-rk3588", "2");
    const QString longName = QStringLiteral("lib") + QString(192, QLatin1Char('x')) + QStringLiteral(".so.1");
    QCOMPARE(longName.size(), 200);
    device.writeAppFile("Lib/" + longName, "library");
    // The install and the copy last until their picture is taken.
    HeldUntilSeen kernelInstall(device, QStringLiteral("kernel"), DeviceCommands::kernelInstallPrefix());
    HeldUntilSeen libraryCopy(device, QStringLiteral("library"),
                              DeviceCommands::copyLib(device.appDir() + "/Lib/" + longName));
    device.setSudoRules({kernelInstall.sudoRule(),
                         QJsonObject{{"match", QJsonArray{"apt-get", "-y", "install", "avahi-daemon"}},
                                     {"exit", 100},
                                     {"stderr", "E: Unable to locate package avahi-daemon\n"}},
                         libraryCopy.sudoRule()});
    showOnVirtualScreen(device, environment);

    LastCommandClock clock(device);
    const auto runningFor = [&](const QStringList &prefix) { return clock.runningFor(prefix); };
    // The window is drawn a moment after the hand-over's record; a look a second later shows its last lines.
    QElapsedTimer sinceHandover;
    const auto handedOverAWhileAgo = [&] {
        const QList<QJsonObject> events = device.journalEvents();
        if (!sinceHandover.isValid() &&
            std::any_of(events.cbegin(), events.cend(), [](const QJsonObject &event) {
                return event.value("event") == QJsonValue("handover");
            }))
            sinceHandover.start();
        return sinceHandover.isValid() && sinceHandover.hasExpired(1000);
    };
    QList<QRect> windows;
    QStringList shots;
    const auto take = [&](const QString &phase, const QRect &window, const QImage &screen) {
        const QString name = QStringLiteral("tst_realwindow_longest_%1_%2.png").arg(language, phase);
        screen.copy(window).save(QDir::current().absoluteFilePath(name));
        shots << phase;
    };
    const QString shotPath = QDir::current().absoluteFilePath(QStringLiteral("tst_realwindow_longest.png"));
    const SimulatedDevice::Run run =
        lookWhileRunning(device, shotPath, 180000, [&](const QRect &window, const QImage &screen) {
            windows << window;
            if (!shots.contains("kernel") && runningFor(kernelInstall.command()) > 2500) {
                take(QStringLiteral("kernel"), window, screen);
                kernelInstall.release();
            } else if (!shots.contains("library") && runningFor(libraryCopy.command()) > 4500) {
                take(QStringLiteral("library"), window, screen);
                libraryCopy.release();
            } else if (shots.contains("library") && handedOverAWhileAgo())
                take(QStringLiteral("end"), window, screen);
            return shots.contains("end");
        });

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    QCOMPARE(shots, (QStringList{"kernel", "library", "end"}));
    QVERIFY(kernelInstall.wasReleased() && libraryCopy.wasReleased());
    QVERIFY(!windows.isEmpty());
    QCOMPARE(windows.first().size(), QSize(755, 456));
    for (const QRect &window : windows)
        QCOMPARE(window, windows.first());
}

void tst_RealWindow::partLabelOnScreen_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("environment"); // name=value pairs for the tool
    QTest::addColumn<QString>("partAndStep");     // the line's beginning in the language

    QTest::newRow("en") << "en" << QStringList{"LC_ALL=C"} << QStringLiteral("Part 2 of 2 · Step 2 of 2: ");
    QTest::newRow("de") << "de" << QStringList{"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8"}
                        << QStringLiteral("Teil 2 von 2 · Schritt 2 von 2: ");
    QTest::newRow("zh_CN") << "zh_CN" << QStringList{"LC_ALL=zh_CN.UTF-8", "LANG=C"}
                           << QStringLiteral("第 2/2 部分 · 第 2/2 步：");
}

// The second start of an update whose first one installed the kernel: the step line names the part. While
// a library with a short name is copied it fits the window and no shortened line is journaled; while one
// with a name of 200 characters has been copied for seconds, the line is longer than the window is wide:
// the window shortens it and the journal holds the whole of it. Looked at from outside four times a second,
// the window stays 755 x 456 where it first appeared. The pictures stay beside the test for a person to
// look at.
void tst_RealWindow::partLabelOnScreen()
{
    QFETCH(QString, language);
    QFETCH(QStringList, environment);
    QFETCH(QString, partAndStep);

    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QJsonObject step{{"Section", "Kernel"}, {"Commands", 1}, {"Part", 0}};
    const QJsonObject libraries{{"Section", "Lib"}, {"Commands", 2}, {"Part", 1}};
    device.writeResultFile(
        {{"OTADownloaded", true},
         {"FromVersion", "1.1.1"},
         {"UpdateParts", QJsonObject{{"FromVersion", "1.1.1"}, {"Steps", QJsonArray{step, libraries}}}}});
    device.writeConfig({{"Kernel", QJsonObject{{"NeedUpdate", false}, {"BeforeVersion", "1.1.6"}}},
                        {"Lib", QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}}}});
    const QString shortName = QStringLiteral("liba.so.1");
    const QString longName = QStringLiteral("lib") + QString(192, QLatin1Char('y')) + QStringLiteral(".so.1");
    device.writeAppFile("Lib/" + shortName, "library");
    device.writeAppFile("Lib/" + longName, "library");
    // Each copy lasts until its picture is taken.
    HeldUntilSeen copyShort(device, QStringLiteral("short-copy"),
                            DeviceCommands::copyLib(device.appDir() + "/Lib/" + shortName));
    HeldUntilSeen copyLong(device, QStringLiteral("long-copy"),
                           DeviceCommands::copyLib(device.appDir() + "/Lib/" + longName));
    device.setSudoRules({copyShort.sudoRule(), copyLong.sudoRule()});
    showOnVirtualScreen(device, environment);

    LastCommandClock clock(device);
    const auto runningFor = [&](const QStringList &prefix) { return clock.runningFor(prefix); };
    const auto shortenedLines = [&] {
        QStringList lines;
        for (const QJsonObject &event : device.journalEvents()) {
            if (event.value("event") == QJsonValue("stepLineShortened"))
                lines << event.value("text").toString();
        }
        return lines;
    };
    QList<QRect> windows;
    QMap<QString, int> stepLineLight;
    QMap<QString, QStringList> shortenedAt;
    const auto take = [&](const QString &phase, const QRect &window, const QImage &screen) {
        const QString name = QStringLiteral("tst_realwindow_part_%1_%2.png").arg(language, phase);
        screen.copy(window).save(QDir::current().absoluteFilePath(name));
        stepLineLight.insert(phase, lightPixels(screen, kStepLineRect.translated(window.topLeft())));
        shortenedAt.insert(phase, shortenedLines());
    };
    const QString shotPath = QDir::current().absoluteFilePath(QStringLiteral("tst_realwindow_part.png"));
    const SimulatedDevice::Run run =
        lookWhileRunning(device, shotPath, 120000, [&](const QRect &window, const QImage &screen) {
            windows << window;
            if (!stepLineLight.contains("short") && runningFor(copyShort.command()) > 500) {
                take(QStringLiteral("short"), window, screen);
                copyShort.release();
            } else if (!stepLineLight.contains("long") && runningFor(copyLong.command()) > 500 &&
                       !shortenedLines().isEmpty()) {
                take(QStringLiteral("long"), window, screen);
                copyLong.release();
            }
            return stepLineLight.contains("long");
        });

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    QVERIFY(copyShort.wasReleased() && copyLong.wasReleased());
    QCOMPARE(stepLineLight.keys(), (QStringList{"long", "short"}));
    for (const QString &phase : stepLineLight.keys())
        QVERIFY2(stepLineLight.value(phase) > 100, qPrintable("no step line drawn while " + phase));
    QVERIFY2(shortenedAt.value("short").isEmpty(), qPrintable(shortenedAt.value("short").join('\n')));
    const QStringList wholeLines = shortenedAt.value("long");
    QCOMPARE(wholeLines.size(), 1);
    QVERIFY2(wholeLines.first().startsWith(partAndStep), qPrintable(wholeLines.first()));
    QVERIFY2(wholeLines.first().contains(longName), qPrintable(wholeLines.first()));
    QVERIFY(!windows.isEmpty());
    QCOMPARE(windows.first().size(), QSize(755, 456));
    for (const QRect &window : windows)
        QCOMPARE(window, windows.first());
}

namespace {

// The pixels of `area` within a small distance of `colour`: the solid middles of the glyphs, or a filled box.
int pixelsOf(const QImage &screen, const QRect &area, const QColor &colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            count += qAbs(qRed(pixel) - colour.red()) <= 12 && qAbs(qGreen(pixel) - colour.green()) <= 12 &&
                     qAbs(qBlue(pixel) - colour.blue()) <= 12;
        }
    }
    return count;
}

// The outcome the window said last, as its debug line gives it.
QString lastOutcome(const QString &output)
{
    static const QRegularExpression said(QStringLiteral("showOutcome \"([^\"]*)\""));
    QString last;
    QRegularExpressionMatchIterator match = said.globalMatch(output);
    while (match.hasNext())
        last = match.next().captured(1);
    return last;
}

const QRect kOutcomeRect(21, 345, 713, 32);

} // namespace

void tst_RealWindow::outcomeOnScreen_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("environment"); // name=value pairs for the tool
    QTest::addColumn<QString>("beginning");       // the outcome line's beginning in the language
    QTest::addColumn<QColor>("colour");           // of its text, or of its box

    const QList<std::tuple<QString, QStringList>> languages{
        {"en", {"LC_ALL=C"}},
        {"de", {"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8"}},
        {"zh_CN", {"LC_ALL=zh_CN.UTF-8", "LANG=C"}}};
    const QMap<QString, QStringList> beginnings{
        {"finished", {"\u2714 Update finished", "\u2714 Update abgeschlossen", "\u2714 更新已完成"}},
        {"restarting", {"\u21BB Installed: Kernel", "\u21BB Installiert: Kernel", "\u21BB 已安装：内核"}},
        {"retry",
         {"\u26A0 Not finished: Libraries (attempt 1 of 3)",
          "\u26A0 Nicht abgeschlossen: Bibliotheken (Versuch 1 von 3)",
          "\u26A0 未完成：库（第 1 次尝试，共 3 次）"}},
        {"givenup",
         {"\u2298 Not finished: Libraries. The camera has given up after 3 attempts",
          "\u2298 Nicht abgeschlossen: Bibliotheken. Die Kamera hat nach 3 Versuchen aufgegeben",
          "\u2298 未完成：库。已尝试 3 次，相机已放弃"}},
        {"nokernel",
         {"\u2716 The kernel could not be installed.", "\u2716 Der Kernel konnte nicht installiert werden.",
          "\u2716 无法安装内核。"}}};
    const QMap<QString, QColor> colours{{"finished", QColor(0xB4, 0xF0, 0xB4)},
                                        {"restarting", QColor(0x9C, 0xD2, 0xFF)},
                                        {"retry", QColor(0xF0, 0xA6, 0x3C)},
                                        {"givenup", QColor(0xFF, 0x74, 0x66)},
                                        {"nokernel", QColor(0xA3, 0x26, 0x1B)}};
    for (const QString &outcome : {"finished", "restarting", "retry", "givenup", "nokernel"}) {
        for (int i = 0; i < languages.size(); ++i) {
            const auto &[language, environment] = languages.at(i);
            QTest::addRow("%s, %s", qPrintable(outcome), qPrintable(language))
                << outcome << language << environment << beginnings.value(outcome).at(i)
                << colours.value(outcome);
        }
    }
}

// Each way a start can end, in each language: the outcome replaces the step line in its own colour, and is
// still on the screen 5 s later. A failed start holds it for 8 s before the camera application starts; a
// restart is held by the fake sudo here, and a kernel that is not installed leaves the window open. The
// pictures stay beside the test for a person to look at.
void tst_RealWindow::outcomeOnScreen()
{
    QFETCH(QString, outcome);
    QFETCH(QString, language);
    QFETCH(QStringList, environment);
    QFETCH(QString, beginning);
    QFETCH(QColor, colour);

    SimulatedDevice device;
    QVERIFY(device.isValid());
    QJsonObject result{{"OTADownloaded", true}, {"FromVersion", "1.1.1"}};
    const QJsonObject due{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}};
    writeDebianPackage(device.appDir() + "/Kernel/linux-image-legacy-rockchip-rk3588_2.deb",
                       "linux-image-legacy-rockchip-rk3588", "2");
    device.writeAppFile("Lib/liba.so.1", "library");
    const QJsonObject restartHeld{{"match", QJsonArray::fromStringList(DeviceCommands::reboot())},
                                  {"sleepMs", 60000}};
    const QJsonObject copyFails{{"match", QJsonArray{"cp"}}, {"exit", 1}};
    if (outcome == "finished") {
        device.writeConfig({{"Kernel", due}});
        device.setSudoRules({restartHeld});
    } else if (outcome == "restarting") {
        device.writeConfig({{"Kernel", due}, {"Lib", due}});
        device.setSudoRules({restartHeld});
    } else if (outcome == "retry" || outcome == "givenup") {
        device.writeConfig({{"Lib", due}});
        device.setSudoRules({copyFails, restartHeld});
        if (outcome == "givenup")
            result.insert("UpdateAttempts", QJsonObject{{"FromVersion", "1.1.1"}, {"Count", 2}});
    } else {
        // A power cut during the kernel's install, and dpkg's records cannot be completed: the kernel
        // package stays half-configured.
        device.writeConfig({{"Kernel", due}, {"Lib", due}});
        QDir().mkpath(device.dpkgAdminDir() + "/updates");
        QFile record(device.dpkgAdminDir() + "/updates/0000");
        QVERIFY(record.open(QIODevice::WriteOnly));
        device.setKernelPackageStatus("install ok half-configured");
        device.setSudoRules(
            {QJsonObject{{"match", QJsonArray{"dpkg", "--configure", "-a"}}, {"exit", 1}}, restartHeld});
    }
    device.writeResultFile(result);
    showOnVirtualScreen(device, environment);

    QElapsedTimer sinceOutcome;
    QString said;
    QList<QRect> windows;
    struct Shot
    {
        QString phase;
        int colourPixels = 0;
        QString path;
    };
    QList<Shot> shots;
    const auto take = [&](const QString &phase, const QRect &window, const QImage &screen) {
        const QString path = QDir::current().absoluteFilePath(
            QStringLiteral("tst_realwindow_outcome_%1_%2_%3.png").arg(outcome, language, phase));
        screen.copy(window).save(path);
        qInfo() << "screenshot:" << path;
        shots.append({phase, pixelsOf(screen, kOutcomeRect.translated(window.topLeft()), colour), path});
    };
    const QString shotPath = QDir::current().absoluteFilePath(QStringLiteral("tst_realwindow_outcome.png"));
    QDeadlineTimer nextLook;
    const SimulatedDevice::Run run = device.runUntil(
        {"-r", "1"},
        [&](const QString &output) {
            if (!nextLook.hasExpired())
                return false;
            nextLook.setRemainingTime(250);
            if (said.isEmpty()) {
                said = lastOutcome(output);
                if (said.isEmpty())
                    return false;
                sinceOutcome.start();
            }
            const std::optional<QRect> window = mappedWindow(g_screen->display());
            if (!window)
                return shots.size() == 1 && sinceOutcome.hasExpired(5000);
            const QImage screen = screenshot(g_screen->display(), shotPath);
            if (screen.isNull())
                return false;
            windows << *window;
            // A moment for the window to draw what it said.
            if (shots.isEmpty() && sinceOutcome.hasExpired(500))
                take(QStringLiteral("end"), *window, screen);
            else if (shots.size() == 1 && sinceOutcome.hasExpired(5500))
                take(QStringLiteral("5s-later"), *window, screen);
            return shots.size() == 2;
        },
        120000);

    QVERIFY2(said.startsWith(beginning), qPrintable(said + "\n" + run.debugOutput.right(4000)));
    QStringList seen;
    for (const Shot &shot : shots)
        seen << QStringLiteral("%1: %2 px of %3").arg(shot.phase).arg(shot.colourPixels).arg(colour.name());
    QVERIFY2(shots.size() == 2, qPrintable(seen.join(", ")));
    for (const Shot &shot : shots)
        QVERIFY2(shot.colourPixels > 40, qPrintable(seen.join(", ")));
    QVERIFY(!windows.isEmpty());
    for (const QRect &window : windows)
        QCOMPARE(window.size(), QSize(755, 456));
}

int main(int argc, char **argv)
{
    // The test draws its reference pictures on the same screen as the tool, so the screen comes first.
    VirtualScreen screen;
    g_screen = &screen;
    if (screen.display().isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", screen.display().toLocal8Bit());
    }
    QApplication app(argc, argv);
    tst_RealWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realwindow.moc"
