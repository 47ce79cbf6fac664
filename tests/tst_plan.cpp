#include "fixturefiles.h"
#include "job.h"
#include "plan.h"
#include "resultfile.h"
#include "steps.h"
#include "updateconfig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {
// "preparation: Legacy preparation, restart | first: Kernel, restart | rest: Lib, restart", parts with
// nothing to do left out.
QString partsText(const StartPlan &plan)
{
    QStringList parts;
    for (const PlanPart &part : plan.parts) {
        if (part.jobs.isEmpty() && part.kind != PlanPart::Kind::OwedRestart)
            continue;
        QStringList words;
        for (const std::shared_ptr<Job> &job : part.jobs)
            words << job->description();
        if (part.restartsAfter)
            words << "restart";
        const char *const kinds[] = {"owed restart", "preparation", "first", "rest"};
        parts << QStringLiteral("%1: %2").arg(kinds[int(part.kind)], words.join(", "));
    }
    return parts.join(" | ");
}

// Builds one configuration section. The limit is a JSON value, so a row can also pass text that is
// no version, such as "soon".
QJsonObject section(bool needUpdate, const QJsonValue &beforeVersion)
{
    return QJsonObject{{"NeedUpdate", needUpdate}, {"BeforeVersion", beforeVersion}};
}
} // namespace

// What a start will do and why, and what it records, as plain data: no file, no command, no window.
class tst_Plan : public QObject
{
    Q_OBJECT

private slots:
    void planStart_data();
    void planStart();
    void sectionReasons_data();
    void sectionReasons();
    void resultAfterUpdate_data();
    void resultAfterUpdate();
    void legacyPreparedRecordedAgainstItsUpdate();
    void linkChainsEndInCopiedLibraries();
    void linkWithoutItsTargetFails_data();
    void linkWithoutItsTargetFails();
    void linkedLibrariesAreWhatTheChainsEndIn();
    void sudoArguments_data();
    void sudoArguments();
    void driverSteps_data();
    void driverSteps();
    void installSteps_data();
    void installSteps();
    void temporariesAreNoFilesOfTheirFolders_data();
    void temporariesAreNoFilesOfTheirFolders();
    void desktopEntryMustBeARegularFile_data();
    void desktopEntryMustBeARegularFile();
    void payloadFolderLinks_data();
    void payloadFolderLinks();
    void namesNotUtf8AreRefused_data();
    void namesNotUtf8AreRefused();
    void timeLimits_data();
    void timeLimits();
    void packageLockWaitWithinTheLimit_data();
    void packageLockWaitWithinTheLimit();
};

