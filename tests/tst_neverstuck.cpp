/*
 * Runs the built tool as a process against a simulated device and judges it from outside: by its
 * exit code, the sudo commands it issued, its journal events and log lines, and the files it
 * leaves behind. A test first writes the files and, where a command has to hang or fail, the sudo
 * rules, then starts the tool and reads the results. The small builders below supply the
 * configuration, the result record and the files to install. Device state is not shared, as each
 * test function creates its own device for each data row.
 */
#include "simulateddevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace DeviceCommands;

// The built tool on the simulated device where a command hangs, a value is odd, there is no display or a
// hand-over fails: it always ends or hands over, and says what it waited for or why it stopped.
class tst_NeverStuck : public QObject
{
    Q_OBJECT

private slots:
    void hungCommandIsEndedAndItsSectionStaysDue_data();
    void hungCommandIsEndedAndItsSectionStaysDue();
    void oddValuesAreNamed_data();
    void oddValuesAreNamed();
    void noDisplayEndsAtOnceWithStatusOne_data();
    void noDisplayEndsAtOnceWithStatusOne();
    void refusedRebootIsJournaledAsFailed();
    void startEventHoldsTheArguments();
};

namespace {

// Goes into the configuration and also into the expected journal and log values, so both follow a
// change. It has to stay far below the sleep given to the hung command.
constexpr int kLimitSeconds = 2;
const QStringList kSections{"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"};

// Writes all five sections but makes just the named one due, so that a command seen in a run can
// be traced to it. The limit goes either into that section or to the top level, not into both.
QJsonObject configWithDue(const QString &due, bool limitInSection)
{
    QJsonObject config;
    for (const QString &name : kSections) {
        QJsonObject section{{"NeedUpdate", name == due}, {"BeforeVersion", "1.1.6"}};
        if (name == due && limitInSection)
            section.insert("TimeLimitSeconds", kLimitSeconds);
        config.insert(name, section);
    }
    if (!limitInSection)
        config.insert("TimeLimitSeconds", kLimitSeconds);
    return config;
}

QJsonObject downloadedFrom(const QString &version)
{
    return {{"OTADownloaded", true}, {"FromVersion", version}};
}

// Lib gets two libraries and Driver a module and a program, so that after a hang on the first copy
// there is still a command left that must not run.
void addPayload(SimulatedDevice &device)
{
    device.writeAppFile("AutoRun/update_check.desktop", "[Desktop Entry]\n");
    device.writeAppFile("AutoRun/sysctl.conf", "vm.swappiness=10\n");
    device.writeAppFile("AutoRun/rc.local", "#!/bin/sh\n");
    device.writeAppFile("Lib/libA.so", "library");
    device.writeAppFile("Lib/libb.so", "library");
    device.writeAppFile("Driver/a.ko", "module");
    device.writeAppFile("Driver/uvc-gadget", "program");
}

// The data rows are built before a device exists, so its directory is filled in later:
// "APP/Lib/libA.so" becomes the path under appDir. The command is taken by value, and the row's
// own list stays as it was.
QStringList withApp(QStringList command, const QString &appDir)
{
    command.replaceInStrings("APP", appDir);
    return command;
}

} // namespace

void tst_NeverStuck::hungCommandIsEndedAndItsSectionStaysDue_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("limitInSection"); // else at the top level, for the commands between sections
    QTest::addColumn<QStringList>("hung");    // "APP" stands for the application directory
    QTest::addColumn<QStringList>("notRunAfter");

    // Part of the exact argument list: commands.contains(hung) finds the call only if the tool
    // passes this same wait.
    const QString lockWait = QStringLiteral("DPkg::Lock::Timeout=1");
    QTest::newRow("apt-get") << "Apt_Get" << true
                             << QStringList{"apt-get", "-y", "install", "librga2", "-o", lockWait}
                             << QStringList{"apt-get", "-y", "install", "avahi-daemon", "-o", lockWait};
    QTest::newRow("rmmod") << "Driver" << true << rmmod("a") << copyDriver("APP/Driver/a.ko");
    // The sync takes its limit from the top level. What must not follow is the reboot, since the
    // data may not have reached the disk.
    QTest::newRow("sync") << "Lib" << false << sync() << reboot();
    QTest::newRow("library copy") << "Lib" << true << copyLib("APP/Lib/libA.so")
                                  << copyLib("APP/Lib/libb.so");
    QTest::newRow("driver copy") << "Driver" << true << copyDriver("APP/Driver/a.ko")
                                 << copyUvcGadget("APP/Driver");
    QTest::newRow("start-up file") << "AutoRun" << true << desktopEntries("APP/AutoRun").first()
                                   << desktopEntryRemovals().first();
}

