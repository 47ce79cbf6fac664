#include "kernelinstall.h"
#include "lockholder.h"
#include "simulateddevice.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <optional>
#include <signal.h>
#include <unistd.h>

using namespace DeviceCommands;

// The built tool on the simulated device where a reboot would leave the board without a kernel or with a
// package half-installed: a kernel package that dpkg left half-configured, dpkg or an install still
// running at the reboot, a log-out during the preparation, and a camera application that cannot be
// started. The locks that cannot be used are tst_locks'.
class tst_NeverBricked : public QObject
{
    Q_OBJECT

private slots:
    void halfConfiguredKernelIsNeverRebooted_data();
    void halfConfiguredKernelIsNeverRebooted();
    void dpkgCompletionIsNotEndedAtTheSectionLimit_data();
    void dpkgCompletionIsNotEndedAtTheSectionLimit();
    void noRebootWhileALockIsHeld_data();
    void noRebootWhileALockIsHeld();
    void logOutsDuringThePreparationAreNoFailedAttempts();
    void cameraApplicationThatCannotStartIsAFailedHandOver_data();
    void cameraApplicationThatCannotStartIsAFailedHandOver();
};

namespace {

const QStringList kSections{"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"};
const QStringList kConfigure{"dpkg", "--configure", "-a"};

QJsonObject configWithDue(const QStringList &due, const QJsonObject &kernelExtra = {})
{
    QJsonObject config;
    for (const QString &name : kSections) {
        QJsonObject section{{"NeedUpdate", due.contains(name)}, {"BeforeVersion", "1.1.6"}};
        if (name == "Kernel") {
            for (auto it = kernelExtra.begin(); it != kernelExtra.end(); ++it)
                section.insert(it.key(), it.value());
        }
        config.insert(name, section);
    }
    return config;
}

QJsonObject downloadedFrom(const QString &version)
{
    return {{"OTADownloaded", true}, {"FromVersion", version}};
}

QString addKernelPackage(SimulatedDevice &device)
{
    const QString path = device.appDir() + "/Kernel/linux-image-legacy-rockchip-rk3588_2.0_arm64.deb";
    writeDebianPackage(path, "linux-image-legacy-rockchip-rk3588", "2.0");
    return path;
}

// What a power cut during dpkg leaves: a record in dpkg's updates folder.
void interruptDpkg(SimulatedDevice &device, const QString &kernelStatus)
{
    QDir().mkpath(device.dpkgAdminDir() + "/updates");
    QFile record(device.dpkgAdminDir() + "/updates/0000");
    QVERIFY(record.open(QIODevice::WriteOnly));
    device.setKernelPackageStatus(kernelStatus);
}

QJsonObject commandEvent(const SimulatedDevice &device, const QStringList &sudoArguments)
{
    for (const QJsonObject &event : eventsNamed(device, "command")) {
        if (sudoArgumentsOf(event) == sudoArguments)
            return event;
    }
    return {};
}

} // namespace

void tst_NeverBricked::halfConfiguredKernelIsNeverRebooted_data()
{
    QTest::addColumn<QJsonObject>("configureBehaviour");
    QTest::addColumn<QString>("kernelState");
    QTest::newRow("configure fails") << QJsonObject{{"exit", 1}} << "iF";
    QTest::newRow("configure killed") << QJsonObject{{"signal", 9}} << "iF";
    QTest::newRow("unpacked, not configured") << QJsonObject{{"exit", 1}} << "iU";
}