void tst_Plan::planStart_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<bool>("resultRead");
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("configFile");
    QTest::addColumn<QStringList>("due");
    QTest::addColumn<int>("explanations");
    QTest::addColumn<QString>("parts");

    const QJsonObject config{{"Kernel", section(true, "1.1.6")},
                             {"AutoRun", section(false, "1.1.6")},
                             {"Apt_Get", section(true, "1.1.1")},
                             {"Lib", section(true, "1.1.6")}};
    QTest::newRow("update from 1.1.1")
        << QJsonObject{{"OTADownloaded", true}, {"FromVersion", "1.1.1"}} << true << config << false
        << "OTA_UpdateConfig.json" << QStringList{"Kernel", "Lib"} << 0
        << "first: Kernel, restart | rest: Lib, restart";
    QTest::newRow("handled update runs no section")
        << QJsonObject{{"OTADownloaded", false}, {"FromVersion", "1.1.1"}} << true << config << false
        << "OTA_UpdateConfig.json" << QStringList{} << 0 << "";
    QTest::newRow("from 1.1.0: preparation first")
        << QJsonObject{{"FromVersion", "1.1.0"}} << true << config << true << "OTA_UpdateConfig_From107.json"
        << QStringList{"Kernel", "Apt_Get", "Lib"} << 0
        << "preparation: Legacy preparation, restart | first: Kernel, restart | rest: Apt_Get, Lib, restart";
    QTest::newRow("a preparation of an update already handled: the update's parts all the same")
        << QJsonObject{{"OTADownloaded", false}, {"FromVersion", "1.1.0"}} << true << config << true
        << "OTA_UpdateConfig_From107.json" << QStringList{} << 0
        << "preparation: Legacy preparation, restart | first: Kernel, restart | rest: Apt_Get, Lib, restart";
    QTest::newRow("prepared for this update")
        << QJsonObject{{"FromVersion", "1.0.7"}, {"LegacyPrepared", "1.0.7"}} << true << config << false
        << "OTA_UpdateConfig.json" << QStringList{"Kernel", "Apt_Get", "Lib"} << 0
        << "first: Kernel, restart | rest: Apt_Get, Lib, restart";
    QTest::newRow("prepared for an earlier update")
        << QJsonObject{{"FromVersion", "1.0.7"}, {"LegacyPrepared", "1.0.5"}} << true << config << true
        << "OTA_UpdateConfig_From107.json" << QStringList{"Kernel", "Apt_Get", "Lib"} << 0
        << "preparation: Legacy preparation, restart | first: Kernel, restart | rest: Apt_Get, Lib, restart";
    QTest::newRow("no result file: from 1.0.7")
        << QJsonObject{} << false << config << true << "OTA_UpdateConfig_From107.json"
        << QStringList{"Kernel", "Apt_Get", "Lib"} << 0
        << "preparation: Legacy preparation, restart | first: Kernel, restart | rest: Apt_Get, Lib, restart";
    QTest::newRow("from-version no version: nothing at all")
        << QJsonObject{{"FromVersion", 116}} << true << config << false << "OTA_UpdateConfig.json"
        << QStringList{} << 1 << "";
    QTest::newRow("limit no version: its section is not due")
        << QJsonObject{{"FromVersion", "1.1.1"}} << true
        << QJsonObject{{"Kernel", section(true, "soon")}, {"Lib", section(true, "1.2")}} << false
        << "OTA_UpdateConfig.json" << QStringList{"Lib"} << 1 << "rest: Lib, restart";
    QTest::newRow("a restart owed comes first")
        << QJsonObject{{"FromVersion", "1.1.1"}, {"RebootOwed", true}} << true << config << false
        << "OTA_UpdateConfig.json" << QStringList{"Kernel", "Lib"} << 0
        << "owed restart: restart | first: Kernel, restart | rest: Lib, restart";
}

void tst_Plan::planStart()
{
    QFETCH(QJsonObject, result);
    QFETCH(bool, resultRead);
    QFETCH(QJsonObject, config);
    QFETCH(bool, legacy);
    QFETCH(QString, configFile);
    QFETCH(QStringList, due);
    QFETCH(int, explanations);
    QFETCH(QString, parts);

    const StartPlan plan =
        ::planStart(result, resultRead, UpdateConfig::fromJson(config), UpdatePaths(), true);

    QCOMPARE(plan.legacyPreparation, legacy);
    QCOMPARE(plan.configFile, configFile);
    QCOMPARE(plan.dueSectionNames(), due);
    QCOMPARE(plan.explanations.size(), explanations);
    QCOMPARE(partsText(plan), parts);
    // Without the switch nothing restarts but the preparation.
    for (const PlanPart &part :
         ::planStart(result, resultRead, UpdateConfig::fromJson(config), UpdatePaths(), false).parts)
        QCOMPARE(part.restartsAfter, part.kind == PlanPart::Kind::Preparation);
    // Before the update's configuration is read, the plan holds the start's way alone.
    const StartPlan way = ::planStart(result, resultRead, std::nullopt, UpdatePaths(), true);
    QVERIFY(!way.plansTheUpdate());
    QCOMPARE(way.legacyPreparation, legacy);
}

