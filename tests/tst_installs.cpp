#include "simulateddevice.h"
#include "steps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <sys/stat.h>

using namespace DeviceCommands;

// What the board needs to start, installed on the simulated device with the copies, flushes, renames and
// removals really made on stand-ins of the board's system folders: a copy that fails, is cut off or runs
// out of room leaves the old file whole; a section without room for its files changes nothing; the desktop
// entries are swapped so that something always starts at log-in; a payload folder that leads out of the
// payload is refused.
class tst_Installs : public QObject
{
    Q_OBJECT

private slots:
    void failedCopiesLeaveTheOldLibrariesWhole_data();
    void failedCopiesLeaveTheOldLibrariesWhole();
    void replacedLibraryKeepsItsReadersPages();
    void noRoomRefusesBeforeAnythingIsTouched_data();
    void noRoomRefusesBeforeAnythingIsTouched();
    void desktopEntrySwapAlwaysLeavesAnEntry_data();
    void desktopEntrySwapAlwaysLeavesAnEntry();
    void linkedPayloadFoldersAreRefused_data();
    void linkedPayloadFoldersAreRefused();
};

namespace {

const QString kLibDir = QStringLiteral("/usr/lib/aarch64-linux-gnu");
const QString kAutostart = QStringLiteral("/etc/xdg/autostart");
const QByteArray kCameraEntry = "[Desktop Entry]\nType=Application\nExec=/usr/local/Pellavo/Tarvex -r 1\n";
const QByteArray kToolEntry =
    "[Desktop Entry]\nType=Application\nExec=/usr/local/Pellavo/update_check -r 1\n";
const QStringList kSections{"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"};

QJsonObject configWithDue(const QStringList &due, const QJsonObject &extra = {})
{
    QJsonObject config = extra;
    for (const QString &name : kSections)
        config.insert(name, QJsonObject{{"NeedUpdate", due.contains(name)}, {"BeforeVersion", "1.1.6"}});
    return config;
}

QStringList stillDue(const SimulatedDevice &device)
{
    QStringList due;
    for (const QString &name : kSections) {
        if (device.readConfig().value(name).toObject().value("NeedUpdate").toBool())
            due << name;
    }
    return due;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    if (!SandboxRun::writeFile(path, bytes))
        qFatal("cannot write the fixture %s", qPrintable(path));
}

// Everything in a folder, hidden files included.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

bool isTemporary(const QString &name)
{
    return name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".update_check-new"));
}

// The library the board has before the update, and the one the payload brings: told apart by their bytes.
QByteArray oldLibrary(const QString &name)
{
    return "old " + name.toUtf8() + QByteArray(8000, 'o');
}

QByteArray newLibrary(const QString &name, int bytes)
{
    return ("new " + name.toUtf8()).leftJustified(bytes, 'n');
}

QList<QJsonObject> failures(const SimulatedDevice &device)
{
    return eventsNamed(device, "failure");
}

// A command that writes, removes or unloads something of the system: every one but the syncs of the disks,
// the packages and the hand-over.
bool touchesTheSystem(const QStringList &command)
{
    static const QStringList kPrograms{"cp", "mv", "rm", "ln", "rmmod"};
    return kPrograms.contains(command.value(0)) || (command.value(0) == "sync" && command.size() > 1);
}

QStringList touchingTheSystem(const QList<QStringList> &commands)
{
    QStringList touching;
    for (const QStringList &command : commands) {
        if (touchesTheSystem(command))
            touching << command.join(' ');
    }
    return touching;
}

} // namespace

void tst_Installs::failedCopiesLeaveTheOldLibrariesWhole_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("the partition fills during the copies") << "full";
    QTest::newRow("a copy ended at its time limit") << "time limit";
}

