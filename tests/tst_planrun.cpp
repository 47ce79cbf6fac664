#include "job.h"
#include "plan.h"
#include "simulateddevice.h"
#include "statefile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace DeviceCommands;

namespace {

const QString kKernelPackage = QStringLiteral("linux-image-legacy-rockchip-rk3588_2.0_arm64.deb");

QJsonObject configWithDue(const QStringList &due)
{
    QJsonObject config;
    for (SectionId section : kSectionsInRunOrder)
        config.insert(sectionName(section), QJsonObject{{"NeedUpdate", due.contains(sectionName(section))},
                                                        {"BeforeVersion", "1.1.6"}});
    return config;
}

// Every folder of a payload, so that each section has its files.
void writeWholePayload(SimulatedDevice &device)
{
    writeDebianPackage(device.appDir() + "/Kernel/" + kKernelPackage, "linux-image-legacy-rockchip-rk3588",
                       "2.0");
    device.writeAppFile("AutoRun/update_check.desktop", "[Desktop Entry]\n");
    device.writeAppFile("AutoRun/sysctl.conf", "vm.swappiness=10\n");
    device.writeAppFile("AutoRun/rc.local", "#!/bin/sh\n");
    device.writeAppFile("Driver/a.ko", "module");
    device.writeAppFile("Driver/uvc-gadget", "program");
    for (const QString &library : Steps::linkedLibraries())
        device.writeAppFile("Lib/" + library, "library");
    device.writeAppFile("Lib/libextra.so", "library");
}

std::optional<UpdateConfig> configIn(const QString &path)
{
    const StateFile::Reading reading = StateFile::read(path);
    if (reading.kind != StateFile::Reading::Kind::Object)
        return std::nullopt;
    return UpdateConfig::fromJson(reading.object);
}

// The plan the next start makes from what it will read: the result file, then the configuration its update
// reads (the legacy preparation's variant, for a board it prepares).
StartPlan planOfNextStart(const SimulatedDevice &device)
{
    const StateFile::Reading result = StateFile::read(device.resultFilePath());
    const bool read = result.kind == StateFile::Reading::Kind::Object;
    UpdatePaths payload;
    payload.applicationDir = device.appDir();
    const StartPlan way = planStart(result.object, read, std::nullopt, payload, true);
    return planStart(result.object, read, configIn(device.appDir() + '/' + way.configFile), payload, true);
}

// The commands, as sudo is handed them, of the steps a job planned; a refused step runs none.
QList<QStringList> commandsOf(const Job &job)
{
    QList<QStringList> commands;
    for (const Step &step : job.plannedSteps()) {
        if (step.refusal)
            continue;
        for (const Command &command : step.commands) {
            if (command.kind != Command::Kind::Check)
                commands << command.sudoArguments();
        }
    }
    return commands;
}

// What a start runs by its plan, with the commands its jobs add on the way before the planned steps they
// come before (`added`, by a job's name: the command it adds and the planned command it comes before):
// each job's steps, the records' syncs, and a restart where the plan has one; without an update to run,
// the hand-over's syncs. The camera application's launch is left out: it is started in the background and
// recorded when it is.
struct Added
{
    QStringList command;
    QStringList before;
};

QList<QStringList> runOf(const StartPlan &plan, const QMultiMap<QString, Added> &added, bool &restarts)
{
    const auto jobCommands = [&added](const Job &job) {
        QList<QStringList> commands = commandsOf(job);
        for (const Added &extra : added.values(job.description()))
            commands.insert(commands.indexOf(extra.before), extra.command);
        return commands;
    };
    QList<QStringList> run;
    restarts = true;
    if (plan.part(PlanPart::Kind::OwedRestart))
        return run + syncs(5) + QList<QStringList>{reboot()};
    if (const PlanPart *preparation = plan.part(PlanPart::Kind::Preparation))
        return run + jobCommands(*preparation->jobs.first()) + syncs(10) + QList<QStringList>{reboot()};
    restarts = false;
    // An update handled already: the camera application.
    if (!plan.result.downloaded)
        return syncs(10);
    restarts = true;
    const PlanPart &first = *plan.part(PlanPart::Kind::RestartsFirst);
    for (const std::shared_ptr<Job> &job : first.jobs)
        run += jobCommands(*job);
    run += syncs(5);
    if (!first.jobs.isEmpty())
        return run + syncs(5) + QList<QStringList>{reboot()};
    const PlanPart &rest = *plan.part(PlanPart::Kind::Rest);
    for (const std::shared_ptr<Job> &job : rest.jobs)
        run += jobCommands(*job);
    if (!rest.jobs.isEmpty())
        return run + syncs(10) + QList<QStringList>{reboot()};
    restarts = false;
    return run + syncs(10);
}

QString differenceOf(const QList<QStringList> &actual, const QList<QStringList> &expected)
{
    for (qsizetype i = 0; i < qMax(actual.size(), expected.size()); ++i) {
        const QString got = i < actual.size() ? actual.at(i).join(" | ") : QStringLiteral("(nothing)");
        const QString want = i < expected.size() ? expected.at(i).join(" | ") : QStringLiteral("(nothing)");
        if (got != want)
            return QStringLiteral("command %1: ran %2, the plan has %3").arg(i).arg(got, want);
    }
    return {};
}

// The parts of a plan as `update_check --journal --json` prints the next start's: each part's jobs, with
// their commands, and whether the board restarts after it.
QStringList partsOf(const StartPlan &plan)
{
    QStringList parts;
    for (const PlanPart &part : plan.parts) {
        if (part.jobs.isEmpty() && part.kind != PlanPart::Kind::OwedRestart)
            continue;
        QStringList jobs;
        for (const std::shared_ptr<Job> &job : part.jobs)
            jobs << QStringLiteral("%1:%2").arg(job->description()).arg(job->plannedCommands());
        parts << jobs.join(' ') + (part.restartsAfter ? " then a restart" : "");
    }
    return parts;
}

QStringList partsOf(const QJsonArray &printed)
{
    QStringList parts;
    for (const QJsonValue &part : printed) {
        QStringList jobs;
        for (const QJsonValue &job : part.toObject().value("jobs").toArray())
            jobs << QStringLiteral("%1:%2")
                        .arg(job.toObject().value("name").toString())
                        .arg(job.toObject().value("commands").toInt());
        parts << jobs.join(' ') + (part.toObject().value("restartsAfter").toBool() ? " then a restart" : "");
    }
    return parts;
}

// The commands the journal says a job added to its plan on the way, with why.
QStringList addedInTheJournal(const SimulatedDevice &device)
{
    QStringList added;
    for (const QJsonObject &event : eventsNamed(device, QStringLiteral("command"))) {
        if (event.contains("added"))
            added << sudoArgumentsOf(event).join(' ') + " (" + event.value("added").toString() + ")";
    }
    return added;
}

} // namespace