// The reason travels as an int, which QTest can store and print without knowing the enum.
void tst_Plan::sectionReasons_data()
{
    QTest::addColumn<QJsonObject>("section");
    QTest::addColumn<QString>("fromVersion");
    QTest::addColumn<int>("reason");

    QTest::newRow("below the limit") << section(true, "1.1.6") << "1.1.5" << int(StartPlan::Reason::Due);
    QTest::newRow("at the limit") << section(true, "1.1.6") << "1.1.6"
                                  << int(StartPlan::Reason::NotBeforeLimit);
    QTest::newRow("not marked") << section(false, "1.1.6") << "1.1.5" << int(StartPlan::Reason::NotMarked);
    QTest::newRow("limit no version")
        << section(true, "x") << "1.1.5" << int(StartPlan::Reason::LimitNoVersion);
    QTest::newRow("from no version") << section(true, "1.1.6") << "x"
                                     << int(StartPlan::Reason::FromNoVersion);
    // Without BeforeVersion a default limit applies, and it must lie above 1.1.0 for the section
    // to be due.
    QTest::newRow("default limit 1.1.1")
        << QJsonObject{{"NeedUpdate", true}} << "1.1.0" << int(StartPlan::Reason::Due);
}

void tst_Plan::sectionReasons()
{
    QFETCH(QJsonObject, section);
    QFETCH(QString, fromVersion);
    QFETCH(int, reason);

    // Only Driver is configured, yet all five sections come back, in fixed places with Driver at
    // index 3.
    const QList<StartPlan::Section> sections =
        planSections(UpdateConfig::fromJson({{"Driver", section}}), Version::parse(fromVersion));

    QCOMPARE(sections.size(), 5);
    QCOMPARE(sections.at(3).id, SectionId::Driver);
    QCOMPARE(int(sections.at(3).reason), reason);
    QVERIFY(!reasonText(sections.at(3).reason).isEmpty());
    // A section missing from the configuration counts as not marked. This holds in the "from no
    // version" row as well, so the mark is looked at before the from-version.
    QCOMPARE(sections.at(0).reason, StartPlan::Reason::NotMarked);
}

void tst_Plan::resultAfterUpdate_data()
{
    QTest::addColumn<QJsonObject>("before");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("configSaved");
    QTest::addColumn<QJsonObject>("after");

    // "Other" is a key the updater has no use for; it is in each expected object because an update
    // must carry unknown keys over unchanged.
    const QJsonObject before{{"OTADownloaded", true}, {"FromVersion", "1.1.1"}, {"Other", 1}};
    QTest::newRow("all done") << before << QStringList{} << 0 << true
                              << QJsonObject{
                                     {"OTADownloaded", false}, {"FromVersion", "1.1.1"}, {"Other", 1}};
    // The count includes the run that has just failed. At 1 the update stays pending, since
    // OTADownloaded is still true, and the count is stored with its from-version so that it cannot
    // be charged to another update.
    QTest::newRow("failed, retried") << before << QStringList{"Lib"} << 1 << true
                                     << QJsonObject{{"OTADownloaded", true},
                                                    {"FromVersion", "1.1.1"},
                                                    {"Other", 1},
                                                    {"UpdateAttempts",
                                                     QJsonObject{{"FromVersion", "1.1.1"}, {"Count", 1}}}};
    // The third failure closes the update: OTADownloaded turns false, so the next start does not
    // try again, and the sections that failed are listed by name.
    QTest::newRow("failed the last time")
        << before << QStringList{"Kernel", "Lib"} << 3 << true
        << QJsonObject{{"OTADownloaded", false},
                       {"FromVersion", "1.1.1"},
                       {"Other", 1},
                       {"UpdateAttempts", QJsonObject{{"FromVersion", "1.1.1"}, {"Count", 3}}},
                       {"FailedSections", QJsonArray{"Kernel", "Lib"}}};
    // Nothing failed and no attempt is counted, but the update is closed all the same. The
    // expected object equals that of "all done".
    QTest::newRow("configuration not saved: no retry")
        << before << QStringList{} << 0 << false
        << QJsonObject{{"OTADownloaded", false}, {"FromVersion", "1.1.1"}, {"Other", 1}};
}

void tst_Plan::resultAfterUpdate()
{
    QFETCH(QJsonObject, before);
    QFETCH(QStringList, failed);
    QFETCH(int, attempts);
    QFETCH(bool, configSaved);
    QFETCH(QJsonObject, after);

    QCOMPARE(ResultFile::afterUpdate(before, failed, attempts, configSaved), after);
}

