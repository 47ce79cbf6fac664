#include "shardedtest.h"
#include "simulateddevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>

using namespace DeviceCommands;

// A power cut at each privileged command of a whole update, one cut per run: whatever the moment, the
// board comes back to the same end, its state files always parse, and work recorded as done is not done
// again. With POWERCUT_FAULT=hang, the command at that call hangs instead, with small time limits in the
// configuration: no start is stuck, a command ended at its limit is always said, never taken for a success,
// and the kernel's install is never ended. Each call is a row, so that a stuck one is found by the watchdog
// of its own; the rows are shared out among several runs of this program (TEST_SHARD of TEST_SHARDS),
// which run side by side, each from one thread.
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
// The limit of every command in the hang rows, and how long the hung command would take: longer than the
// limit and its grace together, short enough for the kernel's install, which is waited for.
constexpr int kLimitSeconds = 2;
constexpr int kHangMs = 6000;

enum class Fault
{
    Cut,
    Hang
};

Fault faultOfThisRun()
{
    return qgetenv("POWERCUT_FAULT") == "hang" ? Fault::Hang : Fault::Cut;
}

struct Outcome
{
    int cut = 0;
    QString problem; // empty when the board converged as it should
};

void preparePayload(SimulatedDevice &device, Fault fault)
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
    if (fault == Fault::Hang)
        config.insert("TimeLimitSeconds", kLimitSeconds);
    device.writeConfig(config);
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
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

QStringList commandOf(const QJsonObject &event)
{
    QStringList command;
    for (const QJsonValue &argument : event.value("command").toArray())
        command << argument.toString();
    return command;
}

// Every command ended at its limit is said in the dialog as a failure; the kernel's install never is.
QString unsaidOrWrongTimeLimits(const SimulatedDevice &device, const QStringList &install)
{
    const QList<QJsonObject> events = device.journalEvents();
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QJsonObject &event = events.at(i);
        if (event.value("event") != QJsonValue("command") ||
            event.value("outcome") != QJsonValue("timeLimit"))
            continue;
        if (sudoArgumentsOf(event) == install)
            return QStringLiteral("the kernel's install was ended at a time limit");
        // In the engineer's words: the English beside a line the dialog worded itself.
        const bool said = std::any_of(events.begin() + i, events.end(), [](const QJsonObject &later) {
            const QString line = later.value("english").toString(later.value("text").toString());
            return later.value("event") == QJsonValue("log") && line.startsWith("Failed: ") &&
                   line.endsWith(QStringLiteral("(ended at its time limit of %1 s)").arg(kLimitSeconds));
        });
        if (!said)
            return QStringLiteral("a command ended at its limit was not said: %1")
                .arg(commandOf(event).join(' '));
    }
    return {};
}

// The hung call's command as the journal has it: a command with a limit was ended at it, one without (the
// kernel installer's), or with a limit longer than the hang, was waited for to its end. The calls of a
// command and its journal events come in the same order; only the camera application, started in the
// background, races with the syncs that follow it for its number, so that a call next to it is not told
// apart.
bool hungCommandEndedAsItShould(const SimulatedDevice &device, int call)
{
    const QList<QStringList> commands = device.commands();
    const QStringList hung = commands.value(call - 1);
    if (commands.mid(qMax(0, call - 2), 3).contains(launchApp(device.appDir())))
        return true;
    const qsizetype occurrence = commands.mid(0, call).count(hung);
    const QList<QJsonObject> events = device.journalEvents();
    qsizetype seen = 0;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events.at(i).value("event") != QJsonValue("started") || sudoArgumentsOf(events.at(i)) != hung ||
            ++seen < occurrence)
            continue;
        // A start that only hands over reads no configuration: its commands keep their longer defaults.
        const bool limited = events.at(i).value("timeLimitSeconds").toInt(kHangMs) * 1000 < kHangMs;
        const auto end = std::find_if(events.begin() + i, events.end(), [&hung](const QJsonObject &event) {
            return event.value("event") == QJsonValue("command") && sudoArgumentsOf(event) == hung;
        });
        if (end == events.end())
            return false;
        return limited
                   ? end->value("outcome") == QJsonValue("timeLimit")
                   : end->value("outcome") == QJsonValue("exit") && end->value("exitCode") == QJsonValue(0);
    }
    return false;
}

// Runs the update with a fault at call `cut` (0: none) and restarts the board until it hands over.
Outcome runWithFaultAt(int cut, Fault fault)
{
    Outcome outcome;
    outcome.cut = cut;
    SimulatedDevice device;
    preparePayload(device, fault);
    QJsonArray rules{rebootEndsTool()};
    if (cut > 0 && fault == Fault::Cut)
        rules.prepend(QJsonObject{{"match", QJsonArray()}, {"onCall", cut}, {"endCaller", true}});
    if (cut > 0 && fault == Fault::Hang)
        rules.prepend(QJsonObject{{"match", QJsonArray()}, {"onCall", cut}, {"sleepMs", kHangMs}});
    device.setSudoRules(rules);

    bool done = false;
    for (int start = 1; start <= kMostStarts && !done; ++start) {
        const SimulatedDevice::Run run = device.run({"-r", "1"});
        if (!run.finished)
            return {cut, QStringLiteral("start %1 did not end").arg(start)};
        if (!parsesAsObject(device.resultFilePath()) || !parsesAsObject(device.configPath()))
            return {cut, QStringLiteral("a state file does not parse after start %1").arg(start)};
        done = handedOver(device, run);
        // The fault stays until its call has come, in whichever start that is.
        if (device.commands().size() >= cut)
            device.setSudoRules({rebootEndsTool()});
    }
    if (!done)
        return {cut, QStringLiteral("no hand-over after %1 starts").arg(kMostStarts)};
    if (cut > 0 && fault == Fault::Hang && !hungCommandEndedAsItShould(device, cut))
        return {cut, QStringLiteral("the hung call %1 did not end as it should: %2")
                         .arg(cut)
                         .arg(device.commands().value(cut - 1).join(' '))};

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
    if (const QString wrong = unsaidOrWrongTimeLimits(device, install); !wrong.isEmpty())
        outcome.problem = wrong;
    if (cut == 0)
        outcome.cut = int(commands.size());
    return outcome;
}

} // namespace

void tst_PowerCut::initTestCase()
{
    const Outcome uncut = runWithFaultAt(0, faultOfThisRun());
    QVERIFY2(uncut.problem.isEmpty(), qPrintable(uncut.problem));
    m_calls = uncut.cut;
    QVERIFY2(m_calls > 50, qPrintable(QString::number(m_calls)));
}

void tst_PowerCut::everyMomentConverges_data()
{
    QTest::addColumn<int>("cut");
    for (int cut = 1; cut <= m_calls; ++cut) {
        if (cut % ShardedTest::shardCount() == ShardedTest::shardIndex())
            QTest::addRow("%s at call %d", faultOfThisRun() == Fault::Hang ? "hang" : "cut", cut) << cut;
    }
}

void tst_PowerCut::everyMomentConverges()
{
    QFETCH(int, cut);

    const Outcome outcome = runWithFaultAt(cut, faultOfThisRun());

    QVERIFY2(outcome.problem.isEmpty(), qPrintable(outcome.problem));
}

TIMED_TEST_MAIN(tst_PowerCut)
#include "tst_powercut.moc"
