#include "simulateddevice.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace DeviceCommands;

// The built tool as a black box on the simulated device, from the state files and payload the updater
// leaves to the commands it runs, the state files it leaves and how it ends.
class tst_Scenarios : public QObject
{
    Q_OBJECT

private slots:
    void legacyPreparationRunsOnceThenUpdates();
    void notDownloadedStartsCameraApplication_data();
    void notDownloadedStartsCameraApplication();
    void kernelCheckpointRebootThenResume();
    void kernelWithoutAutoModeRunsOnInOneGo();
    void everySectionDueRunsInOrder();
    void missingDriverAndLibFoldersStayDue();
    void failingCommandsDoNotStopTheUpdate();
    void hostileFileNamesStaySingleArguments();
    void unwritableConfigurationNeverRebootsInALoop();
    void unwritableResultFolderNeverRebootsInALoop();
};

namespace {

const QStringList kSections{"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"};
const QStringList kSevenLibs{"libA.so", "libb.so", "libC.so", "libd.so", "libE.so", "libf.so", "libG.so"};
const QString kKernelPackage = QStringLiteral("linux-image-legacy-rockchip-rk3588_2.0_arm64.deb");

QJsonObject configWithDue(const QStringList &due, const QString &beforeVersion = QStringLiteral("1.1.6"))
{
    QJsonObject config;
    for (const QString &name : kSections)
        config.insert(name,
                      QJsonObject{{"NeedUpdate", due.contains(name)}, {"BeforeVersion", beforeVersion}});
    return config;
}

QStringList stillDue(const QJsonObject &config)
{
    QStringList due;
    for (const QString &name : kSections) {
        if (config.value(name).toObject().value("NeedUpdate").toBool())
            due << name;
    }
    return due;
}

QJsonObject downloadedFrom(const QString &version)
{
    return {{"OTADownloaded", true}, {"FromVersion", version}};
}

void addAutoRun(SimulatedDevice &device)
{
    device.writeAppFile("AutoRun/update_check.desktop", "[Desktop Entry]\n");
    device.writeAppFile("AutoRun/sysctl.conf", "vm.swappiness=10\n");
    device.writeAppFile("AutoRun/rc.local", "#!/bin/sh\n");
}

QList<QStringList> addLibs(SimulatedDevice &device, const QStringList &names)
{
    QList<QStringList> copies;
    for (const QString &name : names) {
        device.writeAppFile("Lib/" + name, "library");
        copies << copyLib(device.appDir() + "/Lib/" + name);
    }
    return copies;
}

void addDrivers(SimulatedDevice &device, const QStringList &names)
{
    for (const QString &name : names)
        device.writeAppFile("Driver/" + name, "module");
    device.writeAppFile("Driver/uvc-gadget", "program");
}

QString addKernelPackage(SimulatedDevice &device, const QString &name = kKernelPackage)
{
    device.writeAppFile("Kernel/" + name, "package");
    return device.appDir() + "/Kernel/" + name;
}

QJsonObject rule(const QStringList &match, const QJsonObject &behaviour)
{
    QJsonObject rule = behaviour;
    rule.insert("match", QJsonArray::fromStringList(match));
    return rule;
}

// A reboot that really ends the tool, as on the board.
QJsonObject rebootEndsTool()
{
    return rule(reboot(), {{"endCaller", true}});
}

// The camera application is started in the background, so its call lands in the log at some point after
// it was started; it is checked on its own and taken out of the ordered comparison.
int takeLaunches(QList<QStringList> &commands, const QString &appDir)
{
    return int(commands.removeAll(launchApp(appDir)));
}

QString describeDifference(const QList<QStringList> &actual, const QList<QStringList> &expected)
{
    for (qsizetype i = 0; i < qMax(actual.size(), expected.size()); ++i) {
        const QString got = i < actual.size() ? actual.at(i).join(" | ") : QStringLiteral("(nothing)");
        const QString want = i < expected.size() ? expected.at(i).join(" | ") : QStringLiteral("(nothing)");
        if (got != want)
            return QStringLiteral("command %1 of %2 (expected %3):\n  got:      %4\n  expected: %5")
                .arg(i)
                .arg(actual.size())
                .arg(expected.size())
                .arg(got, want);
    }
    return QString();
}

#define COMPARE_COMMANDS(actual, expected)                                                                   \
    do {                                                                                                     \
        const QString difference = describeDifference(actual, expected);                                     \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                              \
    } while (false)

QList<QStringList> legacyPreparation(const SimulatedDevice &device, const QList<QStringList> &libCopies,
                                     const QStringList &drivers)
{
    const QString app = device.appDir();
    QList<QStringList> expected = desktopEntries(app + "/AutoRun");
    expected += syncs(5);
    expected += libCopies;
    expected += libLinks();
    expected += syncs(5);
    for (const QString &driver : drivers)
        expected << copyDriver(app + "/Driver/" + driver);
    expected << copyUvcGadget(app + "/Driver");
    expected += systemSettings(app + "/AutoRun");
    expected += syncs(5);
    expected << copyConfigVariant(app);
    expected += syncs(10);
    expected << reboot();
    return expected;
}

bool sequenceEnded(const SimulatedDevice &device)
{
    return device.readResultFile().value("OTADownloaded") == QJsonValue(false);
}

// The kernel swap, then the checkpoint of a sequence that needs a reboot, in auto mode.
QList<QStringList> kernelUpToCheckpointReboot(const QString &package)
{
    QList<QStringList> expected{purgeKernel(), installKernel(package)};
    expected += syncs(5);
    expected += syncs(5);
    expected += syncs(5);
    expected << reboot();
    return expected;
}

// The library section, then the end of a sequence that needs a reboot, in auto mode.
QList<QStringList> libsUpToFinalReboot(const QList<QStringList> &libCopies)
{
    QList<QStringList> expected = libCopies;
    expected += libLinks();
    expected += syncs(5);
    expected += syncs(10);
    expected << reboot();
    return expected;
}

// Runs a sequence whose reboots return: the tool then stays up with its dialog after the last command.
SimulatedDevice::Run runUntilSequenceEnded(SimulatedDevice &device, const QList<QStringList> &expected)
{
    return device.runUntil({"-r", "1"}, [&](const QString &) {
        return sequenceEnded(device) && device.commands().size() >= expected.size();
    });
}

} // namespace