void tst_Plan::legacyPreparedRecordedAgainstItsUpdate()
{
    const QJsonObject result{{"FromVersion", "1.0.7"},
                             {"LegacyAttempts", QJsonObject{{"FromVersion", "1.0.5"}, {"Count", 2}}}};
    QCOMPARE(ResultFile::failedAttemptsSoFar(result, ResultFile::kLegacyAttemptsKey), 0);
    const QJsonObject counted = ResultFile::withAttempts(result, ResultFile::kLegacyAttemptsKey, 1);
    QCOMPARE(ResultFile::failedAttemptsSoFar(counted, ResultFile::kLegacyAttemptsKey), 1);

    const QJsonObject prepared = ResultFile::legacyPrepared(counted, false);
    QVERIFY(ResultFile::stateOf(prepared, true).legacyPrepared);
    QVERIFY(!::planStart(prepared, true, std::nullopt, UpdatePaths(), true).legacyPreparation);
    QJsonObject nextUpdate = prepared;
    nextUpdate.insert("FromVersion", "1.0.9");
    QVERIFY(::planStart(nextUpdate, true, std::nullopt, UpdatePaths(), true).legacyPreparation);

    const QJsonObject givenUp = ResultFile::legacyPrepared(counted, true);
    QCOMPARE(givenUp.value("LegacyFailed"), QJsonValue(true));
    QCOMPARE(ResultFile::failedAttemptsSoFar(givenUp, ResultFile::kLegacyAttemptsKey),
             ResultFile::kMaxFailedAttempts);
}

// Each link's target is a copied library (.so.0) or a link made before it.
void tst_Plan::linkChainsEndInCopiedLibraries()
{
    QStringList made;
    for (const LibLink &link : Steps::libLinks()) {
        QVERIFY2(link.target.endsWith(".so.0") || made.contains(link.target), qPrintable(link.target));
        made << link.name;
    }
    const QList<Step> steps = Steps::createLibLinks(Steps::linkedLibraries());
    QCOMPARE(steps.size(), Steps::libLinks().size());
    for (const Step &step : steps)
        QVERIFY(!step.refusal);
    QCOMPARE(steps.first().progressLine, QStringLiteral("Create Link.."));
    QCOMPARE(steps.first().commands.first().programAndArguments(),
             (QStringList{"sudo", "ln", "-sf", "/usr/lib/aarch64-linux-gnu/librockchip_vpu.so.0",
                          "/usr/lib/aarch64-linux-gnu/librockchip_vpu.so.1"}));
}

void tst_Plan::linkWithoutItsTargetFails_data()
{
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QStringList>("refusedTargets");
    const QStringList all = Steps::linkedLibraries();
    QStringList withoutMpp = all;
    withoutMpp.removeAll("librockchip_mpp.so.0");
    QTest::newRow("every library there") << all << QStringList{};
    // One missing file refuses two steps: the link to .so.0 is not made, so .so.1 does not exist
    // either when the next link wants it.
    QTest::newRow("one library missing: its chain fails")
        << withoutMpp << QStringList{"librockchip_mpp.so.0", "librockchip_mpp.so.1"};
    // Here .so.1 is already on the board, so only the step that would remake it is refused and the
    // rest of the chain goes ahead.
    QTest::newRow("the chain's middle link there already")
        << withoutMpp + QStringList{"librockchip_mpp.so.1"} << QStringList{"librockchip_mpp.so.0"};
    QTest::newRow("nothing there") << QStringList{}
                                   << QStringList{"librockchip_vpu.so.0",      "librockchip_vpu.so.1",
                                                  "librockchip_mpp.so.0",      "librockchip_mpp.so.1",
                                                  "libqelv_rockchip_mpp.so.0", "libqelv_rockchip_mpp.so.1",
                                                  "libqelv_rockchip_vpu.so.0", "libqelv_rockchip_vpu.so.1"};
}