void tst_NeverStuck::hungCommandIsEndedAndItsSectionStaysDue()
{
    QFETCH(QString, section);
    QFETCH(bool, limitInSection);
    QFETCH(QStringList, hung);
    QFETCH(QStringList, notRunAfter);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    // Has to come before setSudoRules(), as the rule and the later comparisons use the real paths.
    hung = withApp(hung, device.appDir());
    notRunAfter = withApp(notRunAfter, device.appDir());
    addPayload(device);
    device.writeConfig(configWithDue(section, limitInSection));
    device.writeResultFile(downloadedFrom("1.1.1"));
    // Ten minutes against a limit of 2 s: a hung command that is over when the run ends was cut
    // off and did not finish by itself.
    device.setSudoRules({rule(hung, {{"sleepMs", 600000}})});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    // Ended by itself and handed over, the hung command ended at its limit.
    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    // A hung command is not a failed hand-over, so the status stays 0, unlike after a refused
    // reboot.
    QCOMPARE(run.exitCode, 0);
    const QList<QStringList> commands = device.commands();
    QVERIFY(commands.contains(hung));
    QVERIFY2(!commands.contains(notRunAfter), "the rest of the section ran after the hang");
    // The camera application is started in the background: its call may be logged after the tool ended.
    QTRY_VERIFY_WITH_TIMEOUT(device.commands().contains(launchApp(device.appDir())), 60000);
    // One sync that hangs is enough: the tool must not wait through the limit again with another
    // one.
    if (hung == sync())
        QCOMPARE(commands.count(sync()), 1);

    // The journal names the hung command from its start.
    const QList<QJsonObject> started = eventsNamed(device, "started");
    const auto hungStart = std::find_if(started.begin(), started.end(), [&](const QJsonObject &event) {
        return sudoArgumentsOf(event) == hung;
    });
    // Ends the test when no such event exists; the lines below dereference the iterator.
    QVERIFY(hungStart != started.end());
    QCOMPARE(hungStart->value("timeLimitSeconds"), QJsonValue(kLimitSeconds));
    QVERIFY(hungStart->value("pid").toInteger() > 0);
    QJsonObject ended;
    // If no event matches, the object stays empty and the comparison of its outcome fails.
    for (const QJsonObject &event : eventsNamed(device, "command")) {
        if (sudoArgumentsOf(event) == hung)
            ended = event;
    }
    QCOMPARE(ended.value("outcome"), QJsonValue("timeLimit"));
    // A lower bound of 2 * 1000 = 2000 ms: the command got its full time and was not ended early.
    QVERIFY(ended.value("durationMs").toInteger() >= kLimitSeconds * 1000);
    const QStringList lines = logLines(device);
    QVERIFY2(!lines.filter(QStringLiteral("(ended at its time limit of %1 s)").arg(kLimitSeconds)).isEmpty(),
             qPrintable(lines.join('\n')));

    // The section stays due, its limit kept, and the attempt is counted.
    const QJsonObject config = device.readConfig();
    QCOMPARE(config.value(section).toObject().value("NeedUpdate"), QJsonValue(true));
    // Read back from the place where configWithDue() put it, which shows that rewriting the file
    // did not drop or move the limit.
    QCOMPARE(limitInSection ? config.value(section).toObject().value("TimeLimitSeconds")
                            : config.value("TimeLimitSeconds"),
             QJsonValue(kLimitSeconds));
    const QJsonObject result = device.readResultFile();
    // Still marked as downloaded, so the update is not given up after one failed attempt.
    QCOMPARE(result.value("OTADownloaded"), QJsonValue(true));
    // The record written before the run had no UpdateAttempts, so the first attempt makes the
    // count 1.
    QCOMPARE(result.value("UpdateAttempts").toObject().value("Count"), QJsonValue(1));
}

