/*
 * Each test lays out a device folder with payload, configuration and result file, runs the tool on
 * it once or several times and compares what is left. SimulatedDevice holds that state: the rules
 * given to setSudoRules decide how the fake sudo answers, and commands() returns the calls it
 * recorded. Small helpers build the expected calls, so their order and number are compared
 * exactly. A rule that ends the tool at the reboot plays the restart; without it the reboot
 * returns and the tool runs on. The folder stays between starts, while clearCommands empties the
 * record of calls.
 */
#include "shardedtest.h"
#include "simulateddevice.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QTest>

#include <algorithm>

using namespace DeviceCommands;

// The built tool as a black box on the simulated device, from the state files and payload the updater
// leaves to the commands it runs, the state files it leaves and how it ends.
class tst_Scenarios : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and each of its data rows, so the skip is
    // decided row by row and a test with many rows can be split.
    void init() { SKIP_ROW_OF_OTHER_SHARD(); }
    void legacyPreparationRunsOnceThenUpdates();
    void legacyStartRecordsTheWholeUpdate_data();
    void legacyStartRecordsTheWholeUpdate();
    void notDownloadedStartsCameraApplication_data();
    void notDownloadedStartsCameraApplication();
    void kernelCheckpointRebootThenResume();
    void kernelWithoutAutoModeRunsOnInOneGo();
    void everySectionDueRunsInOrder();
    void missingDriverAndLibFoldersStayDue();
    void versionsDecideWhatIsDue_data();
    void versionsDecideWhatIsDue();
    void failingCommandsDoNotStopTheUpdate();
    void failedPackagesRetriedThenGivenUp();
    void kernelNotInstalledStaysDueWithoutReboot_data();
    void kernelNotInstalledStaysDueWithoutReboot();
    void kernelInstallFailing_data();
    void kernelInstallFailing();
    void retryOverExistingLinksSucceeds();
    void failedLegacyPreparationRetriedThenGivenUp();
    void resultFileWrittenInPlaceWhereItsFolderRefusesNewFiles();
    void questionsGetEndOfInputWhileTheToolsInputIsOpen();
    void temporariesLeftByAPowerCutAreRemoved();
    void hostileFileNamesStaySingleArguments();
    void unwritableConfigurationNeverRebootsInALoop();
    void unrecordableResultFileRunsNothingPrivileged_data();
    void unrecordableResultFileRunsNothingPrivileged();
    void damagedResultFileKeptAndNothingPrivileged_data();
    void damagedResultFileKeptAndNothingPrivileged();
    void resultFileFollowedByNulBytesIsRead();
    void damagedConfigurationKeptAndNothingPrivileged_data();
    void damagedConfigurationKeptAndNothingPrivileged();
    void damagedConfigurationCopiedBeforeThePreparationReplacesIt();
    void fullStateFolderRunsNothingPrivileged();
    void interruptedDpkgCompletedBeforePackageWork_data();
    void interruptedDpkgCompletedBeforePackageWork();
    void secondStartWaitsForTheFirst();
    void logOutDuringTheKernelInstallEndsCleanly_data();
    void logOutDuringTheKernelInstallEndsCleanly();
    void payloadEntriesThatCannotBeCopiedAreNamed_data();
    void payloadEntriesThatCannotBeCopiedAreNamed();
    void everyCommandJournaledFromStartToEnd_data();
    void everyCommandJournaledFromStartToEnd();
};

namespace {

// stillDue walks this list, so an expected list of due sections has to be in this order:
// {"Driver", "Lib"} can match, {"Lib", "Driver"} cannot.
const QStringList kSections{"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"};
// The case is mixed on purpose of order: the copies are expected as listed, with case ignored. A
// plain sort by character code would put libC.so before libb.so and fail the comparison.
const QStringList kSevenLibs{"libA.so", "libb.so", "libC.so", "libd.so", "libE.so", "libf.so", "libG.so"};
const QString kKernelPackage = QStringLiteral("linux-image-legacy-rockchip-rk3588_2.0_arm64.deb");

// Names all five sections, due or not. The default limit 1.1.6 lies above the 1.1.1 that most
// tests update from, so there NeedUpdate alone decides what runs.
QJsonObject configWithDue(const QStringList &due, const QString &beforeVersion = QStringLiteral("1.1.6"))
{
    QJsonObject config;
    for (const QString &name : kSections)
        config.insert(name,
                      QJsonObject{{"NeedUpdate", due.contains(name)}, {"BeforeVersion", beforeVersion}});
    return config;
}

// A section that is missing, or whose NeedUpdate is no boolean, counts as not due. Tests that must
// tell a damaged file from a finished one therefore compare its bytes as well.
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

// The result file with the record of an update of more than one start, as its first start writes it: each
// step "Section:commands@part".
QJsonObject withUpdateParts(QJsonObject result, const QStringList &steps)
{
    // "Lib:14@1" comes apart as section "Lib", then "14@1", of which the part before the @ gives
    // 14 commands and the part after it gives 1. FromVersion is taken from the result itself, so
    // the caller has to set it first.
    QJsonArray recorded;
    for (const QString &step : steps)
        recorded.append(QJsonObject{{"Section", step.section(':', 0, 0)},
                                    {"Commands", step.section(':', 1).section('@', 0, 0).toInt()},
                                    {"Part", step.section('@', 1).toInt()}});
    result.insert("UpdateParts",
                  QJsonObject{{"FromVersion", result.value("FromVersion")}, {"Steps", recorded}});
    return result;
}

// The recorded parts of the whole update, each step "Section@part", without their command counts.
QStringList recordedParts(const QJsonObject &result)
{
    // A result file without the record gives an empty list, so comparing with an empty QStringList
    // checks that no parts were written.
    QStringList parts;
    const QJsonObject record = result.value("UpdateParts").toObject();
    for (const QJsonValue &step : record.value("Steps").toArray())
        parts << QStringLiteral("%1@%2")
                     .arg(step.toObject().value("Section").toString())
                     .arg(step.toObject().value("Part").toInt());
    return parts;
}

void addAutoRun(SimulatedDevice &device)
{
    device.writeAppFile("AutoRun/update_check.desktop", "[Desktop Entry]\n");
    device.writeAppFile("AutoRun/sysctl.conf", "vm.swappiness=10\n");
    device.writeAppFile("AutoRun/rc.local", "#!/bin/sh\n");
}

// Writes the files and returns the commands expected to install them, in the order of the names
// given. The caller therefore has to list the names in the order in which the tool works through
// the folder, or the comparison fails.
QList<QStringList> addLibs(SimulatedDevice &device, const QStringList &names)
{
    QList<QStringList> copies;
    for (const QString &name : names) {
        device.writeAppFile("Lib/" + name, "library");
        copies += installLib(device.appDir() + "/Lib/" + name);
    }
    return copies;
}

// The uvc-gadget file is written even for an empty list of names. One test passes an empty list
// just to have that file as the target of a link.
void addDrivers(SimulatedDevice &device, const QStringList &names)
{
    for (const QString &name : names)
        device.writeAppFile("Driver/" + name, "module");
    device.writeAppFile("Driver/uvc-gadget", "program");
}

// Only the file name can be chosen; the package inside keeps its proper name and version. That
// lets a test use an odd file name and still have a package the tool accepts. The returned path is
// the one the install command is expected to carry.
QString addKernelPackage(SimulatedDevice &device, const QString &name = kKernelPackage)
{
    const QString path = device.appDir() + "/Kernel/" + name;
    writeDebianPackage(path, "linux-image-legacy-rockchip-rk3588", "2.0");
    return path;
}

// The camera application is started in the background, so its call lands in the log at some point after
// it was started; it is checked on its own and taken out of the ordered comparison.
int takeLaunches(QList<QStringList> &commands, const QString &appDir)
{
    // removeAll takes the calls out of the caller's list and returns how many there were, so one
    // line both counts the launches and readies the list for the ordered comparison.
    return int(commands.removeAll(launchApp(appDir)));
}

// Goes up to the length of the longer list, so a missing or an extra call at the end is reported
// too, with "(nothing)" on the shorter side. An empty string means that no difference was found.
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

// A macro and not a function, because QVERIFY2 returns from the function it stands in: inside a
// helper it would only leave the helper and the test would run on. The do-while makes it one
// statement, so it can follow an if without braces.
#define COMPARE_COMMANDS(actual, expected)                                                                   \
    do {                                                                                                     \
        const QString difference = describeDifference(actual, expected);                                     \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                              \
    } while (false)

// The full order of a preparation in which everything succeeds. The reboot is the last entry, so a
// test of a failed preparation can drop it with removeLast. The variant is installed after all
// other work, just before the last ten syncs.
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
        expected += installDriver(app + "/Driver/" + driver);
    expected += installUvcGadget(app + "/Driver");
    expected += systemSettings(app + "/AutoRun");
    expected += syncs(5);
    expected += installConfigVariant(app);
    expected += syncs(10);
    expected << reboot();
    return expected;
}

// A legacy preparation and every section due: a start that runs anything privileged shows it.
void addWorkThatWouldRunAndReboot(SimulatedDevice &device)
{
    addAutoRun(device);
    addLibs(device, {"libA.so"});
    // The variant has nothing due while the configuration has everything due. If a test finds all
    // sections still due afterwards, neither the preparation replaced the file nor did a section
    // run and record itself as done.
    device.writeAppFile("OTA_UpdateConfig_From107.json", QJsonDocument(configWithDue({})).toJson());
    device.writeConfig(configWithDue(kSections));
}

bool sequenceEnded(const SimulatedDevice &device)
{
    // Compared with a JSON false and not with toBool, because a missing key or an unreadable file
    // would give false there as well and look like a finished update.
    return device.readResultFile().value("OTADownloaded") == QJsonValue(false);
}

// The kernel swap, then the checkpoint of a sequence that needs a reboot, in auto mode.
QList<QStringList> kernelUpToCheckpointReboot(const QString &package)
{
    // Fifteen syncs in three groups of five between the install and the reboot, the same sequence
    // as the five and ten that other tests write out.
    QList<QStringList> expected{installKernel(package)};
    expected += syncs(5);
    expected += syncs(5);
    expected += syncs(5);
    expected << reboot();
    return expected;
}

// The library section, then the end of a sequence that needs a reboot, in auto mode.
QList<QStringList> libsUpToFinalReboot(const QList<QStringList> &libCopies)
{
    // The copies come first and the links after them, since a link is only wanted once its library
    // is in place. Five syncs close the section, ten more the whole sequence.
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
    // Waits for both signs: the result file says the update is handled, and as many calls are
    // recorded as expected. Either alone could stop the tool too early, with the final reboot
    // still to come. The rules must not end the tool at the reboot.
    return device.runUntil({"-r", "1"}, [&](const QString &) {
        return sequenceEnded(device) && device.commands().size() >= expected.size();
    });
}

} // namespace