void tst_Scenarios::legacyPreparationRunsOnceThenUpdates()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addAutoRun(device);
    const QList<QStringList> libCopies = addLibs(device, kSevenLibs);
    addDrivers(device, {"a.ko", "b.ko"});
    device.writeAppFile("OTA_UpdateConfig_From107.json",
                        QJsonDocument(configWithDue({"Apt_Get", "Lib"})).toJson());
    device.setSudoRules({rule(copyConfigVariant(device.appDir()), {{"perform", true}}), rebootEndsTool()});

    const SimulatedDevice::Run first = device.run({"-r", "1"});

    QVERIFY2(first.finished, qPrintable(first.debugOutput));
    QCOMPARE(first.exitStatus, QProcess::CrashExit);
    COMPARE_COMMANDS(device.commands(), legacyPreparation(device, libCopies, {"a.ko", "b.ko"}));
    QCOMPARE(device.readResultFile(), (QJsonObject{{"LegacyPrepared", QJsonValue::Null}}));
    QCOMPARE(stillDue(device.readConfig()), (QStringList{"Apt_Get", "Lib"}));

    // The next start goes on with the configuration the preparation installed, and does not prepare again.
    device.clearCommands();
    const SimulatedDevice::Run second = device.run({"-r", "1"});

    QVERIFY2(second.finished, qPrintable(second.debugOutput));
    QList<QStringList> expected = syncs(5);
    expected << aptInstall("librga2") << aptInstall("avahi-daemon") << aptInstall("avahi-utils");
    expected += libsUpToFinalReboot(libCopies);
    COMPARE_COMMANDS(device.commands(), expected);
    QVERIFY(second.debugOutput.contains("operator() isNeedReboot: true  End!"));
    QCOMPARE(stillDue(device.readConfig()), QStringList{});
    QCOMPARE(device.readResultFile(),
             (QJsonObject{{"LegacyPrepared", QJsonValue::Null}, {"OTADownloaded", false}}));

    device.clearCommands();
    const SimulatedDevice::Run third = device.run({"-r", "1"});

    QVERIFY2(third.finished, qPrintable(third.debugOutput));
    QCOMPARE(third.exitStatus, QProcess::NormalExit);
    QCOMPARE(third.exitCode, 0);
    QList<QStringList> commands = device.commands();
    QCOMPARE(takeLaunches(commands, device.appDir()), 1);
    COMPARE_COMMANDS(commands, syncs(10));
}