// The old libraries are on the board before the update. The first of the new ones is small and is
// installed; the copy of the second runs out of room or out of time. Each library is then the old one or
// the new one, whole; the temporaries left are no libraries to any reader. The next start, with room
// and time again, installs every library over what the failed one left.
void tst_Installs::failedCopiesLeaveTheOldLibrariesWhole()
{
    QFETCH(QString, fault);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString app = device.appDir();
    const QString system = device.systemDir(kLibDir);
    device.setSystemLibraries({});
    const QStringList names = Steps::linkedLibraries();
    QStringList sorted = names;
    sorted.sort(Qt::CaseInsensitive);
    const QString installedFirst = sorted.at(0);
    const QString failing = sorted.at(1);
    for (const QString &name : names) {
        writeBytes(system + "/" + name, oldLibrary(name));
        device.writeAppFile("Lib/" + name, newLibrary(name, name == installedFirst ? 16 * 1024 : 300 * 1024));
    }
    device.writeConfig(
        configWithDue({"Lib"}, fault == "time limit" ? QJsonObject{{"TimeLimitSeconds", 2}} : QJsonObject{}));
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    QJsonArray rules = installsPerformed(device) + rebootEndsTool();
    if (fault == "full") {
        // The room was there when the section looked (the tool is pointed at a folder with room), and is
        // gone by the time of the copies, as when another writer fills the partition meanwhile.
        device.useSmallFileSystemAt(kLibDir, QStringLiteral("256k"));
        device.setEnvironmentValue("UPDATE_CHECK_SYSTEM_ROOT", device.rootPath() + "/with-room");
    } else {
        rules.prepend(rule(copyLib(app + "/Lib/" + failing), {{"sleepMs", 8000}}));
    }
    device.setSudoRules(rules);

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    const QList<QStringList> commands = device.commands();
    for (const QString &name : names) {
        const bool installed = name == installedFirst;
        const QByteArray expected = installed ? readBytes(app + "/Lib/" + name) : oldLibrary(name);
        QVERIFY2(readBytes(system + "/" + name) == expected, qPrintable(name));
        QCOMPARE(commands.contains(installLib(app + "/Lib/" + name).last()), installed);
    }
    QStringList links;
    for (const LibLink &link : Steps::libLinks())
        links << link.name;
    for (const QString &entry : entriesOf(system))
        QVERIFY2(names.contains(entry) || links.contains(entry) || isTemporary(entry), qPrintable(entry));
    QCOMPARE(stillDue(device), QStringList{"Lib"});
    QCOMPARE(device.readResultFile().value("UpdateAttempts").toObject().value("Count"), QJsonValue(1));
    const QJsonObject failure = failures(device).value(0);
    QCOMPARE(failure.value("section"), QJsonValue("Lib"));
    QCOMPARE(failure.value("what"), QJsonValue("copying the library " + failing));
    if (fault == "full") {
        QCOMPARE(failure.value("text"),
                 QJsonValue("Failed: sudo " + copyLib(app + "/Lib/" + failing).join(' ') + " (exit 1)"));
        QVERIFY2(failure.value("lastOutputLine").toString().contains("No space left on device"),
                 qPrintable(failure.value("lastOutputLine").toString()));
    } else {
        QCOMPARE(failure.value("outcome"), QJsonValue("timeLimit"));
        QVERIFY(logLines(device).contains(
            "Libraries is left for the next start: a command of it did not end within its time limit."));
        QCOMPARE(touchingTheSystem(commands).size(), 4);
    }

    device.useSmallFileSystemAt(kLibDir, QString());
    device.setEnvironmentValue("UPDATE_CHECK_SYSTEM_ROOT", device.systemDir());
    device.setSudoRules(installsPerformed(device) + rebootEndsTool());
    const SimulatedDevice::Run next = device.run({"-r", "1"});

    QVERIFY2(next.finished, qPrintable(next.debugOutput));
    QCOMPARE(stillDue(device), QStringList{});
    for (const QString &name : names)
        QVERIFY2(readBytes(system + "/" + name) == readBytes(app + "/Lib/" + name), qPrintable(name));
    for (const QString &entry : entriesOf(system))
        QVERIFY2(!isTemporary(entry), qPrintable(entry));
}

// A process that has the old library mapped keeps its pages: the new one is another file, renamed into
// its place, never the old one written over.
void tst_Installs::replacedLibraryKeepsItsReadersPages()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString installed = device.systemDir(kLibDir) + "/librockchip_mpp.so.0";
    writeBytes(installed, oldLibrary("librockchip_mpp.so.0"));
    device.writeAppFile("Lib/librockchip_mpp.so.0", newLibrary("librockchip_mpp.so.0", 20000));
    device.writeConfig(configWithDue({"Lib"}));
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    device.setSudoRules(installsPerformed(device) + rebootEndsTool());
    QFile mapped(installed);
    QVERIFY(mapped.open(QIODevice::ReadOnly));
    const uchar *pages = mapped.map(0, mapped.size());
    QVERIFY(pages);
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(installed).constData(), &before), 0);

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(stillDue(device), QStringList{});
    QCOMPARE(readBytes(installed), readBytes(device.appDir() + "/Lib/librockchip_mpp.so.0"));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(pages), int(mapped.size())),
             oldLibrary("librockchip_mpp.so.0"));
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(installed).constData(), &after), 0);
    QVERIFY(after.st_ino != before.st_ino);
}

