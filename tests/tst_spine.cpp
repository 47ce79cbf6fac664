/*
 * Starts the tool on a SimulatedDevice with various command lines and compares how it ends, what
 * it prints, which commands the device recorded and what the result file holds afterwards. Qt Test
 * feeds the rows of each _data function to the test of the same name, and each row builds its own
 * device, so no row depends on another. Within a test the order matters: the result file and the
 * environment are prepared before the run, and the comparisons follow it. The expected usage text
 * comes from parseCommandLine() in this process, so the tests check when and where it appears, not
 * its wording.
 */
#include "commandline.h"
#include "simulateddevice.h"

#include <QTest>

// The built tool as a black box on the simulated device: the command line, start-up, the dialog, and how
// the program ends.
class tst_Spine : public QObject
{
    Q_OBJECT

private slots:
    void autoModeEndsWithStatusZero_data();
    void autoModeEndsWithStatusZero();
    void manualModeStaysUp_data();
    void manualModeStaysUp();
    void answersWithoutRunning_data();
    void answersWithoutRunning();
};

namespace {

// An update the tool handled already: a start only launches the camera application and flushes the disks.
const QJsonObject kHandledUpdate{{"OTADownloaded", false}, {"FromVersion", "1.1.6"}};

// Neither an X display nor a platform chosen in the environment: whatever needs one fails.
void removeDisplay(SimulatedDevice &device)
{
    // QT_QPA_PLATFORM names the platform plugin outright, while DISPLAY and WAYLAND_DISPLAY lead
    // to a running server, so leaving one of them set could still give the tool a display.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        device.removeEnvironmentValue(QString::fromLatin1(name));
}

// Gives one command per line with " | " between its words, so that an argument containing blanks
// can be told from two arguments in a failure message.
QString describe(const QList<QStringList> &commands)
{
    QStringList lines;
    for (const QStringList &command : commands)
        lines << command.join(QLatin1String(" | "));
    return QStringLiteral("recorded commands:\n  ") + lines.join(QLatin1String("\n  "));
}

// The camera application is started in the background, so its call may land anywhere among the flushes.
bool launchedCameraApplicationAndFlushed(const SimulatedDevice &device)
{
    // removeAll() works on a local copy and returns how many it took out: exactly one launch must
    // be found, wherever it stands. What remains must equal the ten flushes, so a missing, extra
    // or different command fails too.
    QList<QStringList> commands = device.commands();
    return commands.removeAll(DeviceCommands::launchApp(device.appDir())) == 1 &&
           commands == DeviceCommands::syncs(10);
}

QString usage()
{
    // The count of 2 passed below leaves out the closing nullptr, as with the argv of main().
    const char *const argv[] = {"update_check", "--help", nullptr};
    return parseCommandLine(2, argv).message;
}

} // namespace

void tst_Spine::autoModeEndsWithStatusZero_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("platformOnCommandLine");

    // The first four rows spell the same request differently: value apart, attached, after an
    // equals sign, and with a capital letter.
    QTest::newRow("-r 1") << QStringList{"-r", "1"} << false;
    QTest::newRow("-r1") << QStringList{"-r1"} << false;
    QTest::newRow("-r=1") << QStringList{"-r=1"} << false;
    QTest::newRow("-R 1") << QStringList{"-R", "1"} << false;
    // The platform option may stand before or after -r, with one dash or two, and its value apart
    // or after an equals sign.
    QTest::newRow("-platform offscreen -r 1") << QStringList{"-platform", "offscreen", "-r", "1"} << true;
    QTest::newRow("-r 1 -platform=offscreen") << QStringList{"-r", "1", "-platform=offscreen"} << true;
    QTest::newRow("--platform offscreen -r=1") << QStringList{"--platform", "offscreen", "-r=1"} << true;
}

void tst_Spine::autoModeEndsWithStatusZero()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, platformOnCommandLine);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeResultFile(kHandledUpdate);
    // With the environment emptied, the platform can only come from the arguments, so these rows
    // fail if the option is not honoured.
    if (platformOnCommandLine)
        removeDisplay(device);

    const SimulatedDevice::Run run = device.run(arguments);

    // Checked first, because an exit status and code mean nothing for a process that has not
    // ended.
    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardOutput, QString());
    QVERIFY2(launchedCameraApplicationAndFlushed(device), qPrintable(describe(device.commands())));
    QCOMPARE(device.readResultFile(), kHandledUpdate);
}