void tst_Scenarios::notDownloadedStartsCameraApplication_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ends");
    QTest::newRow("auto mode") << QStringList{"-r", "1"} << true;
    QTest::newRow("by hand") << QStringList{} << false;
}

void tst_Scenarios::notDownloadedStartsCameraApplication()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ends);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addAutoRun(device);
    addLibs(device, {"libA.so"});
    addKernelPackage(device);
    device.writeConfig(configWithDue(kSections));
    const QJsonObject updater{{"OTADownloaded", false},
                              {"FromVersion", "1.1.6"},
                              {"Package", QJsonObject{{"Size", 1024}, {"Name", "app"}}}};
    device.writeResultFile(updater);

    const SimulatedDevice::Run run =
        device.runUntil(arguments, [&](const QString &) { return !ends && device.commands().size() >= 11; });

    QCOMPARE(run.finished, ends);
    if (ends) {
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
    }
    QList<QStringList> commands = device.commands();
    QCOMPARE(takeLaunches(commands, device.appDir()), 1);
    COMPARE_COMMANDS(commands, syncs(10));
    QJsonObject handled = updater;
    handled.insert("OTADownloaded", false);
    QCOMPARE(device.readResultFile(), handled);
    QVERIFY(!run.debugOutput.contains("operator()"));
    QCOMPARE(stillDue(device.readConfig()), kSections);
}