void tst_Installs::noRoomRefusesBeforeAnythingIsTouched_data()
{
    QTest::addColumn<QString>("section"); // empty: the legacy preparation
    QTest::addColumn<QString>("smallFolder");
    QTest::addColumn<QString>("folders"); // as the failure names them
    QTest::newRow("Lib") << "Lib" << kLibDir << kLibDir;
    QTest::newRow("Driver") << "Driver" << QStringLiteral("/opt") << QStringLiteral("/opt");
    QTest::newRow("AutoRun") << "AutoRun" << QStringLiteral("/etc")
                             << QStringLiteral("/etc/xdg/autostart, /etc");
    QTest::newRow("legacy preparation") << QString() << kLibDir << kLibDir;
}

// The section looks at the file systems its files go onto before it touches anything: without room for
// them all and a margin, it fails, nothing of it runs, the old files stay, and it stays due as after any
// failure.
void tst_Installs::noRoomRefusesBeforeAnythingIsTouched()
{
    QFETCH(QString, section);
    QFETCH(QString, smallFolder);
    QFETCH(QString, folders);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QByteArray large(600 * 1024, 'n');
    device.writeAppFile("AutoRun/update_check.desktop", kToolEntry);
    device.writeAppFile("AutoRun/sysctl.conf", large);
    device.writeAppFile("AutoRun/rc.local", "#!/bin/sh\n");
    device.writeAppFile("Driver/a.ko", large);
    device.writeAppFile("Driver/uvc-gadget", "program");
    device.writeAppFile("Lib/librockchip_mpp.so.0", large);
    device.writeAppFile("OTA_UpdateConfig_From107.json", QJsonDocument(configWithDue({})).toJson());
    writeBytes(device.systemDir(kAutostart) + "/tarvell.desktop", kCameraEntry);
    writeBytes(device.systemDir(kLibDir) + "/librockchip_mpp.so.0", oldLibrary("librockchip_mpp.so.0"));
    device.useSmallFileSystemAt(smallFolder, QStringLiteral("1m"));
    device.writeConfig(configWithDue(section.isEmpty() ? QStringList() : QStringList{section}));
    if (!section.isEmpty())
        device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    device.setSudoRules(installsPerformed(device) + rebootEndsTool());

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    const QList<QStringList> commands = device.commands();
    QVERIFY2(touchingTheSystem(commands).isEmpty(), qPrintable(touchingTheSystem(commands).join('\n')));
    QVERIFY(commands.contains(launchApp(device.appDir())));
    QCOMPARE(readBytes(device.systemDir(kAutostart) + "/tarvell.desktop"), kCameraEntry);
    QCOMPARE(readBytes(device.systemDir(kLibDir) + "/librockchip_mpp.so.0"),
             oldLibrary("librockchip_mpp.so.0"));
    const QJsonObject failure = failures(device).value(0);
    const QString text = failure.value("text").toString();
    QVERIFY2(text.startsWith("Failed: not enough free space for the new files in " + folders + ": "),
             qPrintable(text));
    QVERIFY2(text.endsWith(" bytes needed (a margin of 1048576 bytes included); nothing is changed."),
             qPrintable(text));
    QVERIFY(logLines(device).contains(text));
    if (section.isEmpty()) {
        QCOMPARE(device.readResultFile().value("LegacyAttempts").toObject().value("Count"), QJsonValue(1));
        QVERIFY(!device.readResultFile().contains("LegacyPrepared"));
    } else {
        QCOMPARE(failure.value("section"), QJsonValue(section));
        QCOMPARE(stillDue(device), QStringList{section});
        QCOMPARE(device.readResultFile().value("UpdateAttempts").toObject().value("Count"), QJsonValue(1));
    }
}