// A link to a library that is not there would dangle: its step fails and names the target.
void tst_Plan::linkWithoutItsTargetFails()
{
    QFETCH(QStringList, available);
    QFETCH(QStringList, refusedTargets);
    QStringList refused;
    for (const Step &step : Steps::createLibLinks(available)) {
        if (!step.refusal)
            continue;
        const QString prefix =
            "Failed: the link's target was neither copied nor present: " + Steps::kSystemLibraryDir + "/";
        QVERIFY2(step.refusal->line.startsWith(prefix), qPrintable(step.refusal->line));
        refused << step.refusal->line.mid(prefix.size());
    }
    QCOMPARE(refused, refusedTargets);
}

void tst_Plan::linkedLibrariesAreWhatTheChainsEndIn()
{
    QStringList names;
    QStringList targets;
    for (const LibLink &link : Steps::libLinks()) {
        names << link.name;
        targets << link.target;
    }
    const QStringList libraries = Steps::linkedLibraries();
    QCOMPARE(libraries, (QStringList{"librockchip_vpu.so.0", "librockchip_mpp.so.0",
                                     "libqelv_rockchip_mpp.so.0", "libqelv_rockchip_vpu.so.0"}));
    // The != works as an exclusive or: a target is either made by another link or expected as a
    // copied library, never both and never neither. librockchip_vpu.so.0 is only a library,
    // librockchip_vpu.so.1 only a link.
    for (const QString &target : std::as_const(targets))
        QVERIFY2(names.contains(target) != libraries.contains(target), qPrintable(target));
}

void tst_Plan::sudoArguments_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a sudo command")
        << Steps::installConfigVariant("/app", "/app/OTA_UpdateConfig.json").commands.last()
        << QStringList{"mv", "-fT", "/app/.OTA_UpdateConfig.json.update_check-new",
                       "/app/OTA_UpdateConfig.json"};
    QTest::newRow("a fixed line through the shell") << Steps::reboot() << QStringList{"reboot", "-nf"};
    QTest::newRow("started in the background")
        << Steps::launchCameraApplication("/app") << QStringList{"/app/Tarvex", "-r", "1"};
    QTest::newRow("a line that calls no sudo")
        << Command{Command::Kind::ShellLine, {"sync"}, {}, false} << QStringList{};
}

void tst_Plan::sudoArguments()
{
    QFETCH(Command, command);
    QFETCH(QStringList, arguments);

    QCOMPARE(command.sudoArguments(), arguments);
}

void tst_Plan::driverSteps_data()
{
    QTest::addColumn<bool>("removeLoaded");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("rmmod");

    // The module name ends at the first dot, so x.y.ko is removed as x, not x.y.
    QTest::newRow("module name before the first dot")
        << true << "x.y.ko" << QStringList{"sudo", "rmmod", "x"};
    // Without the -- rmmod would read -f as its force option instead of a module name.
    QTest::newRow("name like an option") << true << "-f.ko" << QStringList{"sudo", "rmmod", "--", "-f"};
    QTest::newRow("preparation removes nothing") << false << "x.ko" << QStringList{};
}

void tst_Plan::driverSteps()
{
    QFETCH(bool, removeLoaded);
    QFETCH(QString, file);
    QFETCH(QStringList, rmmod);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QFile module(dir.filePath(file));
    QVERIFY(module.open(QIODevice::WriteOnly));
    module.close();

    const QList<Step> steps = Steps::copyDrivers(dir.path(), removeLoaded);

    QCOMPARE(steps.size(), 1);
    QCOMPARE(steps.first().progressLine, QStringLiteral("Copy Drivers.."));
    QList<Command> commands = steps.first().commands;
    QCOMPARE(commands.size(), rmmod.isEmpty() ? 3 : 4);
    if (!rmmod.isEmpty()) {
        const Command unload = commands.takeFirst();
        QCOMPARE(unload.programAndArguments(), rmmod);
        QVERIFY(!unload.decides);
        QVERIFY(!unload.needsEarlier);
    }
    // A module that could not be unloaded is still replaced.
    QVERIFY(!commands.first().needsEarlier);
    QCOMPARE(commands.first().programAndArguments().mid(0, 4),
             (QStringList{"sudo", "cp", "-rfT", "--remove-destination"}));
    QCOMPARE(commands.last().programAndArguments().last(), "/opt/" + file);
}