// Each kind of start runs exactly what its plan lists: the steps of its jobs in order, with the commands a
// job adds on the way named as such in the journal, and the restarts where the plan puts them. Every start
// of an update is planned afresh from the files it finds, as the tool plans it, until the update hands over.
class tst_PlanRun : public QObject
{
    Q_OBJECT

private slots:
    void eachStartRunsItsPlan_data();
    void eachStartRunsItsPlan();
};

using Setup = std::function<void(SimulatedDevice &)>;
Q_DECLARE_METATYPE(Setup)

void tst_PlanRun::eachStartRunsItsPlan_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QStringList>("due");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("starts");
    // What the first start adds to its kernel job's plan on the way: "", "configure" or "second install".
    QTest::addColumn<QString>("added");

    const Setup nothing = [](SimulatedDevice &) {};
    const QJsonObject fromOneOneOne{{"OTADownloaded", true}, {"FromVersion", "1.1.1"}};
    QTest::newRow("the legacy preparation, then the update it installs")
        << QJsonObject{{"OTADownloaded", true}, {"FromVersion", "1.0.7"}} << QStringList{}
        << Setup([](SimulatedDevice &device) {
               device.writeAppFile("OTA_UpdateConfig_From107.json",
                                   QJsonDocument(configWithDue({"Kernel", "Lib"})).toJson());
               device.setSudoRules(performed(installConfigVariant(device.appDir())) + rebootEndsTool());
           })
        << 4 << QString();
    for (SectionId section : kSectionsInRunOrder)
        QTest::addRow("%s alone", qPrintable(sectionName(section)))
            << fromOneOneOne << QStringList{sectionName(section)} << nothing << 2 << QString();
    QTest::newRow("every section") << fromOneOneOne
                                   << QStringList{"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"} << nothing
                                   << 3 << QString();
    QTest::newRow("dpkg's records half-done before the kernel")
        << fromOneOneOne << QStringList{"Kernel"} << Setup([](SimulatedDevice &device) {
               const QString adminDir = device.rootPath() + "/dpkg";
               QVERIFY(QDir().mkpath(adminDir + "/updates"));
               QFile halfDone(adminDir + "/updates/0003");
               QVERIFY(halfDone.open(QIODevice::WriteOnly));
               device.setEnvironmentValue("UPDATE_CHECK_DPKG_ADMIN_DIR", adminDir);
           })
        << 2 << "configure";
    QTest::newRow("a kernel left half-done by its first install")
        << fromOneOneOne << QStringList{"Kernel"} << Setup([](SimulatedDevice &device) {
               device.setKernelPackageStatus("install ok half-configured");
               device.setSudoRules(
                   {rule(kernelInstallPrefix(), {{"exit", 1}, {"onCall", 1}}), rebootEndsTool()});
           })
        << 2 << "second install";
    QTest::newRow("a restart owed by an earlier start")
        << QJsonObject{{"OTADownloaded", true}, {"FromVersion", "1.1.1"}, {"RebootOwed", true}}
        << QStringList{"Lib"} << nothing << 3 << QString();
}