void tst_NeverStuck::oddValuesAreNamed_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("line");

    const QJsonObject downloaded = downloadedFrom("1.1.1");
    // The text "true" must not pass for the boolean. The expected line keeps the quotes, which
    // lets a reader of the log see the wrong type.
    QTest::newRow("NeedUpdate as a string")
        << QByteArray(R"({"Lib": {"NeedUpdate": "true", "BeforeVersion": "1.1.6"}})") << downloaded
        << R"(NeedUpdate "true" of Lib is neither true nor false: Lib is not due.)";
    QTest::newRow("NeedUpdate as a number")
        << QByteArray(R"({"Driver": {"NeedUpdate": 1, "BeforeVersion": "1.1.6"}})") << downloaded
        << "NeedUpdate 1 of Driver is neither true nor false: Driver is not due.";
    QTest::newRow("section as an array")
        << QByteArray(R"({"Lib": ["libA.so"]})") << downloaded
        << R"(Lib is not an object (["libA.so"]): Lib is not due, and it is )"
           "kept as it is.";
    // No section is due here, yet the odd limit is still named. The upper bound of 86400 s is one
    // day.
    QTest::newRow("time limit as a string")
        << QByteArray(R"({"Lib": {"NeedUpdate": false, "TimeLimitSeconds": "60"}})") << downloaded
        << R"(TimeLimitSeconds "60" of Lib is not a whole number of seconds from 1 to 86400: it is not used.)";
    // Lib is properly due in this row, so the odd OTADownloaded alone has to keep the update from
    // running.
    QTest::newRow("OTADownloaded as a string")
        << QByteArray(R"({"Lib": {"NeedUpdate": true, "BeforeVersion": "1.1.6"}})")
        << QJsonObject{{"OTADownloaded", "yes"}, {"FromVersion", "1.1.1"}}
        << R"(OTADownloaded "yes" is neither true nor false: no update is run for it.)";
}

void tst_NeverStuck::oddValuesAreNamed()
{
    QFETCH(QByteArray, config);
    QFETCH(QJsonObject, result);
    QFETCH(QString, line);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addPayload(device);
    // Written as raw bytes, so the tool reads the row's text exactly as it stands.
    device.writeAppFile("OTA_UpdateConfig.json", config);
    device.writeResultFile(result);

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    // Compares whole lines, not parts of them, so a change of wording in the tool has to be made
    // in the rows too.
    QVERIFY2(logLines(device).contains(line), qPrintable(logLines(device).join('\n')));
    // Nothing odd is taken as due, and an odd section is written back as it was.
    QVERIFY(!device.commands().contains(copyLib(device.appDir() + "/Lib/libA.so")));
    const QJsonObject original = QJsonDocument::fromJson(config).object();
    // Applies to the array row alone; in the others Lib is an object or absent.
    if (!original.value("Lib").isUndefined() && !original.value("Lib").isObject())
        QCOMPARE(device.readConfig().value("Lib"), original.value("Lib"));
}

void tst_NeverStuck::noDisplayEndsAtOnceWithStatusOne_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("reason");
    QTest::newRow("none named") << QString() << "no display: DISPLAY is not set";
    QTest::newRow("one that does not answer") << ":9797"
                                              << "no display: the xcb platform could not start";
}