// Each file is written beside its destination under a name of the tool's own, flushed, and renamed over
// it; neither the flush nor the rename runs after the copy failed. A link within the payload is copied as
// a link and renamed, not flushed.
void tst_Plan::installSteps_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("destination");
    QTest::newRow("a library") << "libmpp.so.0" << false << "/usr/lib/aarch64-linux-gnu/libmpp.so.0";
    QTest::newRow("a library that is a link")
        << "libmpp.so" << true << "/usr/lib/aarch64-linux-gnu/libmpp.so";
}

void tst_Plan::installSteps()
{
    QFETCH(QString, file);
    QFETCH(bool, link);
    QFETCH(QString, destination);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QFile library(dir.filePath("libmpp.so.0"));
    QVERIFY(library.open(QIODevice::WriteOnly));
    library.close();
    QVERIFY(QFile::link("libmpp.so.0", dir.filePath("libmpp.so")));

    Step step;
    for (const Step &each : Steps::copyLibs(dir.path())) {
        if (each.payloadFile == file)
            step = each;
    }

    const QString source = dir.filePath(file);
    const QString temporary = QFileInfo(destination).path() + "/." + file + ".update_check-new";
    QList<QStringList> expected{{"sudo", "cp", "-rfT", "--remove-destination", source, temporary}};
    if (!link)
        expected << QStringList{"sudo", "sync", "--", temporary};
    expected << QStringList{"sudo", "mv", "-fT", temporary, destination};
    QList<QStringList> commands;
    for (const Command &command : std::as_const(step.commands)) {
        commands << command.programAndArguments();
        QVERIFY(command.decides);
        QCOMPARE(command.needsEarlier, command.arguments.first() != "cp");
        QCOMPARE(command.words.doingUntranslated(), "copying the library " + file);
    }
    QCOMPARE(commands, expected);
    QCOMPARE(Steps::temporaryFor(destination), temporary);
    QVERIFY(step.install.has_value());
    QCOMPARE(step.install->source, source);
    QCOMPARE(step.install->destination, destination);
    QVERIFY(!step.refusal);
}

// No reader of the folders picks up a file that is still being written: ldconfig takes lib*.so*, the
// desktop takes *.desktop, sysctl *.conf, modprobe *.ko; and none of them takes a hidden file.
void tst_Plan::temporariesAreNoFilesOfTheirFolders_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("readersPattern");
    QTest::newRow("library") << "/usr/lib/aarch64-linux-gnu/librockchip_mpp.so.0"
                             << "lib*.so*";
    QTest::newRow("autostart entry") << "/etc/xdg/autostart/update_check.desktop"
                                     << "*.desktop";
    QTest::newRow("application entry") << "/usr/share/applications/update_check.desktop"
                                       << "*.desktop";
    QTest::newRow("sysctl.conf") << "/etc/sysctl.conf"
                                 << "*.conf";
    QTest::newRow("module") << "/opt/uvc_sample.ko"
                            << "*.ko";
}

void tst_Plan::temporariesAreNoFilesOfTheirFolders()
{
    QFETCH(QString, destination);
    QFETCH(QString, readersPattern);
    const QFileInfo temporary(Steps::temporaryFor(destination));

    QCOMPARE(temporary.path(), QFileInfo(destination).path());
    QVERIFY(temporary.fileName().startsWith(QLatin1Char('.')));
    QVERIFY(!QRegularExpression::fromWildcard(readersPattern).match(temporary.fileName()).hasMatch());
}

// The tool's own entry must be a file it can read: a link would be copied as a link into the autostart
// folder, and nothing of the swap may run without it.
void tst_Plan::desktopEntryMustBeARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a file") << "file" << QString();
    QTest::newRow("missing") << "missing"
                             << "Failed: the file is missing: %1";
    QTest::newRow("a link to a file") << "link"
                                      << "Refused: not a regular file: %1";
    QTest::newRow("a folder") << "folder"
                              << "Refused: not a regular file: %1";
}