namespace {

// Gives an empty array both for a file that is empty and for one that cannot be opened, so a
// comparison with an empty text does not show that the file exists.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The journal holds the events of several starts, so the last match is the one that belongs to the
// latest start. Without a match the object is empty, and each value read from it is undefined and
// equals no expected value.
QJsonObject lastEvent(const SimulatedDevice &device, const QString &name)
{
    QJsonObject found;
    for (const QJsonObject &event : device.journalEvents()) {
        if (event.value("event") == QJsonValue(name))
            found = event;
    }
    return found;
}

} // namespace

// Three starts on one device folder. There is no result file, which stands for a board from an old
// version: the first start prepares, the second runs the sections the installed variant names, the
// third finds nothing left and hands over to the camera application.
void tst_Scenarios::legacyPreparationRunsOnceThenUpdates()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addAutoRun(device);
    const QList<QStringList> libCopies = addLibs(device, kSevenLibs);
    addDrivers(device, {"a.ko", "b.ko"});
    device.writeAppFile("OTA_UpdateConfig_From107.json",
                        QJsonDocument(configWithDue({"Apt_Get", "Lib"})).toJson());
    // The install of the variant is really carried out by the fake, unlike the other commands,
    // which are only recorded. Without that the second start would not read the configuration that
    // the preparation is meant to leave.
    device.setSudoRules(performed(installConfigVariant(device.appDir())) + rebootEndsTool());

    const SimulatedDevice::Run first = device.run({"-r", "1"});

    QVERIFY2(first.finished, qPrintable(first.debugOutput));
    // The fake ends the tool at the reboot, so QProcess sees a process that did not exit by
    // itself. A NormalExit here would mean that the tool went on past the reboot.
    QCOMPARE(first.exitStatus, QProcess::CrashExit);
    COMPARE_COMMANDS(device.commands(), legacyPreparation(device, libCopies, {"a.ko", "b.ko"}));
    QJsonObject prepared = device.readResultFile();
    QCOMPARE(recordedParts(prepared), (QStringList{"Apt_Get@1", "Lib@1"}));
    prepared.remove("UpdateParts");
    // Once the parts are taken out nothing else may be left. LegacyPrepared is null because there
    // was no file and so no FromVersion to record; it is the key's presence that marks the
    // preparation as done.
    QCOMPARE(prepared, (QJsonObject{{"LegacyPrepared", QJsonValue::Null}}));
    QCOMPARE(stillDue(device.readConfig()), (QStringList{"Apt_Get", "Lib"}));

    // The next start goes on with the configuration the preparation installed, and does not prepare again.
    device.clearCommands();
    const SimulatedDevice::Run second = device.run({"-r", "1"});

    QVERIFY2(second.finished, qPrintable(second.debugOutput));
    // The packages need no reboot of their own, so both sections run in one start, after the five
    // syncs that open it and before the one reboot at the end.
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
    // OTADownloaded is false by now, so this start runs no section and no preparation: ten syncs
    // and the launch are all that is left.
    COMPARE_COMMANDS(commands, syncs(10));
}

void tst_Scenarios::legacyStartRecordsTheWholeUpdate_data()
{
    QTest::addColumn<QJsonValue>("resultFile"); // undefined: the board has none
    QTest::addColumn<QStringList>("partsAtTheFirstCommand");
    QTest::addColumn<QStringList>("partsAfterThePreparation");

    // The number after the @ counts the stretches between reboots. The preparation is 0; AutoRun
    // comes after its reboot and asks for one itself, so Lib falls into 2.
    const QStringList parts{"AutoRun@1", "Lib@2"};
    QTest::newRow("result file of a downloaded update")
        << QJsonValue(downloadedFrom("1.0.7")) << parts << parts;
    // None is made for the count alone; it goes with the preparation's own record.
    QTest::newRow("no result file") << QJsonValue(QJsonValue::Undefined) << QStringList() << parts;
    // The preparation still runs for 1.0.7, but with no update downloaded there is nothing whose
    // parts could be counted, before or after it.
    QTest::newRow("no update downloaded")
        << QJsonValue(QJsonObject{{"OTADownloaded", false}, {"FromVersion", "1.0.7"}}) << QStringList()
        << QStringList();
}

// The start that prepares a board from an old version is the update's first part: it writes the parts of the
// whole update before its first command, as a start that restarts after the kernel does, so that a power
// cut in the preparation and the starts after it count the same update.
void tst_Scenarios::legacyStartRecordsTheWholeUpdate()
{
    QFETCH(QJsonValue, resultFile);
    QFETCH(QStringList, partsAtTheFirstCommand);
    QFETCH(QStringList, partsAfterThePreparation);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addAutoRun(device);
    addLibs(device, {"libA.so"});
    device.writeAppFile("OTA_UpdateConfig_From107.json",
                        QJsonDocument(configWithDue({"AutoRun", "Lib"})).toJson());
    if (!resultFile.isUndefined())
        device.writeResultFile(resultFile.toObject());
    // Taken from the expected list and not written out, so the power cut stays at the first call
    // if the list of desktop entries changes.
    const QStringList firstCommand = desktopEntries(device.appDir() + "/AutoRun").first();

    // A power cut at the preparation's first command.
    device.setSudoRules({rule(firstCommand, {{"endCaller", true}})});
    // The tool is ended inside its very first command. Whatever the result file holds now was
    // therefore written before any privileged work began.
    const SimulatedDevice::Run cut = device.run({"-r", "1"});
    QVERIFY2(cut.finished, qPrintable(cut.debugOutput));
    QCOMPARE(device.commands().size(), 1);
    // Without a result file none may be made at this point: a later start would read it as the
    // updater's and no longer see a board that lacks one.
    QCOMPARE(device.resultFileExists(), !resultFile.isUndefined());
    QCOMPARE(recordedParts(device.readResultFile()), partsAtTheFirstCommand);
    if (!resultFile.isUndefined()) {
        QJsonObject keptAsItWas = device.readResultFile();
        keptAsItWas.remove("UpdateParts");
        QCOMPARE(keptAsItWas, resultFile.toObject());
    }

    // The second start meets the state the cut left behind and has to prepare from the beginning,
    // this time up to its reboot, with the same parts as recorded before.
    device.clearCommands();
    device.setSudoRules(performed(installConfigVariant(device.appDir())) + rebootEndsTool());
    const SimulatedDevice::Run prepared = device.run({"-r", "1"});
    QVERIFY2(prepared.finished, qPrintable(prepared.debugOutput));
    QCOMPARE(device.commands().last(), reboot());
    const QJsonObject result = device.readResultFile();
    QCOMPARE(recordedParts(result), partsAfterThePreparation);
    QVERIFY(result.contains("LegacyPrepared"));
    if (!partsAfterThePreparation.isEmpty())
        QCOMPARE(result.value("UpdateParts").toObject().value("FromVersion"),
                 resultFile.toObject().value("FromVersion"));
    // Both keys belong to the updater and must come through unchanged. In the row without a result
    // file both sides are undefined, so the check also shows that neither key was added.
    for (const char *key : {"OTADownloaded", "FromVersion"})
        QCOMPARE(result.value(key), resultFile.toObject().value(key));
}

void tst_Scenarios::notDownloadedStartsCameraApplication_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ends");
    QTest::newRow("auto mode") << QStringList{"-r", "1"} << true;
    QTest::newRow("by hand") << QStringList{} << false;
}

// Everything is due and a kernel package lies ready, yet nothing of it may run: OTADownloaded
// decides before the sections are looked at. The due list at the end must be untouched.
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
    // The nested Package entry means nothing to the test's sections. It is there to show that the
    // tool keeps entries it does not use when it handles the file.
    const QJsonObject updater{{"OTADownloaded", false},
                              {"FromVersion", "1.1.6"},
                              {"Package", QJsonObject{{"Size", 1024}, {"Name", "app"}}}};
    device.writeResultFile(updater);

    // In auto mode the predicate stays false, so the run must end by itself. By hand the tool
    // stays up, and the run is stopped once 11 calls are in: ten syncs and the launch.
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
    // The sections' own debug lines carry this text, as other tests check, so its absence shows
    // that the sequence did not start.
    QVERIFY(!run.debugOutput.contains("operator()"));
    QCOMPARE(stillDue(device.readConfig()), kSections);
}

// Two starts with a reboot between them. The kernel needs its reboot before the rest may run, so
// the first start records Kernel as done and the second goes on with Lib alone.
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
    QList<QStringList> expected{installKernel(package)};
    expected += syncs(5);
    expected += syncs(10);
    expected << reboot();
    COMPARE_COMMANDS(device.commands(), expected);
    QCOMPARE(stillDue(device.readConfig()), QStringList{"Lib"});
    // The count of Lib is 14: three commands for each of the two libraries and eight that do not
    // depend on their number. With one library it is 11. The syncs are not counted, which is why
    // Kernel has 1 for its install.
    QCOMPARE(device.readResultFile(), withUpdateParts(downloadedFrom("1.1.1"), {"Kernel:1@0", "Lib:14@1"}));

    device.clearCommands();
    const SimulatedDevice::Run second = device.run({"-r", "1"});

    QVERIFY2(second.finished, qPrintable(second.debugOutput));
    expected = syncs(5);
    expected += libsUpToFinalReboot(libCopies);
    COMPARE_COMMANDS(device.commands(), expected);
    QCOMPARE(stillDue(device.readConfig()), QStringList{});
    QCOMPARE(device.readResultFile().value("OTADownloaded"), QJsonValue(false));
}