void tst_NeverStuck::noDisplayEndsAtOnceWithStatusOne()
{
    QFETCH(QString, display);
    QFETCH(QString, reason);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addPayload(device);
    // Lib is due and downloaded, so there is work that would show up as commands if the display
    // were checked too late.
    device.writeConfig(configWithDue("Lib", true));
    device.writeResultFile(downloadedFrom("1.1.1"));
    // Forces the platform that needs an X display. WAYLAND_DISPLAY goes too, so that the session
    // running the test does not offer another one.
    device.setEnvironmentValue("QT_QPA_PLATFORM", "xcb");
    device.removeEnvironmentValue("WAYLAND_DISPLAY");
    if (display.isEmpty())
        device.removeEnvironmentValue("DISPLAY");
    else
        device.setEnvironmentValue("DISPLAY", display);

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    // Qt aborts the process when its platform plugin cannot start. A normal exit with status 1
    // shows that the tool noticed first and ended in its own way.
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    const QString ownLine = QStringLiteral("update_check: %1; nothing is updated, the update is left for the "
                                           "next start.\n")
                                .arg(reason);
    // Only the end is compared, which leaves room for messages printed before the tool's own line.
    QVERIFY2(run.standardError.endsWith(ownLine), qPrintable(run.standardError));
    QCOMPARE(device.commands(), QList<QStringList>());
    const QList<QJsonObject> events = device.journalEvents();
    // The one event is noDisplay, so the tool must stop before it journals a start.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().value("event"), QJsonValue("noDisplay"));
    QCOMPARE(events.first().value("reason"), QJsonValue(reason));
    QCOMPARE(events.first().value("arguments"), QJsonValue(QJsonArray{"-r", "1"}));
    // The whole record is compared: no attempt is counted, unlike after a hung command.
    QCOMPARE(device.readResultFile(), downloadedFrom("1.1.1"));
}

// A reboot that returns with a failure did not happen: the camera application is started instead, the
// journal says the reboot failed, and the exit status says so.
void tst_NeverStuck::refusedRebootIsJournaledAsFailed()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addPayload(device);
    device.writeConfig(configWithDue("Lib", true));
    device.writeResultFile(downloadedFrom("1.1.1"));
    // Makes sudo return at once with status 1, as it does when it may not run the command without
    // a password.
    device.setSudoRules({rule(reboot(), {{"exit", 1}, {"stderr", "sudo: a password is required\n"}})});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    // The status is 1 even though the camera application gets started, because the hand-over that
    // was wanted failed.
    QCOMPARE(run.exitCode, 1);
    QVERIFY(device.commands().contains(reboot()));
    // Polled, as in the test of the hung command: the background start may be logged after the
    // tool has ended.
    QTRY_VERIFY_WITH_TIMEOUT(device.commands().contains(launchApp(device.appDir())), 60000);
    const QList<QJsonObject> failed = eventsNamed(device, "handoverFailed");
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().value("to"), QJsonValue("reboot"));
    QCOMPARE(failed.first().value("outcome"), QJsonValue("exit 1"));
    // Takes the last hand-over, the one that must follow the failed reboot.
    QCOMPARE(eventsNamed(device, "handover").last().value("to"), QJsonValue("camera application"));
    QVERIFY(logLines(device).contains("Failed: sudo reboot -nf (exit 1)"));
    // The work itself was done and recorded.
    QCOMPARE(device.readConfig().value("Lib").toObject().value("NeedUpdate"), QJsonValue(false));
}

void tst_NeverStuck::startEventHoldsTheArguments()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    // Nothing is downloaded, so no update work is needed to get the start event.
    device.writeResultFile({{"OTADownloaded", false}, {"FromVersion", "1.1.1"}});

    // QApplication removes options it knows, such as -style, from the arguments it passes on. The
    // journal must still hold all four as they were given.
    const SimulatedDevice::Run run = device.run({"-r", "1", "-style", "fusion"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    const QList<QJsonObject> starts = eventsNamed(device, "start");
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().value("arguments"), QJsonValue(QJsonArray{"-r", "1", "-style", "fusion"}));
}

// The test itself needs no display; the tool it starts gets its own environment from the device.
QTEST_GUILESS_MAIN(tst_NeverStuck)
#include "tst_neverstuck.moc"
