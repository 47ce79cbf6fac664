#include "simulateddevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace DeviceCommands;

// A power cut at each privileged command of a whole update, one cut per run: whatever the moment, the
// board comes back to the same end, its state files always parse, and work recorded as done is not done
// again. Each cut is a row, so that a stuck one is found by the watchdog of its own; the cuts are shared
// out among several runs of this program (POWERCUT_SHARD of POWERCUT_SHARDS), which run side by side,
// each from one thread.
class tst_PowerCut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyMomentConverges_data();
    void everyMomentConverges();

private:
    int m_calls = 0;
};

namespace {

constexpr int kMostStarts = 8;
const QString kPackage = QStringLiteral("linux-image-legacy-rockchip-rk3588_2.0_arm64.deb");

struct Outcome
{
    int cut = 0;
    QString problem; // empty when the board converged as it should
};

void preparePayload(SimulatedDevice &device)
{
    device.writeAppFile("AutoRun/update_check.desktop", "[Desktop Entry]\n");
    device.writeAppFile("AutoRun/sysctl.conf", "vm.swappiness=10\n");
    device.writeAppFile("AutoRun/rc.local", "#!/bin/sh\n");
    writeDebianPackage(device.appDir() + "/Kernel/" + kPackage, "linux-image-legacy-rockchip-rk3588", "2.0");
    for (const char *library : {"librockchip_vpu.so.0", "librockchip_mpp.so.0", "libqelv_rockchip_mpp.so.0"})
        device.writeAppFile(QStringLiteral("Lib/") + QLatin1String(library), "library");
    device.writeAppFile("Driver/a.ko", "module");
    device.writeAppFile("Driver/uvc-gadget", "program");
    QJsonObject config;
    for (const char *section : {"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"})
        config.insert(QLatin1String(section), QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}});
    device.writeConfig(config);
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
}

QJsonObject rebootEndsTool()
{
    return {{"match", QJsonArray::fromStringList(reboot())}, {"endCaller", true}};
}

bool parsesAsObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    return QJsonDocument::fromJson(file.readAll(), &error).isObject() &&
           error.error == QJsonParseError::NoError;
}

bool handedOver(const SimulatedDevice &device, const SimulatedDevice::Run &run)
{
    return run.finished && run.exitStatus == QProcess::NormalExit && run.exitCode == 0 &&
           device.readResultFile().value("OTADownloaded") == QJsonValue(false);
}

// Runs the update with a cut at call `cut` (0: none) and restarts the board until it hands over.
Outcome runWithCutAt(int cut)
{
    Outcome outcome;
    outcome.cut = cut;
    SimulatedDevice device;
    preparePayload(device);
    QJsonArray rules{rebootEndsTool()};
    if (cut > 0)
        rules.prepend(QJsonObject{{"match", QJsonArray()}, {"onCall", cut}, {"endCaller", true}});
    device.setSudoRules(rules);

    bool done = false;
    for (int start = 1; start <= kMostStarts && !done; ++start) {
        const SimulatedDevice::Run run = device.run({"-r", "1"});
        if (!run.finished)
            return {cut, QStringLiteral("start %1 did not end").arg(start)};
        if (!parsesAsObject(device.resultFilePath()) || !parsesAsObject(device.configPath()))
            return {cut, QStringLiteral("a state file does not parse after start %1").arg(start)};
        done = handedOver(device, run);
        device.setSudoRules({rebootEndsTool()});
    }
    if (!done)
        return {cut, QStringLiteral("no hand-over after %1 starts").arg(kMostStarts)};

    const QList<QStringList> commands = device.commands();
    const QStringList install = installKernel(device.appDir() + "/Kernel/" + kPackage);
    const qsizetype firstInstall = commands.indexOf(install);
    const bool installReturned = firstInstall >= 0 && firstInstall + 1 < cut;
    if (installReturned && commands.count(install) != 1)
        outcome.problem = QStringLiteral("the kernel was installed again after its install had succeeded");
    for (const char *section : {"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"}) {
        if (device.readConfig().value(QLatin1String(section)).toObject().value("NeedUpdate").toBool())
            outcome.problem = QStringLiteral("%1 is still due").arg(QLatin1String(section));
    }
    if (!commands.contains(launchApp(device.appDir())) && cut == 0)
        outcome.problem = QStringLiteral("the camera application was not started");
    if (cut == 0)
        outcome.cut = int(commands.size());
    return outcome;
}

} // namespace

void tst_PowerCut::initTestCase()
{
    const Outcome uncut = runWithCutAt(0);
    QVERIFY2(uncut.problem.isEmpty(), qPrintable(uncut.problem));
    m_calls = uncut.cut;
    QVERIFY2(m_calls > 50, qPrintable(QString::number(m_calls)));
}

void tst_PowerCut::everyMomentConverges_data()
{
    QTest::addColumn<int>("cut");
    const int shards = qMax(1, qEnvironmentVariableIntValue("POWERCUT_SHARDS"));
    const int shard = qEnvironmentVariableIntValue("POWERCUT_SHARD");
    for (int cut = 1; cut <= m_calls; ++cut) {
        if (cut % shards == shard % shards)
            QTest::addRow("cut at call %d", cut) << cut;
    }
}

void tst_PowerCut::everyMomentConverges()
{
    QFETCH(int, cut);

    const Outcome outcome = runWithCutAt(cut);

    QVERIFY2(outcome.problem.isEmpty(), qPrintable(outcome.problem));
}

QTEST_GUILESS_MAIN(tst_PowerCut)
#include "tst_powercut.moc"