// Without "-r 1" the tool does not restart at the checkpoint: the ten syncs are there but no
// reboot follows, and the library section runs in the same start. At the end there is no reboot
// either.
void tst_Scenarios::kernelWithoutAutoModeRunsOnInOneGo()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = addKernelPackage(device);
    const QList<QStringList> libCopies = addLibs(device, {"libA.so"});
    device.writeConfig(configWithDue({"Kernel", "Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setSudoRules({rebootEndsTool()});

    QList<QStringList> expected{installKernel(package)};
    expected += syncs(5);
    expected += syncs(10);
    expected += libCopies;
    expected += libLinks();
    expected += syncs(5);
    expected += syncs(10);

    // The tool stays on its dialog after the last command, so the run has to be stopped from
    // outside, and being unfinished is the pass.
    const SimulatedDevice::Run run = device.runUntil({}, [&](const QString &) {
        return sequenceEnded(device) && device.commands().size() >= expected.size();
    });

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    COMPARE_COMMANDS(device.commands(), expected);
    QCOMPARE(stillDue(device.readConfig()), QStringList{});
}

// No rule ends the tool at a reboot, so the reboot after the start-up files returns and the later
// sections follow in the same run. That puts the whole order of the five sections into one list.
void tst_Scenarios::everySectionDueRunsInOrder()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString app = device.appDir();
    addAutoRun(device);
    const QString package = addKernelPackage(device);
    const QList<QStringList> libCopies = addLibs(device, kSevenLibs);
    // The names are given out of order and one is no module. The expected calls have a.ko before
    // x.y.ko and nothing for notes.txt.
    addDrivers(device, {"x.y.ko", "a.ko", "notes.txt"});
    QJsonObject config = configWithDue(kSections);
    // An entry the tool does not know. It has to survive each rewriting of the configuration when
    // a section is recorded as done.
    config.insert("Vendor", QJsonObject{{"Build", 7}});
    device.writeConfig(config);
    device.writeResultFile(downloadedFrom("1.1.1"));

    QList<QStringList> expected{installKernel(package)};
    expected += syncs(5);
    expected += desktopEntries(app + "/AutoRun");
    expected += syncs(5);
    expected += systemSettings(app + "/AutoRun");
    expected += syncs(5);
    expected += syncs(5);
    expected += syncs(5);
    expected << reboot();
    expected << aptInstall("librga2") << aptInstall("avahi-daemon") << aptInstall("avahi-utils");
    expected << rmmod("a") << installDriver(app + "/Driver/a.ko");
    // The module name ends at the first dot: x.y.ko is removed as "x", while the file is installed
    // under its full name.
    expected << rmmod("x") << installDriver(app + "/Driver/x.y.ko");
    expected << installUvcGadget(app + "/Driver");
    expected += syncs(5);
    expected += libsUpToFinalReboot(libCopies);

    const SimulatedDevice::Run run = runUntilSequenceEnded(device, expected);

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    COMPARE_COMMANDS(device.commands(), expected);
    QJsonObject done = configWithDue({});
    done.insert("Vendor", QJsonObject{{"Build", 7}});
    QCOMPARE(device.readConfig(), done);
    // The record of the parts is gone at the end of the sequence. Comparing the whole object and
    // not single keys is what shows it.
    QCOMPARE(device.readResultFile(), (QJsonObject{{"OTADownloaded", false}, {"FromVersion", "1.1.1"}}));
    QVERIFY(run.debugOutput.contains("operator()  Start"));
    QVERIFY(run.debugOutput.contains("operator() isNeedReboot: true  End!"));
}

// The sections are due but the payload has no folder for them. They must not be recorded as done,
// and as no work was done there is no reason to reboot, so the camera application is started.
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

void tst_Scenarios::versionsDecideWhatIsDue_data()
{
    QTest::addColumn<QJsonValue>("fromVersion");
    QTest::addColumn<QJsonValue>("beforeVersion");
    QTest::addColumn<QString>("way"); // "legacy", "lib" (the Lib section runs) or "nothing"
    QTest::addColumn<QString>("explanation");

    // 1.1.0 takes the legacy way although its configuration and limit are the same as in the rows
    // that run Lib, so here it is the from-version alone that decides.
    QTest::newRow("1.1.0 is prepared") << QJsonValue("1.1.0") << QJsonValue("1.1.6") << "legacy" << QString();
    // The numbers are compared part by part: 10 is above 1 and so no old board, and 1.1 is below
    // 1.2, which makes Lib due. As text "1.1.10" would sort before "1.1.2".
    QTest::newRow("1.1.10 is below 1.2.0")
        << QJsonValue("1.1.10") << QJsonValue("1.2.0") << "lib" << QString();
    QTest::newRow("2.0 is no old board")
        << QJsonValue("2.0") << QJsonValue("1.1.6") << "nothing" << QString();
    // A missing part counts as 0, so the two are equal, and a version equal to the limit is not
    // before it.
    QTest::newRow("1.2 equals 1.2.0") << QJsonValue("1.2") << QJsonValue("1.2.0") << "nothing" << QString();
    QTest::newRow("leading v") << QJsonValue("v1.1.1") << QJsonValue("1.1.6") << "lib" << QString();
    QTest::newRow("release candidate")
        << QJsonValue("1.1.1-rc1") << QJsonValue("1.1.6") << "lib" << QString();
    // The explanation shows the value as JSON: 111 without quotes for a number, "111" with them in
    // the next row. That tells a reader of the log which kind of mistake the file has.
    QTest::newRow("from-version as a number")
        << QJsonValue(111) << QJsonValue("1.1.6") << "nothing"
        << "FromVersion 111 is no version: no preparation and no section is due for it.";
    QTest::newRow("from-version without dots")
        << QJsonValue("111") << QJsonValue("1.1.6") << "nothing"
        << "FromVersion \"111\" is no version: no preparation and no section is due for it.";
    QTest::newRow("empty from-version")
        << QJsonValue("") << QJsonValue("1.1.6") << "nothing"
        << "FromVersion \"\" is no version: no preparation and no section is due for it.";
    // Here the from-version is fine and only the limit is not, so the message names the one
    // section that is left out and not the whole update.
    QTest::newRow("limit that is no version")
        << QJsonValue("1.1.1") << QJsonValue("latest") << "nothing"
        << "BeforeVersion \"latest\" of Lib is no version: Lib is not due.";
    // Read as 1.1 once, which took the legacy preparation and its reboot.
    QTest::newRow("letter O for a zero in the from-version")
        << QJsonValue("1.1.O") << QJsonValue("1.1.6") << "nothing"
        << "FromVersion \"1.1.O\" is no version: no preparation and no section is due for it.";
    QTest::newRow("limit with a trailing blank")
        << QJsonValue("1.1.1") << QJsonValue("1.1.6 ") << "nothing"
        << "BeforeVersion \"1.1.6 \" of Lib is no version: Lib is not due.";
    QTest::newRow("limit with a comma") << QJsonValue("1.1.1") << QJsonValue("1.2,0") << "nothing"
                                        << "BeforeVersion \"1.2,0\" of Lib is no version: Lib is not due.";
    QTest::newRow("limit as a number") << QJsonValue("1.1.1") << QJsonValue(116) << "nothing"
                                       << "BeforeVersion 116 of Lib is no version: Lib is not due.";
}

// The same configuration serves as the installed one and as the variant, so each way meets the
// same section. Which commands came out tells the ways apart.
void tst_Scenarios::versionsDecideWhatIsDue()
{
    QFETCH(QJsonValue, fromVersion);
    QFETCH(QJsonValue, beforeVersion);
    QFETCH(QString, way);
    QFETCH(QString, explanation);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addAutoRun(device);
    const QList<QStringList> libCopies = addLibs(device, {"libA.so"});
    QJsonObject config = configWithDue({});
    config.insert("Lib", QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", beforeVersion}});
    device.writeConfig(config);
    device.writeAppFile("OTA_UpdateConfig_From107.json", QJsonDocument(config).toJson());
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", fromVersion}});
    device.setSudoRules({rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QList<QStringList> commands = device.commands();
    if (way == "legacy") {
        QVERIFY(commands.contains(copyConfigVariant(device.appDir())));
        QCOMPARE(commands.last(), reboot());
    } else if (way == "lib") {
        COMPARE_COMMANDS(commands, syncs(5) + libsUpToFinalReboot(libCopies));
    } else {
        QCOMPARE(takeLaunches(commands, device.appDir()), 1);
        COMPARE_COMMANDS(commands, syncs(5) + syncs(10));
        // An update with nothing due is still closed as handled. Otherwise each start would open
        // it again and come to the same end.
        QCOMPARE(device.readResultFile().value("OTADownloaded"), QJsonValue(false));
    }
    if (!explanation.isEmpty()) {
        QVERIFY2(logLines(device).contains(explanation), qPrintable(logLines(device).join('\n')));
        QVERIFY(run.debugOutput.contains(explanation));
    }
}

// One start in which commands fail in different ways: by exit code, by signal, with and without a
// message, and with a question that gets no answer. The update must run on to its end and then
// record exactly what is left to do.
void tst_Scenarios::failingCommandsDoNotStopTheUpdate()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString app = device.appDir();
    addAutoRun(device);
    const QList<QStringList> libCopies = addLibs(device, {"libA.so", "libB.so"});
    addDrivers(device, {"a.ko"});
    device.writeConfig(configWithDue({"Apt_Get", "Driver", "Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    // The rule for "ln" gives only the first word and applies to each link. The question asked by
    // avahi-utils ends at the end of input and is no failure, so that package is missing from the
    // failed items below.
    device.setSudoRules({
        rule(aptInstall("librga2"), {{"exit", 100}, {"stderr", "E: Unable to locate package librga2\n"}}),
        rule(aptInstall("avahi-daemon"), {{"exit", 1}}),
        rule(aptInstall("avahi-utils"), {{"askQuestion", true}}),
        rule(rmmod("a"), {{"exit", 1}, {"stderr", "rmmod: ERROR: Module a is not currently loaded\n"}}),
        rule(copyLib(app + "/Lib/libA.so"), {{"signal", 6}}),
        rule({"ln"}, {{"exit", 1}, {"stdout", "ln: failed to create symbolic link: File exists\n"}}),
        rebootEndsTool(),
    });

    // Every step runs although others failed, and the driver section, done in full (a module that was not
    // loaded is fine), makes the closing reboot.
    QList<QStringList> expected = syncs(5);
    expected << aptInstall("librga2") << aptInstall("avahi-daemon") << aptInstall("avahi-utils");
    expected << rmmod("a") << installDriver(app + "/Driver/a.ko") << installUvcGadget(app + "/Driver");
    expected += syncs(5);
    expected += libsUpToFinalReboot(libCopies);
    // libA.so's copy was killed: it is neither flushed nor renamed over the installed library.
    for (const QStringList &notRun : installLib(app + "/Lib/libA.so").mid(1))
        expected.removeOne(notRun);

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    COMPARE_COMMANDS(device.commands(), expected);
    // Driver is not in the list although rmmod failed: only the install of the module counts for
    // it. Lib stays due because one copy was killed and the links failed.
    QCOMPARE(stillDue(device.readConfig()), (QStringList{"Apt_Get", "Lib"}));
    QJsonObject retry = downloadedFrom("1.1.1");
    // The first failed start counts as 1 and is tied to the version it came from. OTADownloaded
    // stays true, which is what makes the next start try again.
    retry.insert("UpdateAttempts", QJsonObject{{"FromVersion", "1.1.1"}, {"Count", 1}});
    // Each failure with the last line its command printed, where it printed one.
    QStringList failedItems{
        "Failed: sudo apt-get -y install librga2 -o DPkg::Lock::Timeout=300 (exit 100): "
        "E: Unable to locate package librga2",
        "Failed: sudo apt-get -y install avahi-daemon -o DPkg::Lock::Timeout=300 (exit 1)",
        "Failed: sudo " + copyLib(app + "/Lib/libA.so").join(' ') + " (signal 6)"};
    // The links print their message to standard output and not to standard error, so a failure
    // must take its last line from either stream.
    for (const QStringList &link : libLinks())
        failedItems << "Failed: sudo " + link.join(' ') +
                           " (exit 1): ln: failed to create symbolic link: File exists";
    retry.insert("FailedItems", QJsonArray::fromStringList(failedItems));
    // The whole file is compared, so the failures have to be in the order in which the commands
    // ran and no further key may appear.
    QCOMPARE(device.readResultFile(), retry);
    QVERIFY(
        run.debugOutput.contains("slot_ProcessReadOutput  read: \"E: Unable to locate package librga2\\n\""));
    QVERIFY(run.debugOutput.contains("exitCode: 100  QProcess::ExitStatus: QProcess::NormalExit"));
    QVERIFY(run.debugOutput.contains("QProcess::ExitStatus: QProcess::CrashExit"));
    QVERIFY(run.debugOutput.contains("no answer: end of input"));

    const QStringList shown = logLines(device);
    for (const QString &failure : QStringList{
             "Failed: sudo apt-get -y install librga2 -o DPkg::Lock::Timeout=300 (exit 100)",
             QString("Failed: sudo apt-get -y install avahi-daemon -o DPkg::Lock::Timeout=300 (exit 1)"),
             "Failed: sudo " + copyLib(app + "/Lib/libA.so").join(' ') + " (signal 6)",
             QString("Failed: sudo ln -sf /usr/lib/aarch64-linux-gnu/librockchip_vpu.so.0 "
                     "/usr/lib/aarch64-linux-gnu/librockchip_vpu.so.1 (exit 1)"),
             QString("Not completed: Apt_Get, Lib. The tool will try again at the next start (failed "
                     "attempt 1 of 3).")})
        QVERIFY2(shown.contains(failure), qPrintable(failure + "\nnot in:\n" + shown.join('\n')));
    // A module that was not loaded is the normal case on many boards, so the failed rmmod must not
    // show up in the log the user sees.
    QVERIFY(!shown.join('\n').contains("rmmod"));
    // indexOf finds the first match, so this asks for two things at once: "Finished" is the last
    // line, and it has not been written before.
    QCOMPARE(shown.indexOf("Finished"), shown.size() - 1);
}

// Four starts on one device: the checkpoint after the kernel, the first failure of a package, and
// two more tries until the tool gives up. The failing rule stays in force throughout, so the count
// alone ends the retries.
void tst_Scenarios::failedPackagesRetriedThenGivenUp()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString app = device.appDir();
    addAutoRun(device);
    const QString package = addKernelPackage(device);
    const QList<QStringList> libCopies = addLibs(device, kSevenLibs);
    addDrivers(device, {"a.ko"});
    device.writeConfig(configWithDue(kSections));
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setSudoRules({rule(aptInstall("librga2"), {{"exit", 100}}), rebootEndsTool()});
    const QList<QStringList> packages{aptInstall("librga2"), aptInstall("avahi-daemon"),
                                      aptInstall("avahi-utils")};

    // Start 1: the kernel and the start-up files, then the checkpoint reboot.
    QVERIFY(device.run({"-r", "1"}).finished);
    // The package rule was not reached yet. The first start ends at the checkpoint, so Apt_Get and
    // what follows it are still due and no attempt has been counted.
    QCOMPARE(stillDue(device.readConfig()), (QStringList{"Apt_Get", "Driver", "Lib"}));
    QCOMPARE(device.commands().count(installKernel(package)), 1);

    // Start 2: one package fails; drivers and libraries are done and want the closing reboot.
    device.clearCommands();
    QVERIFY(device.run({"-r", "1"}).finished);
    // One failed package keeps Apt_Get due but does not hold back the sections behind it. Their
    // work asks for the reboot, and the attempt is counted in the same start.
    QList<QStringList> expected = syncs(5);
    expected += packages;
    expected << rmmod("a") << installDriver(app + "/Driver/a.ko") << installUvcGadget(app + "/Driver");
    expected += syncs(5);
    expected += libsUpToFinalReboot(libCopies);
    COMPARE_COMMANDS(device.commands(), expected);
    QCOMPARE(stillDue(device.readConfig()), QStringList{"Apt_Get"});
    QCOMPARE(device.readResultFile().value("OTADownloaded"), QJsonValue(true));

    // Starts 3 and 4: only the packages are tried again; with nothing done there is nothing to reboot for.
    for (int attempt = 2; attempt <= 3; ++attempt) {
        device.clearCommands();
        const SimulatedDevice::Run run = device.run({"-r", "1"});
        QVERIFY2(run.finished, qPrintable(run.debugOutput));
        QCOMPARE(run.exitCode, 0);
        QList<QStringList> commands = device.commands();
        QCOMPARE(takeLaunches(commands, app), 1);
        COMPARE_COMMANDS(commands, syncs(5) + packages + syncs(10));
        // Start 2 made the first attempt, so the loop begins at 2. At 3 the limit is reached, and
        // this start is also the one that closes the update.
        QCOMPARE(device.readResultFile().value("UpdateAttempts"),
                 QJsonValue(QJsonObject{{"FromVersion", "1.1.1"}, {"Count", attempt}}));
    }
    // Giving up sets OTADownloaded to false, so later starts leave the update alone, and names the
    // section that was not done. Apt_Get stays due in the configuration: it was not done, and the
    // file says so.
    QJsonObject givenUp = downloadedFrom("1.1.1");
    givenUp.insert("OTADownloaded", false);
    givenUp.insert("UpdateAttempts", QJsonObject{{"FromVersion", "1.1.1"}, {"Count", 3}});
    givenUp.insert("FailedSections", QJsonArray{"Apt_Get"});
    givenUp.insert(
        "FailedItems",
        QJsonArray{"Failed: sudo apt-get -y install librga2 -o DPkg::Lock::Timeout=300 (exit 100)"});
    QCOMPARE(device.readResultFile(), givenUp);
    QCOMPARE(stillDue(device.readConfig()), QStringList{"Apt_Get"});
    QVERIFY(logLines(device).contains(
        "Not completed: Apt_Get. The tool will not try again after 3 failed attempts."));

    // The journal holds every command with its outcome: those of the last start are the ones the board saw.
    QList<QJsonObject> lastStart;
    // Clearing at each "start" event leaves the commands of the last start only, which is what
    // device.commands() holds since the last clearCommands.
    for (const QJsonObject &event : device.journalEvents()) {
        if (event.value("event") == QJsonValue("start"))
            lastStart.clear();
        if (event.value("event") == QJsonValue("command"))
            lastStart << event;
    }
    QList<QStringList> journaled;
    for (const QJsonObject &event : lastStart)
        journaled << sudoArgumentsOf(event);
    QList<QStringList> commands = device.commands();
    QCOMPARE(takeLaunches(journaled, app), 1);
    QCOMPARE(takeLaunches(commands, app), 1);
    COMPARE_COMMANDS(journaled, commands);
    // The first five entries, 0 to 4, are the opening syncs, so librga2 is entry 5 and
    // avahi-daemon entry 6. The failed one keeps its output in the journal, the one that succeeded
    // does not.
    const QJsonObject failed = lastStart.at(5);
    QCOMPARE(sudoArgumentsOf(failed), aptInstall("librga2"));
    QCOMPARE(failed.value("outcome"), QJsonValue("exit"));
    QCOMPARE(failed.value("exitCode"), QJsonValue(100));
    QVERIFY(failed.contains("output"));
    QCOMPARE(lastStart.at(6).value("exitCode"), QJsonValue(0));
    QVERIFY(!lastStart.at(6).contains("output"));
}

void tst_Scenarios::kernelNotInstalledStaysDueWithoutReboot_data()
{
    QTest::addColumn<QString>("packageFile");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no package file") << QString() << "Failed: no kernel package to install";
    QTest::newRow("damaged package") << "damaged"
                                     << "Kernel package not used";
    QTest::newRow("data cut after the control part") << "cut"
                                                     << "Kernel package not used";
    QTest::newRow("package for another architecture") << "amd64"
                                                      << "Kernel package not used";
    QTest::newRow("another package under the kernel's name") << "other"
                                                             << "Kernel package not used";
    // The package is sound here and only its size is not. The old kernel must stay for this reason
    // as well, with a message of its own.
    QTest::newRow("no room in /boot") << "huge"
                                      << "the installed kernel is kept";
}

// Whatever is wrong with the package is found before the install: the old kernel stays, nothing reboots.
void tst_Scenarios::kernelNotInstalledStaysDueWithoutReboot()
{
    QFETCH(QString, packageFile);
    QFETCH(QString, shown);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = device.appDir() + "/Kernel/" + kKernelPackage;
    // The folder exists in each row. "No package file" is therefore an empty Kernel folder and not
    // a missing one.
    device.makeAppFolder("Kernel");
    if (packageFile == "damaged") {
        device.writeAppFile("Kernel/" + kKernelPackage, "!<arch>\ncut off");
    } else if (packageFile == "cut") {
        addKernelPackage(device);
        // Cutting the file at 700 bytes leaves a package that begins properly, so a check that
        // reads only its first part would let it through.
        QVERIFY(QFile::resize(package, 700));
    } else if (packageFile == "amd64") {
        writeDebianPackage(package, "linux-image-legacy-rockchip-rk3588", "2.0", "amd64");
    } else if (packageFile == "other") {
        // The file name is the kernel's but the package inside is another, so the tool has to read
        // the name from the package and not trust the file.
        writeDebianPackage(package, "linux-image-legacy-rockchip-rk3588-dbg", "2.0");
    } else if (packageFile == "huge") {
        // The size given is 1 << 40, that is 1,099,511,627,776. The device's root folder is named
        // as the boot folder, so the free space is measured there and not on the machine's own
        // /boot.
        writeDebianPackage(package, "linux-image-legacy-rockchip-rk3588", "2.0", "arm64", 1LL << 40);
        device.setEnvironmentValue("UPDATE_CHECK_BOOT_DIR", device.rootPath());
    }
    device.writeConfig(configWithDue({"Kernel"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setSudoRules({rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(run.exitCode, 0);
    QList<QStringList> commands = device.commands();
    QCOMPARE(takeLaunches(commands, device.appDir()), 1);
    // Five syncs of the section and ten of the end, with no install before them. The section was
    // entered and given up, not skipped.
    QList<QStringList> expected = syncs(5);
    expected += syncs(10);
    COMPARE_COMMANDS(commands, expected);
    QCOMPARE(stillDue(device.readConfig()), QStringList{"Kernel"});
    // The update stays open with one attempt counted, so a package that is put right later is
    // installed at the next start.
    QCOMPARE(device.readResultFile().value("OTADownloaded"), QJsonValue(true));
    QCOMPARE(device.readResultFile().value("UpdateAttempts").toObject().value("Count"), QJsonValue(1));
    const QString log = logLines(device).join('\n');
    QVERIFY2(log.contains(shown), qPrintable(log));
}

void tst_Scenarios::kernelInstallFailing_data()
{
    QTest::addColumn<QJsonObject>("install");
    QTest::addColumn<QString>("packageStatus");
    QTest::addColumn<int>("installs");
    QTest::addColumn<QString>("outcome");
    // dpkg exits with 2 here because it could not take its lock. The package status of that row is
    // still "installed", which means the old kernel was not touched.
    const QJsonObject lockHeld{{"exit", 2}, {"stderr", "dpkg: error: dpkg frontend lock is locked"}};
    // The rule fails only for the first matching call, so the second install of the same start
    // succeeds.
    QJsonObject failsOnce{{"exit", 1}, {"onCall", 1}};
    QTest::newRow("fails, rolled back to the old kernel")
        << lockHeld << "install ok installed" << 1 << "old kernel kept";
    // "installs" is how often the install runs in one start. A half-done status makes it 2, while
    // a package still fully installed leaves it at 1, as trying again at once is not called for.
    QTest::newRow("killed, left half-installed")
        << QJsonObject{{"signal", 9}} << "install reinstreq half-installed" << 2 << "not installed";
    QTest::newRow("fails twice, left half-configured")
        << QJsonObject{{"exit", 1}} << "install ok half-configured" << 2 << "not installed";
    QTest::newRow("left half-configured, installed at the second try")
        << failsOnce << "install ok half-configured" << 2 << "installed";
}

// A failed install that dpkg rolled back leaves the old kernel: Kernel stays due and the rest goes on. One
// that left the package half-done is tried again at once; if that fails too, the tool stays on its dialog,
// with neither a reboot nor the camera application, and says so everywhere.
void tst_Scenarios::kernelInstallFailing()
{
    QFETCH(QJsonObject, install);
    QFETCH(QString, packageStatus);
    QFETCH(int, installs);
    QFETCH(QString, outcome);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = addKernelPackage(device);
    addLibs(device, {"libA.so"});
    device.writeConfig(configWithDue({"Kernel", "Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setKernelPackageStatus(packageStatus);
    device.setSudoRules({rule(installKernel(package), install), rebootEndsTool()});

    // The handover to this dialog comes only when the kernel is not installed; the run is then
    // stopped with the tool still up. For the other outcomes the predicate stays false and the
    // tool ends at its reboot.
    const SimulatedDevice::Run run = device.runUntil({"-r", "1"}, [&](const QString &) {
        return lastEvent(device, "handover").value("to") == QJsonValue("dialog: the kernel is not installed");
    });

    QList<QStringList> commands = device.commands();
    QList<QStringList> expected;
    for (int i = 0; i < installs; ++i)
        expected << installKernel(package);
    expected += syncs(5);
    const QString log = logLines(device).join('\n');
    // Both sides are booleans: the failure must be in the log exactly if the kernel did not get
    // installed. A first try that failed is not reported when the second one succeeded.
    QVERIFY2(log.contains("Failed: sudo dpkg -i " + package) == (outcome != "installed"), qPrintable(log));
    if (outcome != "not installed") {
        QVERIFY2(run.finished, qPrintable(run.debugOutput));
        // An installed kernel leads to the checkpoint reboot with Lib still to do. With the old
        // kernel kept there is no checkpoint, so Lib runs, and its own work makes the closing
        // reboot while Kernel stays due.
        QCOMPARE(stillDue(device.readConfig()),
                 outcome == "installed" ? QStringList{"Lib"} : QStringList{"Kernel"});
        QCOMPARE(commands.mid(0, expected.size()), expected);
        QCOMPARE(commands.last(), reboot());
        QVERIFY(!device.readResultFile().contains("KernelNotInstalled"));
        return;
    }
    // Still up is the pass. A reboot now might find no kernel to start, so the tool must neither
    // reboot nor hand over.
    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    expected += syncs(5);
    COMPARE_COMMANDS(commands, expected);
    QCOMPARE(stillDue(device.readConfig()), (QStringList{"Kernel", "Lib"}));
    const QJsonObject result = device.readResultFile();
    QCOMPARE(result.value("KernelNotInstalled"), QJsonValue(true));
    QCOMPARE(result.value("KernelPackage"), QJsonValue(package));
    QCOMPARE(result.value("OTADownloaded"), QJsonValue(true));
    QCOMPARE(lastEvent(device, "kernelNotInstalled").value("package"), QJsonValue(package));
    QVERIFY2(log.contains("The kernel is not installed. Do not switch off the camera; ask for service."),
             qPrintable(log));
    // The package itself was in order, so the log must not blame it for a failure of the install.
    QVERIFY(!log.contains("may be missing or damaged"));

    // The next start has a fake that installs without fault. The install has to be its first
    // command, ahead of all other work, and success has to take KernelNotInstalled out of the
    // result file.
    device.clearCommands();
    device.setSudoRules({rebootEndsTool()});
    const SimulatedDevice::Run next = device.run({"-r", "1"});

    QVERIFY2(next.finished, qPrintable(next.debugOutput));
    QCOMPARE(device.commands().mid(0, 1), QList<QStringList>{installKernel(package)});
    QVERIFY(!device.readResultFile().contains("KernelNotInstalled"));
    QCOMPARE(stillDue(device.readConfig()), QStringList{"Lib"});
}

// On the board a retry runs the links again over the ones the first attempt made.
void tst_Scenarios::retryOverExistingLinksSucceeds()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString app = device.appDir();
    // Starts with no system libraries, so each library and link found later was made by the
    // commands of this test.
    device.setSystemLibraries({});
    const QString systemLibs = device.systemDir("/usr/lib/aarch64-linux-gnu");
    addLibs(device, {"libqelv_rockchip_mpp.so.0", "libqelv_rockchip_vpu.so.0", "librockchip_mpp.so.0",
                     "librockchip_vpu.so.0"});
    device.writeConfig(configWithDue({"Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    const QJsonArray performed = installsPerformed(device) + rebootEndsTool();
    // A copy of the rules with one failing rule put in front, so that it comes before the rule
    // that would carry out the same copy. The unchanged list is used for the retry.
    QJsonArray firstCopyFails = performed;
    firstCopyFails.prepend(rule(copyLib(app + "/Lib/libqelv_rockchip_mpp.so.0"), {{"exit", 1}}));
    device.setSudoRules(firstCopyFails);

    QVERIFY(device.run({"-r", "1"}).finished);
    QCOMPARE(stillDue(device.readConfig()), QStringList{"Lib"});
    // The links were made although one copy failed. That is what the retry needs to meet: a name
    // that is already taken by a link.
    QCOMPARE(QFileInfo(systemLibs + "/librockchip_vpu.so").symLinkTarget(),
             systemLibs + "/librockchip_vpu.so.1");

    device.setSudoRules(performed);
    const SimulatedDevice::Run retry = device.run({"-r", "1"});

    QVERIFY2(retry.finished, qPrintable(retry.debugOutput));
    QCOMPARE(stillDue(device.readConfig()), QStringList{});
    QVERIFY2(!logLines(device).join('\n').contains("Failed: sudo ln"),
             qPrintable(logLines(device).join('\n')));
    QVERIFY(device.commands().contains(reboot()));
    for (const QStringList &link : libLinks()) {
        const QString name = systemLibs + link.at(3).mid(QString("/usr/lib/aarch64-linux-gnu").size());
        QVERIFY2(QFileInfo(name).isSymLink(), qPrintable(name));
    }
}

// The preparation fails at one command in each start, and there is no result file to begin with.
// Two starts hand over to the camera application without a reboot; the third gives up on the
// preparation.
void tst_Scenarios::failedLegacyPreparationRetriedThenGivenUp()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addAutoRun(device);
    const QList<QStringList> libCopies = addLibs(device, {"librockchip_vpu.so.0"});
    addDrivers(device, {"a.ko"});
    device.writeConfig(configWithDue({}));
    device.setSudoRules({rule(copyConfigVariant(device.appDir()), {{"exit", 1}}), rebootEndsTool()});

    for (int attempt = 1; attempt <= 2; ++attempt) {
        device.clearCommands();
        const SimulatedDevice::Run run = device.run({"-r", "1"});
        QVERIFY2(run.finished, qPrintable(run.debugOutput));
        QCOMPARE(run.exitCode, 0);
        QList<QStringList> commands = device.commands();
        QCOMPARE(takeLaunches(commands, device.appDir()), 1);
        QList<QStringList> expected = legacyPreparation(device, libCopies, {"a.ko"});
        // The last entry is the reboot, which is left out when the preparation failed. The syncs
        // before it stay.
        expected.removeLast();
        // The variant's copy failed: it is neither flushed nor renamed over the configuration.
        for (const QStringList &notRun : installConfigVariant(device.appDir()).mid(1))
            expected.removeOne(notRun);
        COMPARE_COMMANDS(commands, expected);
        // The sections must not start while the preparation is still to be tried again, as they
        // would run with a configuration it is meant to replace.
        QVERIFY(!run.debugOutput.contains("operator()"));
        // The file is made by the tool here. It has the count and the failure but no
        // LegacyPrepared, which is why the next start prepares again.
        QCOMPARE(
            device.readResultFile(),
            (QJsonObject{
                {"LegacyAttempts", QJsonObject{{"FromVersion", QJsonValue::Null}, {"Count", attempt}}},
                {"FailedItems",
                 QJsonArray{"Failed: sudo " + copyConfigVariant(device.appDir()).join(' ') + " (exit 1)"}}}));
    }

    // The third failure is the last: the preparation is recorded as failed and the update goes on.
    device.clearCommands();
    const SimulatedDevice::Run last = device.run({"-r", "1"});

    QVERIFY2(last.finished, qPrintable(last.debugOutput));
    QVERIFY(!device.commands().contains(reboot()));
    QVERIFY(last.debugOutput.contains("operator()  Start"));
    // LegacyPrepared is set although the preparation failed, since it is what keeps later starts
    // from trying. LegacyFailed tells the two cases apart.
    const QJsonObject result = device.readResultFile();
    QCOMPARE(result.value("LegacyPrepared"), QJsonValue(QJsonValue::Null));
    QVERIFY(result.contains("LegacyPrepared"));
    QCOMPARE(result.value("LegacyFailed"), QJsonValue(true));
    QCOMPARE(result.value("OTADownloaded"), QJsonValue(false));
}

// A board whose /usr/local/Pellavo belongs to root while the result file belongs to the desktop user.
void tst_Scenarios::resultFileWrittenInPlaceWhereItsFolderRefusesNewFiles()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QList<QStringList> libCopies = addLibs(device, {"libA.so"});
    device.writeConfig(configWithDue({"Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setSudoRules({rebootEndsTool()});
    // Without the write right on the folder no file can be made or renamed in it, but the existing
    // result file can still be opened and written. The usual way over a temporary file is
    // therefore closed.
    QVERIFY(QFile::setPermissions(device.pellavoDir(), QFile::ReadOwner | QFile::ExeOwner));

    const SimulatedDevice::Run run = device.run({"-r", "1"});
    // Given back before the first check: a failing check returns at once and would leave a folder
    // that cannot be cleared.
    QFile::setPermissions(device.pellavoDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    COMPARE_COMMANDS(device.commands(), syncs(5) + libsUpToFinalReboot(libCopies));
    QCOMPARE(device.readResultFile().value("OTADownloaded"), QJsonValue(false));
    // Just the one file, so no temporary was left behind by an attempt to replace it.
    QCOMPARE(QDir(device.pellavoDir()).entryList(QDir::Files), QStringList{"OTAMessage.result"});
}

// The fixed command lines too: an install that asks a question must not wait on a terminal's input for ever.
void tst_Scenarios::questionsGetEndOfInputWhileTheToolsInputIsOpen()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = addKernelPackage(device);
    device.writeConfig(configWithDue({"Kernel"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    // The kernel install and each sync ask a question. If the tool passed its own open input on to
    // them, the first one would wait for an answer that does not come.
    device.setSudoRules({rule(installKernel(package), {{"askQuestion", true}}),
                         rule({"sync"}, {{"askQuestion", true}}), rebootEndsTool()});
    device.keepStandardInputOpen();

    const SimulatedDevice::Run run = device.run({"-r", "1"}, 20000);

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(device.commands().count(installKernel(package)), 1);
    QCOMPARE(device.commands().count(sync()), 15);
    // One answer for each of the 15 syncs, five after the install and ten at the checkpoint. The
    // sixteenth question was the install's, and its answer is looked for in the journal below.
    QCOMPARE(run.debugOutput.count("no answer: end of input"), 15);
    // The install's output goes to its file, not to the tool.
    const QList<QJsonObject> installOutput = eventsNamed(device, "kernelInstallOutput");
    QCOMPARE(installOutput.size(), 1);
    QVERIFY(installOutput.first().value("text").toString().contains("no answer: end of input"));
    QVERIFY(device.commands().contains(reboot()));
    QCOMPARE(stillDue(device.readConfig()), QStringList{});
}

void tst_Scenarios::temporariesLeftByAPowerCutAreRemoved()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeConfig(configWithDue({}));
    device.writeResultFile({{"OTADownloaded", false}, {"FromVersion", "1.1.6"}});
    // These names have a dot and six letters or digits after the full file name, the form of a
    // temporary made for replacing the file.
    const QStringList leftOver{device.resultFilePath() + ".Ab12Cd", device.configPath() + ".zz9ZZ9"};
    // Near misses that must stay: an ending of three letters, one of five, and a file that does
    // not begin with the name of a state file.
    const QStringList kept{device.resultFilePath() + ".bak", device.configPath() + ".Ab12C",
                           device.pellavoDir() + "/update_check.journal"};
    for (const QString &path : leftOver + kept) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QVERIFY(device.run({"-r", "1"}).finished);

    for (const QString &path : leftOver)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    for (const QString &path : kept)
        QVERIFY2(QFile::exists(path), qPrintable(path));
}

// File names with blanks, quotes, leading dashes and shell commands. Each must reach the command
// as one argument, unchanged; if a shell took one apart, a file named pwned would appear.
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
    // The "--" ends the options, so a module called "-f" is taken as a name and not as the switch
    // that forces removal.
    expected << QStringList{"rmmod", "--", "-f"} << installDriver(app + "/Driver/-f.ko");
    expected << rmmod("m;touch pwned3") << installDriver(app + "/Driver/m;touch pwned3.ko");
    expected << installUvcGadget(app + "/Driver");
    expected += syncs(5);
    expected += libsUpToFinalReboot(libCopies);

    const SimulatedDevice::Run run = runUntilSequenceEnded(device, expected);

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    COMPARE_COMMANDS(device.commands(), expected);
    // Looks through the whole root for a file whose own name begins with "pwned". The payload's
    // names contain the word too, but after a blank and not after a slash, so they do not match.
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
    // The file can be read but not written, so the kernel can be seen as due but not be recorded
    // as done.
    QVERIFY(QFile::setPermissions(device.configPath(), QFile::ReadOwner));
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setSudoRules({rebootEndsTool()});

    // One install, then five syncs of the section, ten of the checkpoint that does not reboot and
    // ten of the end, followed by the only reboot.
    QList<QStringList> expected{installKernel(package)};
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
    QVERIFY(logLines(device).contains("Cannot record progress: " + device.configPath()));
    // Kernel still reads as due, yet the next start will not install it again, because the result
    // file no longer says that an update is downloaded.
    QCOMPARE(stillDue(device.readConfig()), QStringList{"Kernel"});
    QCOMPARE(device.readResultFile().value("OTADownloaded"), QJsonValue(false));
}

void tst_Scenarios::unrecordableResultFileRunsNothingPrivileged_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("no file, folder not writable") << "unwritable folder";
    QTest::newRow("file write-protected") << "write-protected";
    QTest::newRow("a folder at the file's path") << "folder";
    QTest::newRow("a FIFO at the file's path") << "fifo";
}

// Work that cannot be recorded would be repeated at every start, with its reboots: none is begun.
void tst_Scenarios::unrecordableResultFileRunsNothingPrivileged()
{
    QFETCH(QString, state);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    // Work for both ways lies ready, the preparation and the sections. A single recorded command
    // other than the launch thus gives away that the check came too late.
    addWorkThatWouldRunAndReboot(device);
    device.setSudoRules({rebootEndsTool()});
    if (state == "write-protected") {
        device.writeResultFile(downloadedFrom("1.0.7"));
        QVERIFY(QFile::setPermissions(device.resultFilePath(), QFile::ReadOwner));
    } else if (state == "folder") {
        QVERIFY(QDir().mkpath(device.resultFilePath()));
    } else if (state == "fifo") {
        // Opening a FIFO for reading can block until somebody writes to it. The run must end all
        // the same, so the tool has to see what kind of file it is.
        QCOMPARE(QProcess::execute("mkfifo", {device.resultFilePath()}), 0);
    }
    if (state == "unwritable folder")
        QVERIFY(QFile::setPermissions(device.pellavoDir(), QFile::ReadOwner | QFile::ExeOwner));

    const SimulatedDevice::Run run = device.run({"-r", "1"});
    // The rights go back at once after the run, also in the rows that did not change them, so that
    // no failing check leaves the folder closed.
    QFile::setPermissions(device.pellavoDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    // The camera application is started in the background: its call may land after the tool has ended.
    QTRY_COMPARE(device.commands(), QList<QStringList>{launchApp(device.appDir())});
    QVERIFY(run.debugOutput.contains(
        "startCheckEnv  Cannot record progress: \"/usr/local/Pellavo/OTAMessage.result\""));
    QCOMPARE(stillDue(device.readConfig()), kSections);
}

void tst_Scenarios::damagedResultFileKeptAndNothingPrivileged_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    const QByteArray downloaded = R"({"OTADownloaded": true, "FromVersion": "1.1.1"})";
    QTest::newRow("empty") << QByteArray() << "empty";
    QTest::newRow("all NUL bytes") << QByteArray(64, '\0') << "NUL";
    // The first 30 characters end inside the object, as after a write that was cut short.
    QTest::newRow("cut off") << downloaded.left(30) << "not a JSON object";
    QTest::newRow("followed by other bytes") << downloaded + "xx"
                                             << "not a JSON object";
    // Valid JSON, so the parser accepts it; the reason has to come from the kind of value at the
    // top.
    QTest::newRow("top-level array") << "[" + downloaded + "]"
                                     << "not an object";
    // 200,000 bytes are well below 1 MiB, so the size does not refuse this text. It is there for
    // the depth, which must lead to an error and not to an exhausted stack.
    QTest::newRow("nested 100,000 levels")
        << QByteArray(100000, '[') + QByteArray(100000, ']') << "not a JSON object";
    // 1,100,000 bytes are more than 1 MiB, which is 1,048,576. The text is otherwise a proper
    // object, so only the size can be the reason.
    QTest::newRow("over 1 MiB") << R"({"Pad": ")" + QByteArray(1100000, 'x') + R"("})"
                                << "larger than";
}

// A damaged result file is not the legacy board that a missing one stands for: nothing runs for it.
void tst_Scenarios::damagedResultFileKeptAndNothingPrivileged()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addWorkThatWouldRunAndReboot(device);
    device.writeResultFileText(text);
    device.setSudoRules({rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(run.exitCode, 0);
    QTRY_COMPARE(device.commands(), QList<QStringList>{launchApp(device.appDir())});
    // Compared byte for byte: the damaged file is the only trace of what went wrong and must not
    // be replaced by a fresh one.
    QCOMPARE(readBytes(device.resultFilePath()), text);
    QCOMPARE(stillDue(device.readConfig()), kSections);
    const QJsonObject damaged = lastEvent(device, "damagedStateFile");
    QCOMPARE(damaged.value("file").toString(), QStringLiteral("/usr/local/Pellavo/OTAMessage.result"));
    QVERIFY2(damaged.value("reason").toString().contains(reason, Qt::CaseInsensitive),
             qPrintable(damaged.value("reason").toString()));
    // The start event shows null for a file that could not be used, so a reader of the journal
    // does not take it for an empty object.
    QCOMPARE(lastEvent(device, "start").value("resultFile"), QJsonValue(QJsonValue::Null));
    QVERIFY(logLines(device).join('\n').contains("/usr/local/Pellavo/OTAMessage.result cannot be used"));
}

// NUL bytes after a complete object are passed over, unlike the other bytes in the rows above,
// which make the file damaged. The journal says how many there were.
void tst_Scenarios::resultFileFollowedByNulBytesIsRead()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addLibs(device, {"libA.so"});
    device.writeConfig(configWithDue({}));
    device.writeResultFileText(R"({"OTADownloaded": false, "FromVersion": "1.1.6"})" + QByteArray(40, '\0'));
    device.setSudoRules({rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(lastEvent(device, "nulBytesIgnored").value("bytes"), QJsonValue(40));
    QCOMPARE(lastEvent(device, "start").value("resultFile").toObject().value("FromVersion"),
             QJsonValue("1.1.6"));
    QCOMPARE(device.readResultFile(), (QJsonObject{{"OTADownloaded", false}, {"FromVersion", "1.1.6"}}));
    QList<QStringList> commands = device.commands();
    // The list is read anew at each try, since the launch may arrive late. The assignment keeps
    // the last reading for the check on the next line.
    QTRY_COMPARE(takeLaunches(commands = device.commands(), device.appDir()), 1);
    QVERIFY(!commands.contains(reboot()));
}

void tst_Scenarios::damagedConfigurationKeptAndNothingPrivileged_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut off") << QByteArray(R"({"Lib": {"NeedUpdate": tr)");
    QTest::newRow("top-level array") << QByteArray(R"([{"Lib": {"NeedUpdate": true}}])");
}

void tst_Scenarios::damagedConfigurationKeptAndNothingPrivileged()
{
    QFETCH(QByteArray, text);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addLibs(device, {"libA.so"});
    device.writeAppFile("OTA_UpdateConfig.json", text);
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setSudoRules({rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QTRY_COMPARE(device.commands(), QList<QStringList>{launchApp(device.appDir())});
    QCOMPARE(readBytes(device.configPath()), text);
    // The result file is unchanged: the update is still marked as downloaded and no attempt is
    // counted, so it can go on once the configuration can be read.
    QCOMPARE(device.readResultFile(), downloadedFrom("1.1.1"));
    QCOMPARE(lastEvent(device, "damagedStateFile").value("file").toString(), device.configPath());
    QVERIFY(logLines(device).join('\n').contains(device.configPath() + " cannot be used"));
}

// The preparation installs a new configuration, so here a damaged one does not stop the work. It
// would be lost in the exchange, so its bytes have to be kept beside it under ".damaged" first.
void tst_Scenarios::damagedConfigurationCopiedBeforeThePreparationReplacesIt()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addAutoRun(device);
    const QByteArray damaged = R"({"Lib": {"NeedUpdate": true, "BeforeVer)";
    device.writeAppFile("OTA_UpdateConfig.json", damaged);
    device.writeAppFile("OTA_UpdateConfig_From107.json", QJsonDocument(configWithDue({})).toJson());
    device.writeResultFile(downloadedFrom("1.0.7"));
    device.setSudoRules({rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(readBytes(device.configPath() + ".damaged"), damaged);
    QVERIFY(device.commands().contains(copyConfigVariant(device.appDir())));
    QCOMPARE(lastEvent(device, "damagedStateFile").value("keptAs").toString(),
             device.configPath() + ".damaged");
}

// A partition that cannot take the records: without the check every start would redo the work it cannot
// record, reboots included.
void tst_Scenarios::fullStateFolderRunsNothingPrivileged()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addWorkThatWouldRunAndReboot(device);
    // The state folder lies on a file system of 8k. It can be written to, so the check has to ask
    // for free room and not only for the right to write.
    device.usePellavoFileSystemOf("8k");
    device.setSudoRules({rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(run.exitCode, 0);
    QTRY_COMPARE(device.commands(), QList<QStringList>{launchApp(device.appDir())});
    QVERIFY2(run.debugOutput.contains("Not enough free space in /usr/local/Pellavo to record the update"),
             qPrintable(run.debugOutput));
    QCOMPARE(stillDue(device.readConfig()), kSections);
}

void tst_Scenarios::interruptedDpkgCompletedBeforePackageWork_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("completes");
    QTest::newRow("kernel") << "Kernel" << true;
    QTest::newRow("distribution packages") << "Apt_Get" << true;
    QTest::newRow("kernel, completing fails") << "Kernel" << false;
    QTest::newRow("distribution packages, completing fails") << "Apt_Get" << false;
}

void tst_Scenarios::interruptedDpkgCompletedBeforePackageWork()
{
    QFETCH(QString, section);
    QFETCH(bool, completes);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = addKernelPackage(device);
    const QString adminDir = device.rootPath() + "/dpkg";
    // dpkg keeps the records of an unfinished run in the "updates" folder of its admin folder. One
    // file with a number for a name is enough to look like a run that was cut off; its content is
    // not needed.
    QVERIFY(QDir().mkpath(adminDir + "/updates"));
    QFile halfDone(adminDir + "/updates/0003");
    QVERIFY(halfDone.open(QIODevice::WriteOnly));
    halfDone.close();
    device.setEnvironmentValue("UPDATE_CHECK_DPKG_ADMIN_DIR", adminDir);
    device.writeConfig(configWithDue({section}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    const QStringList configure{"dpkg", "--configure", "-a"};
    // The command either succeeds or exits with 2. In the second case the package work must not
    // begin, as dpkg would refuse it with its records still open.
    device.setSudoRules({rule(configure, {{"exit", completes ? 0 : 2}}), rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QList<QStringList> commands = device.commands();
    takeLaunches(commands, device.appDir());
    QCOMPARE(commands.count(configure), 1);
    // One command stands for the work of each section: the install for the kernel, the first
    // package for Apt_Get.
    const QStringList packageWork = section == "Kernel" ? installKernel(package) : aptInstall("librga2");
    QCOMPARE(commands.contains(packageWork), completes);
    if (completes)
        QVERIFY(commands.indexOf(configure) < commands.indexOf(packageWork));
    // If the completion fails, the section stays due and is tried at a later start; nothing of it
    // may be taken for done.
    QCOMPARE(stillDue(device.readConfig()), completes ? QStringList{} : QStringList{section});
    QCOMPARE(lastEvent(device, "dpkgInterrupted").value("adminDir"), QJsonValue(adminDir));
    QVERIFY(logLines(device).contains("dpkg was interrupted; its records are completed first."));
}

// The autostart entry and a manual start a moment apart: the second waits for the first's lock, then reads
// what the first recorded and finds nothing left to do. One install.
void tst_Scenarios::secondStartWaitsForTheFirst()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = addKernelPackage(device);
    device.writeConfig(configWithDue({"Kernel"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    // The install takes eight seconds, which leaves time to bring up the second start while the
    // first still holds the lock.
    device.setSudoRules({rule(installKernel(package), {{"sleepMs", 8000}}), rebootEndsTool()});
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("FAKE_SUDO_RULES", device.rootPath() + "/sudo-rules.json");
    environment.remove("FAKE_SUDO_LOG");
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    bool secondStarted = false;
    const auto installing = [&] { return device.commands().contains(installKernel(package)); };

    const SimulatedDevice::Run first = device.runUntil({"-r", "1"}, [&](const QString &) {
        if (!secondStarted && installing()) {
            secondStarted = true;
            QStringList arguments{"--root", device.rootPath(), "--fake-sudo", FAKE_SUDO_EXECUTABLE, "--"};
            // The value is a list with semicolons, put before the tool's path. Where it is empty
            // no word is added, as empty parts are skipped.
            arguments << QString(UPDATE_CHECK_EMULATOR).split(';', Qt::SkipEmptyParts);
            arguments << device.appDir() + "/update_check"
                      << "-r"
                      << "1";
            second.start(SANDBOX_PROGRAM, arguments);
        }
        // The predicate is used for its side effect. It returns false so that the first start is
        // not stopped and runs on to its own reboot.
        return false;
    });
    QVERIFY(secondStarted);
    // waitForFinished returns false for a process that has already ended, so the state is asked
    // first. Otherwise a second start that was quick would be reported as hanging.
    QVERIFY2(second.state() == QProcess::NotRunning || second.waitForFinished(180000),
             "the second start hangs");
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
             second.readAll().constData());

    QVERIFY2(first.finished, qPrintable(first.debugOutput));
    // The camera application is started in the background: its call may land after the tool has ended.
    QTRY_COMPARE(device.commands().count(launchApp(device.appDir())), 1);
    const QList<QStringList> commands = device.commands();
    QCOMPARE(commands.count(installKernel(package)), 1);
    // The one reboot belongs to the first start, which ended there. The one launch belongs to the
    // second, which found the update handled as far as it was due.
    QCOMPARE(commands.count(reboot()), 1);
    QCOMPARE(stillDue(device.readConfig()), QStringList{});
    QList<qint64> startPids;
    for (const QJsonObject &event : device.journalEvents()) {
        if (event.value("event") == QJsonValue("start"))
            startPids << event.value("pid").toInteger();
    }
    QCOMPARE(startPids.size(), 2);
    // The event carries the process that waited. It must be the second one, so the first got the
    // lock without waiting.
    QCOMPARE(lastEvent(device, "waiting").value("pid").toInteger(), startPids.last());
    QVERIFY(logLines(device).contains("Waiting for an earlier update step to end..."));
}

void tst_Scenarios::logOutDuringTheKernelInstallEndsCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << 15;
    QTest::newRow("SIGHUP") << 1;
    QTest::newRow("SIGINT") << 2;
}

// The install runs to its end and is recorded; nothing after it starts, neither a reboot nor the camera
// application, the result file says that the reboot the kernel wants is owed, and the next start finds
// Lib still due.
void tst_Scenarios::logOutDuringTheKernelInstallEndsCleanly()
{
    QFETCH(int, signalNumber);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = addKernelPackage(device);
    addLibs(device, {"libA.so"});
    device.writeConfig(configWithDue({"Kernel", "Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    // Three seconds in the install give the predicate time to see the call and send the signal
    // while the command is still running.
    device.setSudoRules({rule(installKernel(package), {{"sleepMs", 3000}}), rebootEndsTool()});
    bool signalled = false;

    const SimulatedDevice::Run run = device.runUntil({"-r", "1"}, [&](const QString &) {
        if (!signalled && device.commands().contains(installKernel(package))) {
            signalled = true;
            // The tool runs under the sandbox, so the test does not have its process id from
            // starting it; the journal's start event has it.
            const QString pid = QString::number(lastEvent(device, "start").value("pid").toInteger());
            QProcess::execute("kill", {"-" + QString::number(signalNumber), pid});
        }
        return false;
    });

    QVERIFY(signalled);
    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(run.exitCode, 0);
    // The five syncs still belong to the kernel section, which is completed and recorded. The ten
    // of the checkpoint are missing, as they come after the point where the tool stops.
    QList<QStringList> expected{installKernel(package)};
    expected += syncs(5);
    COMPARE_COMMANDS(device.commands(), expected);
    QCOMPARE(stillDue(device.readConfig()), QStringList{"Lib"});
    // One library makes 11 commands for Lib: three for its copy and the eight that do not depend
    // on the number. The record was written before the signal and is kept as it is.
    QJsonObject owed = withUpdateParts(downloadedFrom("1.1.1"), {"Kernel:1@0", "Lib:11@1"});
    owed.insert("RebootOwed", true);
    QCOMPARE(device.readResultFile(), owed);
    QCOMPARE(lastEvent(device, "ended").value("signal"), QJsonValue(signalNumber));
}

void tst_Scenarios::payloadEntriesThatCannotBeCopiedAreNamed_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("shown");
    QTest::newRow("sub-folder") << "sub"
                                << "Refused: not a regular file: %1/Lib/sub";
    QTest::newRow("FIFO") << "fifo"
                          << "Refused: not a regular file: %1/Lib/pipe.so";
    QTest::newRow("absolute link out") << "/etc/passwd"
                                       << "Refused: the link leads out of the payload: %1/Lib/x.so";
    // The target exists and lies in the application's folder, but outside Lib, so the limit is the
    // section's own folder.
    QTest::newRow("relative link out") << "../Driver/uvc-gadget"
                                       << "Refused: the link leads out of the payload: %1/Lib/x.so";
    QTest::newRow("dangling link") << "missing.so"
                                   << "Refused: the link leads to no file: %1/Lib/x.so";
    // A link that leads to itself has no end, so it is reported like one whose target is missing.
    QTest::newRow("link to itself") << "x.so"
                                    << "Refused: the link leads to no file: %1/Lib/x.so";
    QTest::newRow("unreadable folder") << "unreadable"
                                       << "Failed: the folder cannot be read: %1/Lib";
    QTest::newRow("library a link needs neither copied nor present")
        << "no system libraries"
        << "Failed: the link's target was neither copied nor present: /usr/lib/aarch64-linux-gnu/"
           "librockchip_vpu.so.0";
    // The one row that must succeed: a link to a file in the same folder is copied like a library.
    // An empty text means that nothing is refused.
    QTest::newRow("link within the payload") << "libA.so" << QString();
}

// Nothing is passed over: what cannot be copied or linked fails Lib and is named in the log and the result
// file, what is copied is a regular file or a link within the payload, and no link is made to nothing.
void tst_Scenarios::payloadEntriesThatCannotBeCopiedAreNamed()
{
    QFETCH(QString, entry);
    QFETCH(QString, shown);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString lib = device.appDir() + "/Lib";
    addLibs(device, {"libA.so"});
    // No modules are wanted, only the uvc-gadget file, so that the relative link out of Lib leads
    // to a file that exists and is refused for its place alone.
    addDrivers(device, {});
    if (entry == "sub")
        QVERIFY(QDir().mkpath(lib + "/sub"));
    else if (entry == "fifo")
        QCOMPARE(QProcess::execute("mkfifo", {lib + "/pipe.so"}), 0);
    else if (entry == "unreadable")
        QVERIFY(QFile::setPermissions(lib, QFile::WriteOwner | QFile::ExeOwner));
    else if (entry == "no system libraries")
        device.setSystemLibraries({});
    else
        QVERIFY(QFile::link(entry, lib + "/x.so"));
    device.writeConfig(configWithDue({"Lib"}));
    device.writeResultFile(downloadedFrom("1.1.1"));
    device.setSudoRules({rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});
    // Makes the folder readable again before the checks, in each row, so that a failing one leaves
    // nothing behind that cannot be removed.
    QFile::setPermissions(lib, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    const QStringList log = logLines(device);
    if (shown.isEmpty()) {
        QVERIFY(device.commands().contains(copyLib(lib + "/x.so")));
        QCOMPARE(stillDue(device.readConfig()), QStringList{});
        return;
    }
    // Only the texts with a place for the folder go through arg; Qt prints a warning when there is
    // none to fill.
    const QString said = shown.contains("%1") ? shown.arg(device.appDir()) : shown;
    // Compares the beginning only, so a line may say more after the expected text. The same test
    // serves the log and the list in the result file.
    const auto names = [&](const QStringList &lines) {
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&](const QString &line) { return line.startsWith(said); });
    };
    QVERIFY2(names(log), qPrintable(log.join('\n')));
    QStringList recorded;
    for (const QJsonValue &item : device.readResultFile().value("FailedItems").toArray())
        recorded << item.toString();
    QVERIFY2(names(recorded), qPrintable(recorded.join('\n')));
    QCOMPARE(stillDue(device.readConfig()), QStringList{"Lib"});
    const QList<QStringList> commands = device.commands();
    if (entry == "no system libraries")
        QVERIFY(std::none_of(commands.cbegin(), commands.cend(),
                             [](const QStringList &command) { return command.first() == "ln"; }));
    // The fourth word of a copy command is its source. Whatever else lay in the folder, only the
    // regular file libA.so may have been copied.
    for (const QStringList &command : commands)
        QVERIFY2(command.first() != "cp" || command.at(3) == lib + "/libA.so", qPrintable(command.join(' ')));
}

namespace {

using CommandCounts = QMap<QStringList, int>;

// Counts how often each command line appears under one kind of event. With sudoOnly the privileged
// calls are kept, as the arguments that sudo got, in the form the fake records them; entries
// without such arguments are left out. Order is not kept, since a launch in the background may
// land late.
CommandCounts journaledCommands(const SimulatedDevice &device, const QString &event, bool sudoOnly)
{
    CommandCounts counts;
    for (const QJsonObject &entry : eventsNamed(device, event)) {
        QStringList command;
        for (const QJsonValue &word : entry.value("command").toArray())
            command << word.toString();
        if (!sudoOnly)
            ++counts[command];
        else if (const QStringList sudoArguments = sudoArgumentsOf(entry); !sudoArguments.isEmpty())
            ++counts[sudoArguments];
    }
    return counts;
}

// The map is sorted by command, so two lists printed one below the other can be compared line by
// line.
QString describeCounts(const CommandCounts &counts)
{
    QStringList lines;
    for (auto entry = counts.cbegin(); entry != counts.cend(); ++entry)
        lines << QStringLiteral("%1 x %2").arg(entry.value()).arg(entry.key().join(' '));
    return lines.join('\n');
}

} // namespace

void tst_Scenarios::everyCommandJournaledFromStartToEnd_data()
{
    QTest::addColumn<QStringList>("due");
    QTest::addColumn<bool>("installFails");
    QTest::addColumn<QString>("handover");
    // The handover named in the row is the end of the run: the test stops there, because in the
    // first two rows the tool stays up with a dialog.
    QTest::newRow("every section due, the reboots return") << kSections << false << "resting dialog";
    QTest::newRow("kernel install fails twice, half-configured")
        << kSections << true << "dialog: the kernel is not installed";
    QTest::newRow("nothing due, the camera application in the background")
        << QStringList{} << false << "camera application";
}

// Every command the tool runs, privileged or a check of the kernel package, is journaled when it starts and
// when it ends: the record of the fake sudo, call for call, and the checks that need no privileges.
void tst_Scenarios::everyCommandJournaledFromStartToEnd()
{
    QFETCH(QStringList, due);
    QFETCH(bool, installFails);
    QFETCH(QString, handover);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    addAutoRun(device);
    const QString package = addKernelPackage(device);
    addLibs(device, {"libA.so", "libb.so"});
    addDrivers(device, {"a.ko"});
    device.writeConfig(configWithDue(due));
    device.writeResultFile(downloadedFrom("1.1.1"));
    if (installFails) {
        device.setKernelPackageStatus("install ok half-configured");
        // Only the install has a rule. Reboots return in this test, so one run passes through all
        // sections and no journal entry is cut off by the end of the tool.
        device.setSudoRules({rule(installKernel(package), QJsonObject{{"exit", 1}})});
    }

    const SimulatedDevice::Run run = device.runUntil({"-r", "1"}, [&](const QString &) {
        return lastEvent(device, "handover").value("to") == QJsonValue(handover);
    });
    QVERIFY2(run.started, qPrintable(run.debugOutput));

    CommandCounts sudoCalls;
    for (const QStringList &call : device.commands())
        ++sudoCalls[call];
    // Guards the comparisons below: two empty maps would be equal too, so the install and the
    // launch must be seen exactly where the row calls for them.
    QCOMPARE(sudoCalls.contains(installKernel(package)), due.contains("Kernel"));
    QCOMPARE(sudoCalls.contains(launchApp(device.appDir())), handover == "camera application");
    const CommandCounts sudoStarted = journaledCommands(device, "started", true);
    // The journal and the fake's own record are written independently. Equal counts mean that no
    // call went unrecorded and none was recorded twice.
    QVERIFY2(sudoStarted == sudoCalls,
             qPrintable(describeCounts(sudoStarted) + "\n---\n" + describeCounts(sudoCalls)));
    const CommandCounts sudoEnded = journaledCommands(device, "command", true);
    QVERIFY2(sudoEnded == sudoCalls,
             qPrintable(describeCounts(sudoEnded) + "\n---\n" + describeCounts(sudoCalls)));

    const CommandCounts started = journaledCommands(device, "started", false);
    const CommandCounts ended = journaledCommands(device, "command", false);
    // Takes in the commands that run without sudo as well, of which the fake knows nothing. For
    // these the only test is that each start has its end.
    QVERIFY2(started == ended, qPrintable(describeCounts(started) + "\n---\n" + describeCounts(ended)));
    int packageChecks = 0;
    int stateQueries = 0;
    for (auto command = started.cbegin(); command != started.cend(); ++command) {
        if (command.key().first() == "dpkg-deb" && command.key().contains(package))
            packageChecks += command.value();
        if (command.key().first() == "dpkg-query")
            stateQueries += command.value();
    }
    // Two dpkg-deb calls name the package when the kernel is due and none do otherwise. The count
    // is the same when the install is tried twice, so the package is not checked again for the
    // second try.
    QCOMPARE(packageChecks, due.contains("Kernel") ? 2 : 0);
    // After each failed install whether it left the package installed, and then whether half-done.
    QCOMPARE(stateQueries, installFails ? 3 : 0);
}

TIMED_TEST_MAIN(tst_Scenarios)
#include "tst_scenarios.moc"