void tst_Spine::manualModeStaysUp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList{};
    // As a number 01 would equal 1, yet the row expects manual mode: only the exact text 1 selects
    // automatic mode.
    QTest::newRow("-r 01") << QStringList{"-r", "01"};
    QTest::newRow("-r 2") << QStringList{"-r", "2"};
    QTest::newRow("-r=2") << QStringList{"-r=2"};
    QTest::newRow("-R 0") << QStringList{"-R", "0"};
    QTest::newRow("-platform offscreen") << QStringList{"-platform", "offscreen"};
}

void tst_Spine::manualModeStaysUp()
{
    QFETCH(QStringList, arguments);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    // For this file the flow makes eleven calls, one launch and ten flushes, which is the count
    // the wait below looks for.
    device.writeResultFile(kHandledUpdate);

    // The flow has ended once its last flush is recorded; the process must still be there afterwards.
    const SimulatedDevice::Run run =
        device.runUntil(arguments, [&](const QString &) { return device.commands().size() >= 11; });

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    QCOMPARE(run.standardOutput, QString());
    // The wait only counts calls, so eleven wrong ones would end it as well; their content is
    // compared here.
    QVERIFY2(launchedCameraApplicationAndFlushed(device), qPrintable(describe(device.commands())));
    QCOMPARE(device.readResultFile(), kHandledUpdate);
}

void tst_Spine::answersWithoutRunning_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("standardOutput");
    QTest::addColumn<QString>("standardError");

    const QString version = QStringLiteral("update_check " UPDATE_CHECK_VERSION "\n");
    // A refusal is the problem, an empty line and the usage text. It is expected on standard
    // error, whereas requested help goes to standard output.
    const auto rejected = [](const QString &problem) {
        return "update_check: " + problem + "\n\n" + usage();
    };

    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage() << QString();
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage() << QString();
    QTest::newRow("-r 1 -h") << QStringList{"-r", "1", "-h"} << 0 << usage() << QString();
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
    QTest::newRow("-platform=offscreen -v")
        << QStringList{"-platform=offscreen", "-v"} << 0 << version << QString();
    QTest::newRow("unknown option") << QStringList{"-x"} << 2 << QString() << rejected("Unknown option 'x'.");
    QTest::newRow("unknown long option")
        << QStringList{"--reboot"} << 2 << QString() << rejected("Unknown option 'reboot'.");
    QTest::newRow("-r without value")
        << QStringList{"-r"} << 2 << QString() << rejected("Missing value after '-r'.");
    // An option is not taken as the value of -r, and the missing value wins over the request for
    // help.
    QTest::newRow("-r --help") << QStringList{"-r", "--help"} << 2 << QString()
                               << rejected("Missing value after '-r'.");
    QTest::newRow("-r 1 and an extra argument")
        << QStringList{"-r", "1", "extra"} << 2 << QString() << rejected("Unexpected argument 'extra'.");
    // With two dashes the short name is refused, and the message keeps the dashes, unlike the one
    // for --reboot.
    QTest::newRow("--r 1") << QStringList{"--r", "1"} << 2 << QString() << rejected("Unknown option '--r'.");
}

// Help, the version and a rejected command line need no display, and nothing of the update runs.
void tst_Spine::answersWithoutRunning()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, standardOutput);
    QFETCH(QString, standardError);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    // Unlike kHandledUpdate, this one is still to be handled, so a flow started by mistake has
    // work to do and can show up in the commands or the file.
    const QJsonObject pendingUpdate{{"OTADownloaded", true}, {"FromVersion", "1.1.1"}};
    device.writeResultFile(pendingUpdate);
    removeDisplay(device);

    const SimulatedDevice::Run run = device.run(arguments);

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.standardOutput, standardOutput);
    QCOMPARE(run.standardError, standardError);
    QCOMPARE(device.commands(), QList<QStringList>());
    QCOMPARE(device.readResultFile(), pendingUpdate);
}

// The test process itself only needs a QCoreApplication, so it runs without a display; the dialog
// belongs to the process it starts.
QTEST_GUILESS_MAIN(tst_Spine)
#include "tst_spine.moc"