// After a power cut during the kernel's install the next start completes dpkg's records first. When that
// fails, the kernel package stays half-configured: the Kernel section fails, and nothing after it may run,
// neither a reboot nor the camera application. The dialog names the state dpkg gives.
void tst_NeverBricked::halfConfiguredKernelIsNeverRebooted()
{
    QFETCH(QJsonObject, configureBehaviour);
    QFETCH(QString, kernelState);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = addKernelPackage(device);
    device.writeAppFile("Lib/libA.so", "library");
    device.writeConfig(configWithDue({"Kernel", "Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    interruptDpkg(device, kernelState == "iF" ? "install ok half-configured" : "install ok unpacked");
    device.setSudoRules({rule(kConfigure, configureBehaviour), rebootEndsTool()});

    // The dialog stays up for the service engineer: the run is stopped once the tool has handed over to it.
    const SimulatedDevice::Run run = device.runUntil(
        {"-r", "1"}, [&](const QString &) { return !eventsNamed(device, "handover").isEmpty(); });

    const QList<QJsonObject> handOvers = eventsNamed(device, "handover");
    QVERIFY2(handOvers.size() == 1, qPrintable(run.debugOutput));
    QCOMPARE(handOvers.first().value("to"), QJsonValue("dialog: the kernel is not installed"));
    const QList<QStringList> commands = device.commands();
    QVERIFY(commands.contains(kConfigure));
    QVERIFY(!commands.contains(reboot()));
    QVERIFY(!commands.contains(installKernel(package)));
    QVERIFY(!commands.contains(launchApp(device.appDir())));
    QVERIFY(!commands.contains(copyLib(device.appDir() + "/Lib/libA.so")));
    const QList<QJsonObject> notInstalled = eventsNamed(device, "kernelNotInstalled");
    QCOMPARE(notInstalled.size(), 1);
    QCOMPARE(notInstalled.first().value("state"), QJsonValue(kernelState));
    const QString stateWords = kernelState == "iF" ? "half configured" : "unpacked, not configured";
    QVERIFY(logLines(device).contains("State of linux-image-legacy-rockchip-rk3588: " + stateWords + " (" +
                                      kernelState + ")"));
    QCOMPARE(device.readResultFile().value("KernelNotInstalled"), QJsonValue(true));
}

void tst_NeverBricked::dpkgCompletionIsNotEndedAtTheSectionLimit_data()
{
    QTest::addColumn<QString>("kernelStatus");
    QTest::newRow("kernel half-configured: no limit") << "install ok half-configured";
    QTest::newRow("kernel installed: a limit of its own") << "install ok installed";
}

// A section's "TimeLimitSeconds" is set for the section's own commands; dpkg's completion runs maintainer
// scripts, a kernel's among them, and is not cut off by it.
void tst_NeverBricked::dpkgCompletionIsNotEndedAtTheSectionLimit()
{
    QFETCH(QString, kernelStatus);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = addKernelPackage(device);
    device.writeConfig(configWithDue({"Kernel"}, {{"TimeLimitSeconds", 1}}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    interruptDpkg(device, kernelStatus);
    device.setSudoRules({rule(kConfigure, {{"sleepMs", 3500}}), rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    const QJsonObject configure = commandEvent(device, kConfigure);
    QCOMPARE(configure.value("outcome"), QJsonValue("exit"));
    QCOMPARE(configure.value("exitCode"), QJsonValue(0));
    QVERIFY(configure.value("durationMs").toInteger() >= 3500);
    QVERIFY(device.commands().contains(installKernel(package)));
}

void tst_NeverBricked::noRebootWhileALockIsHeld_data()
{
    QTest::addColumn<bool>("dpkgLock");
    QTest::newRow("dpkg's lock (dpkg runs on after apt-get was ended)") << true;
    QTest::newRow("the run lock (an install runs on)") << false;
}

// Lib is done and wants a reboot, but dpkg or an install still runs: the tool does not reboot, records
// that a reboot is owed and starts the camera application. The next start, the lock free, reboots first.
void tst_NeverBricked::noRebootWhileALockIsHeld()
{
    QFETCH(bool, dpkgLock);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeAppFile("Lib/libA.so", "library");
    device.writeConfig(configWithDue({"Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    const QStringList copy = copyLib(device.appDir() + "/Lib/libA.so");
    device.setSudoRules({rule(copy, {{"sleepMs", 1000}}), rebootEndsTool()});
    const QString lockFile =
        dpkgLock ? device.dpkgAdminDir() + "/lock" : KernelInstall::runLockPath(device.pellavoDir());
    // Taken once the start is under way, as an install that outlived its start or dpkg beneath an ended
    // apt-get would hold it.
    std::optional<LockHolder> holder;

    const SimulatedDevice::Run first = device.runUntil({"-r", "1"}, [&](const QString &) {
        if (!holder && device.commands().contains(copy))
            holder.emplace(lockFile, dpkgLock);
        return false;
    });

    QVERIFY(holder && holder->locked());
    QVERIFY2(first.finished, qPrintable(first.debugOutput));
    QVERIFY(!device.commands().contains(reboot()));
    QTRY_VERIFY(device.commands().contains(launchApp(device.appDir())));
    const QList<QJsonObject> heldBack = eventsNamed(device, "rebootHeldBack");
    QCOMPARE(heldBack.size(), 1);
    QCOMPARE(heldBack.first().value(dpkgLock ? "dpkgLock" : "earlierInstall"), QJsonValue(true));
    QCOMPARE(device.readResultFile().value("RebootOwed"), QJsonValue(true));
    QCOMPARE(device.readConfig().value("Lib").toObject().value("NeedUpdate"), QJsonValue(false));
    const SimulatedDevice::Run report = device.run({"--journal"});
    QVERIFY2(report.finished, qPrintable(report.debugOutput));
    QVERIFY2(report.standardOutput.contains("The next start with -r 1 restarts the board first"),
             qPrintable(report.standardOutput));

    holder.reset();
    device.clearCommands();
    const SimulatedDevice::Run second = device.run({"-r", "1"});

    QVERIFY2(second.finished, qPrintable(second.debugOutput));
    QList<QStringList> expected = syncs(5);
    expected << reboot();
    QCOMPARE(device.commands(), expected);
    QVERIFY(!device.readResultFile().contains("RebootOwed"));
    // The reboot syncs nothing itself: the record that no reboot is owed any more goes before the syncs.
    const QList<QJsonObject> events = device.journalEvents();
    qsizetype lastStart = -1, cleared = -1, firstSync = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QString name = events.at(i).value("event").toString();
        if (name == "start") {
            lastStart = i;
            cleared = firstSync = -1;
        } else if (name == "record" && cleared < 0) {
            cleared = i;
        } else if (name == "command" && firstSync < 0) {
            firstSync = i;
        }
    }
    QVERIFY(lastStart >= 0 && cleared > lastStart && firstSync > cleared);
}

// Three log-outs during the preparation leave it as it was: no failed attempt counted, and the next start
// prepares the board and installs the configuration variant.
void tst_NeverBricked::logOutsDuringThePreparationAreNoFailedAttempts()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeAppFile("AutoRun/update_check.desktop", "[Desktop Entry]\n");
    device.writeAppFile("OTA_UpdateConfig_From107.json", "{}");
    const QStringList firstStep = desktopEntries(device.appDir() + "/AutoRun").first();
    for (int start = 0; start < 3; ++start) {
        device.setSudoRules({rule(firstStep, {{"sleepMs", 1500}}), rebootEndsTool()});
        bool signalled = false;
        const SimulatedDevice::Run run = device.runUntil({"-r", "1"}, [&](const QString &) {
            if (!signalled && device.commands().contains(firstStep)) {
                signalled = true;
                const QList<QJsonObject> starts = eventsNamed(device, "start");
                ::kill(pid_t(starts.last().value("pid").toInteger()), SIGHUP);
            }
            return false;
        });
        QVERIFY(signalled);
        QVERIFY2(run.finished, qPrintable(run.debugOutput));
        QVERIFY(!device.commands().contains(copyConfigVariant(device.appDir())));
        QVERIFY(!device.readResultFile().contains("LegacyAttempts"));
        QVERIFY(!device.readResultFile().contains("LegacyPrepared"));
        device.clearCommands();
    }

    device.setSudoRules({rebootEndsTool()});
    const SimulatedDevice::Run fourth = device.run({"-r", "1"});

    QVERIFY2(fourth.finished, qPrintable(fourth.debugOutput));
    QVERIFY(device.commands().contains(copyConfigVariant(device.appDir())));
    QCOMPARE(device.readResultFile().value("LegacyPrepared"), QJsonValue(QJsonValue::Null));
}

void tst_NeverBricked::cameraApplicationThatCannotStartIsAFailedHandOver_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("not executable") << "not executable" << false;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("an executable program") << "program" << true;
}

// sudo really runs the camera application here: one that cannot start is a failed hand-over, journaled
// as such, and the tool's exit status says so.
void tst_NeverBricked::cameraApplicationThatCannotStartIsAFailedHandOver()
{
    QFETCH(QString, application);
    QFETCH(bool, handedOver);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeResultFile({{"OTADownloaded", false}, {"FromVersion", "1.1.6"}});
    const QString path = device.appDir() + "/Tarvex";
    if (application == "folder") {
        device.makeAppFolder("Tarvex");
    } else if (application != "missing") {
        device.writeAppFile("Tarvex", "#!/bin/sh\nexit 0\n");
        QVERIFY(QFile::setPermissions(path, application == "program" ? QFile::ReadOwner | QFile::ExeOwner
                                                                     : QFile::ReadOwner | QFile::WriteOwner));
    }
    device.setSudoRules({rule(launchApp(device.appDir()), {{"perform", true}})});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(run.exitCode, handedOver ? 0 : 1);
    const QList<QJsonObject> failed = eventsNamed(device, "handoverFailed");
    QStringList handOvers;
    for (const QJsonObject &event : eventsNamed(device, "handover"))
        handOvers << event.value("to").toString();
    if (handedOver) {
        QVERIFY(failed.isEmpty());
        QCOMPARE(handOvers, QStringList{"camera application"});
    } else {
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().value("to"), QJsonValue("camera application"));
        QVERIFY(handOvers.isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_NeverBricked)
#include "tst_neverbricked.moc"