void tst_Installs::desktopEntrySwapAlwaysLeavesAnEntry_data()
{
    QTest::addColumn<int>("call");      // of the swap's commands, from 1; 0: none
    QTest::addColumn<QString>("fault"); // "cut" before the call, "cut after" it, "fails", or a source entry
    // The swap's commands, as a board from 1.0.7 without Lib and Driver folders starts with them.
    const int calls = int(desktopEntries(QStringLiteral("/a")).size());
    for (int call = 1; call <= calls; ++call) {
        QTest::addRow("cut at call %d", call) << call << "cut";
        QTest::addRow("cut right after call %d", call) << call << "cut after";
        QTest::addRow("call %d fails", call) << call << "fails";
    }
    QTest::newRow("no entry in the payload") << 0 << "missing";
    QTest::newRow("a folder in the entry's place") << 0 << "folder";
    QTest::newRow("a link in the entry's place") << 0 << "link";
}

// A board coming from 1.0.7 has only the camera application's entry in its autostart folder. Whatever
// becomes of any command of the swap (a power cut before or after it, a failure), something that starts
// the tool or the camera application is left there, whole; and the starts that follow end with the tool's
// own entry in place and the camera application's gone. Without a usable entry in the payload nothing
// is removed.
void tst_Installs::desktopEntrySwapAlwaysLeavesAnEntry()
{
    QFETCH(int, call);
    QFETCH(QString, fault);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString app = device.appDir();
    const QString entry = app + "/AutoRun/update_check.desktop";
    device.makeAppFolder("AutoRun");
    if (fault == "folder") {
        device.makeAppFolder("AutoRun/update_check.desktop");
    } else if (fault == "link") {
        device.writeAppFile("AutoRun/real.desktop", kToolEntry);
        QVERIFY(QFile::link(app + "/AutoRun/real.desktop", entry));
    } else if (fault != "missing") {
        device.writeAppFile("AutoRun/update_check.desktop", kToolEntry);
    }
    device.writeAppFile("OTA_UpdateConfig_From107.json", QJsonDocument(configWithDue({})).toJson());
    device.writeConfig(configWithDue({}));
    const QString autostart = device.systemDir(kAutostart);
    const QString applications = device.systemDir("/usr/share/applications");
    writeBytes(autostart + "/tarvell.desktop", kCameraEntry);
    writeBytes(applications + "/tarvell.desktop", kCameraEntry);
    const QJsonArray performedRules =
        installsPerformed(device) + performed(installConfigVariant(app)) + rebootEndsTool();
    const QList<QStringList> swap = desktopEntries(app + "/AutoRun");
    QJsonArray rules = performedRules;
    if (call > 0) {
        const QStringList command = swap.at(call - 1);
        QJsonObject behaviour{{"onCall", call}};
        if (fault == "fails")
            behaviour.insert("exit", 1);
        else
            behaviour.insert("endCaller", true);
        // Cut right after a command: it is made, and the tool is gone before it hears of it. A full sync
        // is not made: it would sync this machine's disks.
        const QJsonObject made = performedOnTheSystem(device);
        if (fault == "cut after" && command != sync()) {
            for (auto it = made.begin(); it != made.end(); ++it)
                behaviour.insert(it.key(), it.value());
        }
        // The fault comes at that call, whatever it is; only a cut after it needs to know the command.
        rules.prepend(rule(fault == "cut after" ? command : QStringList(), behaviour));
    }
    device.setSudoRules(rules);

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    const auto startable = [&] {
        return readBytes(autostart + "/tarvell.desktop") == kCameraEntry ||
               readBytes(autostart + "/update_check.desktop") == kToolEntry;
    };
    QVERIFY2(startable(), qPrintable(entriesOf(autostart).join(", ")));
    for (const QString &name : entriesOf(autostart))
        QVERIFY2(name == "tarvell.desktop" || name == "update_check.desktop" || isTemporary(name),
                 qPrintable(name));
    const QList<QStringList> commands = device.commands();
    if (call == 0) {
        for (const QStringList &command : commands)
            QVERIFY2(!command.join(' ').contains("/etc/xdg/autostart") &&
                         !command.join(' ').contains("/usr/share/applications"),
                     qPrintable(command.join(' ')));
        QCOMPARE(readBytes(autostart + "/tarvell.desktop"), kCameraEntry);
        const QString text = failures(device).value(0).value("text").toString();
        QVERIFY2(text.endsWith(": " + entry), qPrintable(text));
        QCOMPARE(device.readResultFile().value("LegacyAttempts").toObject().value("Count"), QJsonValue(1));
        return;
    }
    // Once an install failed nothing more of the swap runs: neither the other install nor a removal.
    const int installs = int(swap.size()) - 3;
    if (fault == "fails" && call <= installs) {
        for (const QStringList &later : swap.mid(call))
            QVERIFY2(later == sync() || !commands.contains(later), qPrintable(later.join(' ')));
    }

    // The starts that follow, without the fault, finish the swap.
    device.setSudoRules(performedRules);
    for (int start = 0; start < 3 && !device.readResultFile().contains("LegacyPrepared"); ++start) {
        QVERIFY(device.run({"-r", "1"}).finished);
        QVERIFY(startable());
    }
    QVERIFY(device.readResultFile().contains("LegacyPrepared"));
    // A removal that fails does not fail the swap (rm -rf fails only where the folder itself refuses):
    // the camera application's entry then stays beside the tool's.
    const QStringList removals = desktopEntryRemovals().value(call - installs - 2);
    const auto leftIn = [&](const QString &folder) {
        const bool kept =
            fault == "fails" && removals.value(2).startsWith(folder.mid(device.systemDir().size()));
        return kept ? QStringList{"tarvell.desktop", "update_check.desktop"}
                    : QStringList{"update_check.desktop"};
    };
    QCOMPARE(entriesOf(autostart), leftIn(autostart));
    QCOMPARE(readBytes(autostart + "/update_check.desktop"), kToolEntry);
    QCOMPARE(entriesOf(applications), leftIn(applications));
}

void tst_Installs::linkedPayloadFoldersAreRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("withinThePayload");
    QTest::newRow("Lib out of the payload") << "Lib"
                                            << "Lib" << false;
    QTest::newRow("Driver out of the payload") << "Driver"
                                               << "Driver" << false;
    QTest::newRow("AutoRun out of the payload") << "AutoRun"
                                                << "AutoRun" << false;
    QTest::newRow("Kernel out of the payload") << "Kernel"
                                               << "Kernel" << false;
    QTest::newRow("Lib within the payload") << "Lib"
                                            << "Lib" << true;
}

// A payload folder that is a link out of the application directory would have its files installed as
// root from wherever it leads: the section fails, nothing of it is copied or installed, and it stays due.
// A link to a folder within the application directory is the payload's own, and is used.
void tst_Installs::linkedPayloadFoldersAreRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, folder);
    QFETCH(bool, withinThePayload);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString app = device.appDir();
    const QString target = withinThePayload ? app + "/" + folder + "-1.2" : device.rootPath() + "/elsewhere";
    QVERIFY(QDir().mkpath(target));
    const QMap<QString, QStringList> files{{"Lib", {"librockchip_mpp.so.0"}},
                                           {"Driver", {"a.ko", "uvc-gadget"}},
                                           {"AutoRun", {"update_check.desktop", "sysctl.conf", "rc.local"}},
                                           {"Kernel", {}}};
    for (const QString &name : files.value(folder))
        writeBytes(target + "/" + name, "payload");
    if (folder == "Kernel")
        writeDebianPackage(target + "/linux-image-legacy-rockchip-rk3588_2.0_arm64.deb",
                           "linux-image-legacy-rockchip-rk3588", "2.0");
    QVERIFY(QFile::link(target, app + "/" + folder));
    device.writeConfig(configWithDue({section}));
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    device.setSudoRules({rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    const QList<QStringList> commands = device.commands();
    if (withinThePayload) {
        QVERIFY(commands.contains(copyLib(app + "/Lib/librockchip_mpp.so.0")));
        QCOMPARE(stillDue(device), QStringList{});
        return;
    }
    const QString refusal = QStringLiteral("Refused: the link leads out of the payload: %1 -> %2")
                                .arg(app + "/" + folder, target);
    QVERIFY2(logLines(device).contains(refusal), qPrintable(logLines(device).join('\n')));
    QCOMPARE(failures(device).value(0).value("text"), QJsonValue(refusal));
    QVERIFY2(touchingTheSystem(commands).isEmpty(), qPrintable(touchingTheSystem(commands).join('\n')));
    for (const QStringList &command : commands)
        QVERIFY2(!command.join(' ').contains(target) && !command.join(' ').contains(app + "/" + folder),
                 qPrintable(command.join(' ')));
    QCOMPARE(stillDue(device), QStringList{section});
    QCOMPARE(device.readResultFile().value("UpdateAttempts").toObject().value("Count"), QJsonValue(1));
}

QTEST_GUILESS_MAIN(tst_Installs)
#include "tst_installs.moc"