void tst_Plan::desktopEntryMustBeARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString entry = Steps::desktopEntry(dir.path());
    if (kind == "file" || kind == "link") {
        QFile file(kind == "file" ? entry : dir.filePath("real.desktop"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (kind == "link")
        QVERIFY(QFile::link("real.desktop", entry));
    if (kind == "folder")
        QVERIFY(QDir().mkpath(entry));

    const DesktopEntrySwap swap = Steps::replaceDesktopEntries(dir.path());

    QCOMPARE(swap.installs.size(), 2);
    for (const Step &install : swap.installs)
        QCOMPARE(install.refusal ? install.refusal->line : QString(),
                 refusal.isEmpty() ? QString() : refusal.arg(entry));
    QCOMPARE(swap.installs.at(0).commands.last().arguments.last(), "/etc/xdg/autostart/update_check.desktop");
    QCOMPARE(swap.installs.at(1).commands.last().arguments.last(),
             "/usr/share/applications/update_check.desktop");
    QCOMPARE(swap.removals.commands.size(), 2);
    for (const Command &removal : swap.removals.commands)
        QVERIFY(!removal.decides);
}

// A payload file whose name is not valid UTF-8 cannot be handed to a command under its name: it is refused,
// so that the section fails rather than reporting done without it. A hidden one is passed over like any.
void tst_Plan::namesNotUtf8AreRefused_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QStringList>("refusals"); // %1: the folder
    QTest::newRow("a library") << "Lib" << QByteArray("lib\xff.so")
                               << QStringList{"Failed: the file name is not valid UTF-8: %1/lib\uFFFD.so"};
    QTest::newRow("a hidden library") << "Lib" << QByteArray(".lib\xff.so") << QStringList{};
    QTest::newRow("a module") << "Driver" << QByteArray("m\xc3.ko")
                              << QStringList{"Failed: the file name is not valid UTF-8: %1/m\uFFFD.ko"};
    QTest::newRow("a file of Driver/ that is no module")
        << "Driver" << QByteArray("notes\xff.txt") << QStringList{};
}

void tst_Plan::namesNotUtf8AreRefused()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, name);
    QFETCH(QStringList, refusals);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString payloadDir = dir.filePath(folder);
    QVERIFY(QDir().mkpath(payloadDir));
    writeFile(payloadDir + (folder == "Lib" ? "/libgood.so" : "/good.ko"), "ELF");
    const QByteArray path = QFile::encodeName(payloadDir) + '/' + name;
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(descriptor >= 0);
    ::close(descriptor);

    const QList<Step> steps =
        folder == "Lib" ? Steps::copyLibs(payloadDir) : Steps::copyDrivers(payloadDir, false);
    // Qt's own removal of the folder cannot see the name either.
    ::unlink(path.constData());

    QStringList found;
    for (const Step &step : steps) {
        if (step.refusal)
            found << step.refusal->line;
    }
    for (QString &refusal : refusals)
        refusal = refusal.arg(payloadDir);
    QCOMPARE(found, refusals);
    QCOMPARE(steps.size(), 1 + refusals.size());
}

// A payload folder that is a link out of the application directory is refused; one within it is used.
void tst_Plan::payloadFolderLinks_data()
{
    QTest::addColumn<QString>("target"); // relative to the test's folder
    QTest::addColumn<bool>("refused");
    QTest::newRow("a folder") << QString() << false;
    QTest::newRow("a link within the application directory") << "app/Lib-1.2" << false;
    QTest::newRow("a link out of it") << "elsewhere" << true;
    QTest::newRow("a link to the application directory's parent") << "." << true;
}

void tst_Plan::payloadFolderLinks()
{
    QFETCH(QString, target);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString app = dir.filePath("app");
    const QString lib = app + "/Lib";
    QVERIFY(QDir().mkpath(app));
    if (target.isEmpty()) {
        QVERIFY(QDir().mkpath(lib));
    } else {
        QVERIFY(QDir().mkpath(dir.filePath(target)));
        QVERIFY(QFile::link(QFileInfo(dir.filePath(target)).absoluteFilePath(), lib));
    }

    const std::optional<Failure> refusal = Steps::payloadFolderRefusal(lib, app);

    if (refused)
        QCOMPARE(refusal ? refusal->line : QString(),
                 QStringLiteral("Refused: the link leads out of the payload: %1 -> %2")
                     .arg(lib, QFileInfo(dir.filePath(target)).absoluteFilePath()));
    else
        QVERIFY(!refusal);
}