void tst_Scenarios::kernelCheckpointRebootThenResume()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = addKernelPackage(device);
    const QList<QStringList> libCopies = addLibs(device, {"libA.so", "libB.so"});
    device.writeConfig(configWithDue({"Kernel", "Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setSudoRules({rebootEndsTool()});

    const SimulatedDevice::Run first = device.run({"-r", "1"});

    QVERIFY2(first.finished, qPrintable(first.debugOutput));
    QList<QStringList> expected{purgeKernel(), installKernel(package)};
    expected += syncs(5);
    expected += syncs(10);
    expected << reboot();
    COMPARE_COMMANDS(device.commands(), expected);
    QCOMPARE(stillDue(device.readConfig()), QStringList{"Lib"});
    QCOMPARE(device.readResultFile(), downloadedFrom("1.1.1"));

    device.clearCommands();
    const SimulatedDevice::Run second = device.run({"-r", "1"});

    QVERIFY2(second.finished, qPrintable(second.debugOutput));
    expected = syncs(5);
    expected += libsUpToFinalReboot(libCopies);
    COMPARE_COMMANDS(device.commands(), expected);
    QCOMPARE(stillDue(device.readConfig()), QStringList{});
    QCOMPARE(device.readResultFile().value("OTADownloaded"), QJsonValue(false));
}

void tst_Scenarios::kernelWithoutAutoModeRunsOnInOneGo()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = addKernelPackage(device);
    const QList<QStringList> libCopies = addLibs(device, {"libA.so"});
    device.writeConfig(configWithDue({"Kernel", "Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setSudoRules({rebootEndsTool()});

    QList<QStringList> expected{purgeKernel(), installKernel(package)};
    expected += syncs(5);
    expected += syncs(10);
    expected += libCopies;
    expected += libLinks();
    expected += syncs(5);
    expected += syncs(10);

    const SimulatedDevice::Run run = device.runUntil({}, [&](const QString &) {
        return sequenceEnded(device) && device.commands().size() >= expected.size();
    });

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    COMPARE_COMMANDS(device.commands(), expected);
    QCOMPARE(stillDue(device.readConfig()), QStringList{});
}

void tst_Scenarios::everySectionDueRunsInOrder()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString app = device.appDir();
    addAutoRun(device);
    const QString package = addKernelPackage(device);
    const QList<QStringList> libCopies = addLibs(device, kSevenLibs);
    addDrivers(device, {"x.y.ko", "a.ko", "notes.txt"});
    QJsonObject config = configWithDue(kSections);
    config.insert("Vendor", QJsonObject{{"Build", 7}});
    device.writeConfig(config);
    device.writeResultFile(downloadedFrom("1.1.1"));

    QList<QStringList> expected{purgeKernel(), installKernel(package)};
    expected += syncs(5);
    expected += desktopEntries(app + "/AutoRun");
    expected += syncs(5);
    expected += systemSettings(app + "/AutoRun");
    expected += syncs(5);
    expected += syncs(5);
    expected += syncs(5);
    expected << reboot();
    expected << aptInstall("librga2") << aptInstall("avahi-daemon") << aptInstall("avahi-utils");
    expected << rmmod("a") << copyDriver(app + "/Driver/a.ko");
    expected << rmmod("x") << copyDriver(app + "/Driver/x.y.ko");
    expected << copyUvcGadget(app + "/Driver");
    expected += syncs(5);
    expected += libsUpToFinalReboot(libCopies);

    const SimulatedDevice::Run run = runUntilSequenceEnded(device, expected);

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    COMPARE_COMMANDS(device.commands(), expected);
    QJsonObject done = configWithDue({});
    done.insert("Vendor", QJsonObject{{"Build", 7}});
    QCOMPARE(device.readConfig(), done);
    QCOMPARE(device.readResultFile(), (QJsonObject{{"OTADownloaded", false}, {"FromVersion", "1.1.1"}}));
    QVERIFY(run.debugOutput.contains("operator()  Start"));
    QVERIFY(run.debugOutput.contains("operator() isNeedReboot: true  End!"));
}

void tst_Scenarios::missingDriverAndLibFoldersStayDue()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeConfig(configWithDue({"Driver", "Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(run.exitCode, 0);
    QList<QStringList> commands = device.commands();
    QCOMPARE(takeLaunches(commands, device.appDir()), 1);
    COMPARE_COMMANDS(commands, syncs(5) + syncs(10));
    QCOMPARE(stillDue(device.readConfig()), (QStringList{"Driver", "Lib"}));
    QVERIFY(run.debugOutput.contains("operator() isNeedReboot: false  End!"));
}

void tst_Scenarios::failingCommandsDoNotStopTheUpdate()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString app = device.appDir();
    addAutoRun(device);
    const QString package = addKernelPackage(device);
    const QList<QStringList> libCopies = addLibs(device, {"libA.so", "libB.so"});
    addDrivers(device, {"a.ko"});
    device.writeConfig(configWithDue({"Kernel", "Apt_Get", "Driver", "Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setSudoRules({
        rule(purgeKernel(), {{"exit", 100}, {"stderr", "E: Unable to locate package\n"}}),
        rule(installKernel(package), {{"signal", 9}}),
        rule(aptInstall("librga2"), {{"exit", 100}, {"stderr", "E: Unable to locate package librga2\n"}}),
        rule(aptInstall("avahi-daemon"), {{"exit", 1}}),
        rule(aptInstall("avahi-utils"), {{"askQuestion", true}}),
        rule(rmmod("a"), {{"exit", 1}, {"stderr", "rmmod: ERROR: Module a is not currently loaded\n"}}),
        rule(copyLib(app + "/Lib/libA.so"), {{"signal", 6}}),
        rule({"ln"}, {{"exit", 1}, {"stdout", "ln: failed to create symbolic link: File exists\n"}}),
    });

    QList<QStringList> expected = kernelUpToCheckpointReboot(package);
    expected << aptInstall("librga2") << aptInstall("avahi-daemon") << aptInstall("avahi-utils");
    expected << rmmod("a") << copyDriver(app + "/Driver/a.ko") << copyUvcGadget(app + "/Driver");
    expected += syncs(5);
    expected += libsUpToFinalReboot(libCopies);

    const SimulatedDevice::Run run = runUntilSequenceEnded(device, expected);

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    COMPARE_COMMANDS(device.commands(), expected);
    QCOMPARE(stillDue(device.readConfig()), QStringList{});
    QVERIFY(
        run.debugOutput.contains("slot_ProcessReadOutput  read: \"E: Unable to locate package librga2\\n\""));
    QVERIFY(run.debugOutput.contains("exitCode: 100  QProcess::ExitStatus: QProcess::NormalExit"));
    QVERIFY(run.debugOutput.contains("QProcess::ExitStatus: QProcess::CrashExit"));
    QVERIFY(run.debugOutput.contains("no answer: end of input"));
}

void tst_Scenarios::hostileFileNamesStaySingleArguments()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString app = device.appDir();
    addAutoRun(device);
    const QString package =
        addKernelPackage(device, "linux-image-legacy-rockchip-rk3588 $(touch pwned-kernel);v2 'x'.deb");
    // In name order, case ignored.
    const QStringList libs{"$(touch pwned-lib).so", "-rf.so", "a b.so", "it's \"quoted\".so",
                           "x;touch pwned2.so"};
    const QList<QStringList> libCopies = addLibs(device, libs);
    addDrivers(device, {"-f.ko", "m;touch pwned3.ko"});
    device.writeConfig(configWithDue({"Kernel", "Driver", "Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));

    QList<QStringList> expected = kernelUpToCheckpointReboot(package);
    expected << QStringList{"rmmod", "--", "-f"} << copyDriver(app + "/Driver/-f.ko");
    expected << rmmod("m;touch pwned3") << copyDriver(app + "/Driver/m;touch pwned3.ko");
    expected << copyUvcGadget(app + "/Driver");
    expected += syncs(5);
    expected += libsUpToFinalReboot(libCopies);

    const SimulatedDevice::Run run = runUntilSequenceEnded(device, expected);

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    COMPARE_COMMANDS(device.commands(), expected);
    QDirIterator files(device.rootPath(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        QVERIFY2(!files.next().contains("/pwned"), qPrintable(files.filePath()));
}

void tst_Scenarios::unwritableConfigurationNeverRebootsInALoop()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = addKernelPackage(device);
    device.writeConfig(configWithDue({"Kernel"}));
    QVERIFY(QFile::setPermissions(device.configPath(), QFile::ReadOwner));
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setSudoRules({rebootEndsTool()});

    QList<QStringList> expected{purgeKernel(), installKernel(package)};
    expected += syncs(5);
    expected += syncs(10);
    expected += syncs(10);
    expected << reboot();

    // The checkpoint cannot record the kernel as done, so it must not reboot; at the end the result file
    // records the update as handled, and that is enough for the closing reboot.
    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    COMPARE_COMMANDS(device.commands(), expected);
    QVERIFY(run.debugOutput.contains("no reboot: the record of the finished work could not be written"));
    QCOMPARE(stillDue(device.readConfig()), QStringList{"Kernel"});
    QCOMPARE(device.readResultFile().value("OTADownloaded"), QJsonValue(false));
}

void tst_Scenarios::unwritableResultFolderNeverRebootsInALoop()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addAutoRun(device);
    device.writeAppFile("OTA_UpdateConfig_From107.json", QJsonDocument(configWithDue({})).toJson());
    QVERIFY(QFile::setPermissions(device.pellavoDir(), QFile::ReadOwner | QFile::ExeOwner));
    device.setSudoRules({rebootEndsTool()});

    const SimulatedDevice::Run run = device.runUntil({"-r", "1"}, [&](const QString &output) {
        return output.contains("operator() isNeedReboot: false  End!") && device.commands().size() >= 32;
    });

    QList<QStringList> commands = device.commands();
    QVERIFY2(!commands.contains(reboot()), qPrintable(run.debugOutput));
    QVERIFY(run.debugOutput.contains(
        "startCheckEnv  no reboot: the record of the finished work could not be written"));
    QVERIFY(!device.resultFileExists());
    QFile::setPermissions(device.pellavoDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_GUILESS_MAIN(tst_Scenarios)
#include "tst_scenarios.moc"