void tst_PlanRun::eachStartRunsItsPlan()
{
    QFETCH(QJsonObject, result);
    QFETCH(QStringList, due);
    QFETCH(Setup, setup);
    QFETCH(int, starts);
    QFETCH(QString, added);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    writeWholePayload(device);
    device.writeConfig(configWithDue(due));
    device.writeResultFile(result);
    device.setSudoRules({rebootEndsTool()});
    setup(device);
    const QString package = device.appDir() + "/Kernel/" + kKernelPackage;
    QMultiMap<QString, Added> addedByJob;
    QStringList journaledAsAdded;
    if (added == "configure") {
        addedByJob.insert("Kernel", {Steps::completeDpkgRecords().sudoArguments(), installKernel(package)});
        journaledAsAdded << "dpkg --configure -a (dpkg's records were half-done)";
    } else if (added == "second install") {
        addedByJob.insert("Kernel", {installKernel(package), syncs(1).first()});
        journaledAsAdded << installKernel(package).join(' ') +
                                " (the first install left the kernel package half-done)";
    }

    bool handedOver = false;
    int printedPlans = 0;
    for (int start = 1; start <= starts && !handedOver; ++start) {
        const StartPlan plan = planOfNextStart(device);
        // The reader prints the same plan for the next start, from the journal of the starts before.
        if (start > 1) {
            const SimulatedDevice::Run reading = device.run({"--journal", "--json"});
            const QJsonObject next = QJsonDocument::fromJson(reading.standardOutput.toUtf8())
                                         .object()
                                         .value("nextStart")
                                         .toObject();
            if (next.contains("plan")) {
                QCOMPARE(partsOf(next.value("plan").toArray()), partsOf(plan));
                ++printedPlans;
            }
        }
        bool restarts = false;
        const QList<QStringList> planned =
            runOf(plan, start == 1 ? addedByJob : QMultiMap<QString, Added>(), restarts);
        device.clearCommands();

        const SimulatedDevice::Run run = device.run({"-r", "1"});

        QVERIFY2(run.finished, qPrintable(QStringLiteral("start %1:\n%2").arg(start).arg(run.debugOutput)));
        QList<QStringList> commands = device.commands();
        handedOver = !restarts;
        if (handedOver)
            QTRY_VERIFY_WITH_TIMEOUT((commands = device.commands()).contains(launchApp(device.appDir())),
                                     30000);
        QCOMPARE(commands.removeAll(launchApp(device.appDir())), handedOver ? 1 : 0);
        const QString difference = differenceOf(commands, planned);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("start %1: %2").arg(start).arg(difference)));
    }
    QVERIFY2(handedOver, "the update did not hand over to the camera application");
    // An update of three starts or more has a start in between whose plan the reader prints.
    QVERIFY(starts < 3 || printedPlans > 0);
    QCOMPARE(addedInTheJournal(device), journaledAsAdded);
}

QTEST_GUILESS_MAIN(tst_PlanRun)
#include "tst_planrun.moc"