void tst_Plan::timeLimits_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<int>("lib");     // 0: none
    QTest::addColumn<int>("driver");  // 0: none
    QTest::addColumn<int>("general"); // 0: none

    const QJsonObject libWithLimit{{"NeedUpdate", true}, {"TimeLimitSeconds", 30}};
    QTest::newRow("none") << QJsonObject{{"Lib", QJsonObject{{"NeedUpdate", true}}}} << 0 << 0 << 0;
    QTest::newRow("a section's own") << QJsonObject{{"Lib", libWithLimit}} << 30 << 0 << 0;
    // A section's own limit wins; the top level's fills in for sections without one and is also
    // the general limit.
    QTest::newRow("the top level's for the others")
        << QJsonObject{{"Lib", libWithLimit}, {"TimeLimitSeconds", 600}} << 30 << 600 << 600;
    // "30" is text, not a number, so Lib falls back to 600 as if it had no limit.
    QTest::newRow("an odd one of a section is not used")
        << QJsonObject{{"Lib", QJsonObject{{"TimeLimitSeconds", "30"}}}, {"TimeLimitSeconds", 600}} << 600
        << 600 << 600;
    // A day has 86400 seconds, so 86401 is just too long. Lib's 1.5 and Driver's 0 are dropped
    // too, and with the top level's limit unusable there is nothing to fall back on.
    QTest::newRow("fractions, zero and over a day are not used")
        << QJsonObject{{"Lib", QJsonObject{{"TimeLimitSeconds", 1.5}}},
                       {"Driver", QJsonObject{{"TimeLimitSeconds", 0}}},
                       {"TimeLimitSeconds", 86401}}
        << 0 << 0 << 0;
}

void tst_Plan::timeLimits()
{
    QFETCH(QJsonObject, config);
    QFETCH(int, lib);
    QFETCH(int, driver);
    QFETCH(int, general);

    const UpdateConfig read = UpdateConfig::fromJson(config);

    QCOMPARE(read.timeLimitSeconds(SectionId::Lib).value_or(0), lib);
    QCOMPARE(read.timeLimitSeconds(SectionId::Driver).value_or(0), driver);
    QCOMPARE(read.generalTimeLimitSeconds().value_or(0), general);
    // Limits that are not used, such as "30" or 86401, must still be written back exactly as they
    // were read, so saving the configuration does not alter them.
    QCOMPARE(read.toJson().value("TimeLimitSeconds"), config.value("TimeLimitSeconds"));
    QCOMPARE(read.toJson().value("Lib").toObject().value("TimeLimitSeconds"),
             config.value("Lib").toObject().value("TimeLimitSeconds"));
}

void tst_Plan::packageLockWaitWithinTheLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("lockWait");
    // The wait for the package lock must fit inside the command's own limit: 120 gives 60, and 1
    // would halve to 0 in whole seconds but is raised to 1. The 300 is written out, so a change of
    // the default limit may need a change here.
    QTest::newRow("default") << TimeLimits::kPackageSeconds << "DPkg::Lock::Timeout=300";
    QTest::newRow("half of a short limit") << 120 << "DPkg::Lock::Timeout=60";
    QTest::newRow("at least a second") << 1 << "DPkg::Lock::Timeout=1";
}

void tst_Plan::packageLockWaitWithinTheLimit()
{
    QFETCH(int, limit);
    QFETCH(QString, lockWait);

    for (const Step &step : Steps::installDistributionPackages(limit)) {
        QCOMPARE(step.commands.size(), 1);
        QCOMPARE(step.commands.first().timeLimitSeconds, limit);
        // Taking everything from the fifth argument on also proves that nothing follows the lock
        // option.
        QCOMPARE(step.commands.first().arguments.mid(4), (QStringList{"-o", lockWait}));
    }
}

// The guiless main creates no GUI application, so the tests run without a display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_Plan)
#include "tst_plan.moc"
