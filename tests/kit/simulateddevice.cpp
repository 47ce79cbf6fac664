/*
 * Lays out a simulated board under one root folder and runs the real tool on it in a sandbox, with
 * a fake sudo that follows rules and logs what it is asked. The setters write fixtures or note
 * settings in members, and runUntil() gathers them into one SandboxRun::Launch, so a change counts
 * from the next run. What the tool did is then read back from its journal and from the sudo log.
 * DeviceCommands spells out the tool's commands as argument lists, in the order they belong, and
 * builds sudo rules from them.
 */
#include "simulateddevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "journal.h"
#include "kernelinstall.h"
#include "sandboxrun.h"
#include "steps.h"

namespace {

// The sandbox's set-up and the tool's start-up, up to its first sign of life: seconds on a busy machine,
// more under the emulator.
constexpr qint64 kStartLimitMs = 180000;

// A fixture that cannot be written leaves nothing to test.
void writeAll(const QString &path, const QByteArray &content)
{
    if (!SandboxRun::writeFile(path, content))
        qFatal("cannot write the fixture %s", qPrintable(path));
}

QByteArray indented(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace

// Leaves a device that can run at once, with its kernel package installed and the libraries the
// tool links to in place. A test calls the setters again where it needs another state.
SimulatedDevice::SimulatedDevice()
{
    QDir(m_root.path()).mkpath(QStringLiteral("app"));
    // As the board has it, whatever this machine's umask: a folder that others can write would not hold
    // the locks.
    QDir().mkpath(pellavoDir());
    ::chmod(QFile::encodeName(pellavoDir()).constData(), 0755);
    // Open to everyone but sticky, as /tmp is: each user can add entries, while others' entries
    // cannot be removed or renamed by an ordinary user.
    QDir().mkpath(systemLockDir());
    ::chmod(QFile::encodeName(systemLockDir()).constData(), 01777);
    m_environment.insert(QStringLiteral("UPDATE_CHECK_SYSTEM_LOCK_DIR"), systemLockDir());
    // QFile::copy() makes no folders and does not overwrite, so the application folder has to
    // exist by now and must not hold the tool yet.
    const QString tool = appDir() + QStringLiteral("/update_check");
    if (!QFile::copy(QStringLiteral(UPDATE_CHECK_EXECUTABLE), tool))
        qFatal("cannot copy the tool into the simulated device");
    setKernelPackageStatus(QStringLiteral("install ok installed"));
    setSystemLibraries(Steps::linkedLibraries());
}

// The tool's user in the sandbox is the namespace's root, whoever runs the tests.
QString SimulatedDevice::ownLockFolder() const
{
    return systemLockDir() + QStringLiteral("/update_check-0");
}

// For code under test in this process, not for a device: the variable is set in the test program's
// own environment and stays set for the tests that run after it.
void provideSystemLibraries(const QString &folder)
{
    for (const QString &name : Steps::linkedLibraries())
        writeAll(folder + Steps::kSystemLibraryDir + QLatin1Char('/') + name, "library");
    qputenv("UPDATE_CHECK_SYSTEM_ROOT", QFile::encodeName(folder));
}

// `systemFolder` is a path as the board has it, appended as it stands: "/opt" becomes system/opt
// under the root, while "opt" would run on into "systemopt".
QString SimulatedDevice::systemDir(const QString &systemFolder) const
{
    return m_root.filePath(QStringLiteral("system")) + systemFolder;
}

void SimulatedDevice::setSystemLibraries(const QStringList &names)
{
    // Removed first, so that `names` is the whole set and nothing of an earlier call remains. Made
    // again even for an empty list, which then gives an empty folder and not a missing one.
    const QString folder = systemDir(Steps::kSystemLibraryDir);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const QString &name : names)
        writeAll(folder + QLatin1Char('/') + name, "library");
    m_environment.insert(QStringLiteral("UPDATE_CHECK_SYSTEM_ROOT"), systemDir());
}

// Only notes the size; the next runUntil() passes it to the sandbox. An empty `size` takes an
// earlier one back, and the folder itself stays.
void SimulatedDevice::useSmallFileSystemAt(const QString &systemFolder, const QString &size)
{
    QDir().mkpath(systemDir(systemFolder));
    if (size.isEmpty())
        m_smallFileSystems.remove(systemFolder);
    else
        m_smallFileSystems.insert(systemFolder, size);
}

void SimulatedDevice::writeAppFile(const QString &relativePath, const QByteArray &content)
{
    writeAll(appDir() + QLatin1Char('/') + relativePath, content);
}

void SimulatedDevice::makeAppFolder(const QString &relativePath)
{
    QDir(appDir()).mkpath(relativePath);
}

void SimulatedDevice::writeConfig(const QJsonObject &config)
{
    writeAll(configPath(), indented(config));
}

QJsonObject SimulatedDevice::readConfig() const
{
    // Text that does not parse as a JSON object comes back as an empty object, so an empty result
    // alone does not show that the file was well formed.
    return QJsonDocument::fromJson(SandboxRun::readFile(configPath())).object();
}

void SimulatedDevice::writeResultFile(const QJsonObject &result)
{
    writeAll(resultFilePath(), indented(result));
}

// A package database with this one package in it. `status` is dpkg's triple of wanted action,
// error flag and state: "install ok installed" is a complete install. The blank line at the end
// closes the entry.
void SimulatedDevice::setKernelPackageStatus(const QString &status)
{
    writeAll(dpkgAdminDir() + QStringLiteral("/status"),
             QStringLiteral("Package: linux-image-legacy-rockchip-rk3588\nStatus: %1\nVersion: 1\n"
                            "Architecture: all\nMaintainer: board\nDescription: kernel\n\n")
                 .arg(status)
                 .toUtf8());
    m_environment.insert(QStringLiteral("UPDATE_CHECK_DPKG_ADMIN_DIR"), dpkgAdminDir());
}

// Takes the bytes as they are, so a test can leave a truncated or otherwise broken result file,
// which writeResultFile() cannot produce.
void SimulatedDevice::writeResultFileText(const QByteArray &text)
{
    writeAll(resultFilePath(), text);
}

QJsonObject SimulatedDevice::readResultFile() const
{
    return QJsonDocument::fromJson(SandboxRun::readFile(resultFilePath())).object();
}

bool SimulatedDevice::resultFileExists() const
{
    return QFileInfo::exists(resultFilePath());
}

void SimulatedDevice::setSudoRules(const QJsonArray &rules)
{
    writeAll(rulesPath(), QJsonDocument(rules).toJson());
}

SimulatedDevice::Run SimulatedDevice::run(const QStringList &arguments, int idleLimitMs)
{
    // A stop condition that never holds: the run lasts until the tool exits or a time limit ends
    // it.
    return runUntil(
        arguments, [](const QString &) { return false; }, idleLimitMs);
}

SimulatedDevice::Run SimulatedDevice::runUntil(const QStringList &arguments,
                                               const std::function<bool(const QString &)> &stopWhen,
                                               int idleLimitMs)
{
    SandboxRun::Launch launch;
    launch.sandbox = QStringLiteral(SANDBOX_PROGRAM);
    launch.fakeSudo = QStringLiteral(FAKE_SUDO_EXECUTABLE);
    launch.root = m_root.path();
    launch.withPellavo = m_withPellavo;
    launch.pellavoSize = m_pellavoSize;
    // Each entry is a folder relative to the root, laid out as systemDir() does, and its size:
    // size S for /opt goes in as "system/opt=S".
    for (auto it = m_smallFileSystems.cbegin(); it != m_smallFileSystems.cend(); ++it)
        launch.smallFileSystems << QStringLiteral("system%1=%2").arg(it.key(), it.value());
    // The emulator's command line is a list joined by semicolons. Its words come before the tool's
    // path; with no words in it the tool is started directly.
    launch.command = QString::fromUtf8(UPDATE_CHECK_EMULATOR).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    launch.command << appDir() + QStringLiteral("/update_check") << arguments;
    launch.environment = SandboxRun::environment(sudoLogPath(), rulesPath());
    // The order matters: the device's values replace those of the sandbox's environment, and the
    // removals come last, so a removed variable is absent even if the device sets it.
    launch.environment.insert(m_environment);
    for (const QString &name : m_removedVariables)
        launch.environment.remove(name);
    launch.standardInputOpen = m_standardInputOpen;
    launch.standardOutputOnATerminal = m_standardOutputOnATerminal;
    launch.watchedFiles = {journalPath(), sudoLogPath()};
    launch.startLimitMs = kStartLimitMs;
    launch.idleLimitMs = idleLimitMs;
    launch.stopWhen = stopWhen;

    const SandboxRun::Outcome outcome = SandboxRun::run(launch);
    Run result;
    result.started = outcome.started;
    // Any ending but the tool's own exit leaves this false, so check it before relying on
    // exitCode.
    result.finished = outcome.ending == SandboxRun::Outcome::Ending::Exited;
    result.exitCode = outcome.exitCode;
    result.exitStatus = outcome.exitStatus;
    result.debugOutput = outcome.output;
    result.standardOutput = outcome.standardOutput;
    result.standardError = outcome.standardError;
    return result;
}

QList<QJsonObject> SimulatedDevice::journalEvents() const
{
    return Journal::readEvents(journalPath());
}

QList<QStringList> SimulatedDevice::commands() const
{
    return SandboxRun::readSudoLog(sudoLogPath());
}

// Lets a test look at the commands of its next run alone. Without a log there is nothing to
// remove, and that is no error.
void SimulatedDevice::clearCommands()
{
    QFile::remove(sudoLogPath());
}

// Builds a real package with dpkg-deb from a temporary tree, which is deleted on return. A
// negative `installedKiB` leaves the Installed-Size field out; 0 is written as 0.
void writeDebianPackage(const QString &path, const QString &package, const QString &version,
                        const QString &architecture, qint64 installedKiB)
{
    QTemporaryDir tree;
    writeAll(tree.filePath(QStringLiteral("DEBIAN/control")),
             QStringLiteral("Package: %1\nVersion: %2\nArchitecture: %3\nMaintainer: Test <test@localhost>\n"
                            "Description: stand-in package for the tests\n")
                 .arg(package, version, architecture)
                 .toUtf8());
    // The size can simply be appended as a further field because the text written above ends with
    // a line break.
    const QString control = tree.filePath(QStringLiteral("DEBIAN/control"));
    if (installedKiB >= 0)
        writeAll(control, SandboxRun::readFile(control) +
                              "Installed-Size: " + QByteArray::number(installedKiB) + '\n');
    // Gives the package one installed file, whose content tells which version was unpacked.
    writeAll(tree.filePath(QStringLiteral("usr/share/doc/") + package + QStringLiteral("/version")),
             version.toUtf8());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess build;
    // --root-owner-group records root as the owner of the packed files, though the tests may run
    // as another user.
    build.start(QStringLiteral("dpkg-deb"),
                {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), tree.path(), path});
    // waitForFinished() gives up after its default of 30 seconds, which counts as a failed build
    // here.
    if (!build.waitForFinished() || build.exitStatus() != QProcess::NormalExit || build.exitCode() != 0)
        qFatal("cannot build the package %s: %s", qPrintable(path), build.readAllStandardError().constData());
}

namespace DeviceCommands {

QStringList sync()
{
    return {QStringLiteral("sync")};
}

// -n skips the sync and -f does not go through an orderly shutdown, so data must have been synced
// before this command.
QStringList reboot()
{
    return {QStringLiteral("reboot"), QStringLiteral("-nf")};
}

QList<QStringList> syncs(int times)
{
    QList<QStringList> commands;
    for (int i = 0; i < times; ++i)
        commands << sync();
    return commands;
}

// "/opt/a.ko" gives "/opt/.a.ko.update_check-new". Being in the destination's own folder, it is
// normally on the same file system, where mv is a single rename.
QString temporaryOf(const QString &destination)
{
    const QFileInfo file(destination);
    return file.path() + "/." + file.fileName() + ".update_check-new";
}

// -T takes the last argument as the file's own name, never as a folder to copy into, and
// --remove-destination unlinks a leftover there rather than writing through it.
QStringList copyTo(const QString &source, const QString &destination)
{
    return {"cp", "-rfT", "--remove-destination", source, temporaryOf(destination)};
}

// Copy, flush, rename: the flush has to precede the rename, or a power cut could leave the final
// name on a file whose content never reached the disk. A link has no content of its own and sync
// would follow it to its target, so that step is left out.
QList<QStringList> install(const QString &source, const QString &destination, bool link)
{
    QList<QStringList> commands{copyTo(source, destination)};
    if (!link)
        commands << QStringList{"sync", "--", temporaryOf(destination)};
    commands << QStringList{"mv", "-fT", temporaryOf(destination), destination};
    return commands;
}

QString named(const QString &folder, const QString &file)
{
    return folder + "/" + QFileInfo(file).fileName();
}

// The full sync stands between the new entries and the removals, so that the new ones are on disk
// before the tarvell.desktop files go.
QList<QStringList> desktopEntries(const QString &autoRunDir)
{
    const QString entry = autoRunDir + QStringLiteral("/update_check.desktop");
    return install(entry, "/etc/xdg/autostart/update_check.desktop") +
           install(entry, "/usr/share/applications/update_check.desktop") + QList<QStringList>{sync()} +
           desktopEntryRemovals();
}

QList<QStringList> desktopEntryRemovals()
{
    return {{"rm", "-rf", "/etc/xdg/autostart/tarvell.desktop"},
            {"rm", "-rf", "/usr/share/applications/tarvell.desktop"}};
}

// The first command of installLib() alone, for a test that is about the copy; copyDriver() and
// copyUvcGadget() relate to their installs in the same way.
QStringList copyLib(const QString &file)
{
    return copyTo(file, named("/usr/lib/aarch64-linux-gnu", file));
}

QList<QStringList> installLib(const QString &file, bool link)
{
    return install(file, named("/usr/lib/aarch64-linux-gnu", file), link);
}

// Two links for each library, making a chain: librockchip_mpp.so leads to librockchip_mpp.so.1,
// and that to librockchip_mpp.so.0. -f replaces links that are already there.
QList<QStringList> libLinks()
{
    QList<QStringList> links;
    for (const char *library :
         {"librockchip_vpu", "librockchip_mpp", "libqelv_rockchip_mpp", "libqelv_rockchip_vpu"}) {
        const QString base = QStringLiteral("/usr/lib/aarch64-linux-gnu/") + QLatin1String(library);
        links << QStringList{"ln", "-sf", base + ".so.0", base + ".so.1"};
        links << QStringList{"ln", "-sf", base + ".so.1", base + ".so"};
    }
    return links;
}

QStringList rmmod(const QString &module)
{
    return {QStringLiteral("rmmod"), module};
}

QStringList copyDriver(const QString &file)
{
    return copyTo(file, named("/opt", file));
}

QList<QStringList> installDriver(const QString &file)
{
    return install(file, named("/opt", file));
}

QStringList copyUvcGadget(const QString &driverDir)
{
    return copyTo(driverDir + "/uvc-gadget", "/usr/local/bin/uvc-gadget");
}

QList<QStringList> installUvcGadget(const QString &driverDir)
{
    return install(driverDir + "/uvc-gadget", "/usr/local/bin/uvc-gadget");
}

QList<QStringList> systemSettings(const QString &autoRunDir)
{
    return install(autoRunDir + "/sysctl.conf", "/etc/sysctl.conf") +
           install(autoRunDir + "/rc.local", "/etc/rc.local");
}

// Unlike copyTo(), this keeps the source's mode and owner; a plain copy made through sudo would
// belong to root.
QStringList copyConfigVariant(const QString &appDir)
{
    return {"cp",
            "-rfT",
            "--remove-destination",
            "--preserve=mode,ownership",
            appDir + "/OTA_UpdateConfig_From107.json",
            temporaryOf(appDir + "/OTA_UpdateConfig.json")};
}

QList<QStringList> installConfigVariant(const QString &appDir)
{
    const QString config = appDir + "/OTA_UpdateConfig.json";
    // Written out because install() would begin with copyTo(), which lacks the --preserve option.
    return {copyConfigVariant(appDir),
            {"sync", "--", temporaryOf(config)},
            {"mv", "-fT", temporaryOf(config), config}};
}

QStringList installKernel(const QString &packagePath)
{
    // Taken from the tool's own code, so a change of the arguments there carries over to the
    // tests.
    return KernelInstall::sudoArguments(packagePath);
}

QStringList kernelInstallPrefix()
{
    // The words before the package path, for matching an install of whichever package. This holds
    // as long as the path comes after the third word.
    return installKernel(QString()).mid(0, 3);
}

QStringList aptInstall(const QString &package)
{
    // The option makes apt wait up to 300 seconds for dpkg's lock instead of failing at once.
    return {QStringLiteral("apt-get"), QStringLiteral("-y"),
            QStringLiteral("install"), package,
            QStringLiteral("-o"),      QStringLiteral("DPkg::Lock::Timeout=300")};
}

QStringList launchApp(const QString &appDir)
{
    return {appDir + QStringLiteral("/Tarvex"), QStringLiteral("-r"), QStringLiteral("1")};
}

// Adds the match to a copy of `behaviour`, replacing a "match" already in it: {"reboot"} with
// {"endCaller": true} gives {"endCaller": true, "match": ["reboot"]}.
QJsonObject rule(const QStringList &match, const QJsonObject &behaviour)
{
    QJsonObject rule = behaviour;
    rule.insert("match", QJsonArray::fromStringList(match));
    return rule;
}

QJsonObject rebootEndsTool()
{
    return rule(reboot(), {{"endCaller", true}});
}

// A behaviour without a "match", to be completed by rule(). Each pair leads from a folder of the
// board to its counterpart in this device, so that the commands do not write to the machine's own
// folders.
QJsonObject performedOnTheSystem(const SimulatedDevice &device)
{
    QJsonArray pairs;
    for (const QString &folder : {Steps::kSystemLibraryDir, Steps::kDriverDir, Steps::kProgramDir,
                                  Steps::kSettingsDir, Steps::kApplicationsDir})
        pairs << QJsonArray{folder, device.systemDir(folder)};
    return {{"perform", true}, {"mapPrefix", pairs}};
}

// One rule per command with its full argument list. No paths are mapped, so this suits commands
// whose paths already lie inside the device, such as those of installConfigVariant().
QJsonArray performed(const QList<QStringList> &commands)
{
    QJsonArray rules;
    for (const QStringList &command : commands)
        rules << rule(command, {{"perform", true}});
    return rules;
}

QJsonArray installsPerformed(const SimulatedDevice &device)
{
    // This local hides the function performed() for the rest of the body.
    const QJsonObject performed = performedOnTheSystem(device);
    QJsonArray rules;
    // "sync" is given with its "--" to mean the flush of a single file in install(), not the bare
    // sync() of the whole machine.
    for (const QStringList &command : QList<QStringList>{{"cp"}, {"sync", "--"}, {"mv"}, {"rm"}, {"ln"}})
        rules << rule(command, performed);
    return rules;
}

} // namespace DeviceCommands

QList<QJsonObject> eventsNamed(const SimulatedDevice &device, const QString &name)
{
    QList<QJsonObject> found;
    for (const QJsonObject &event : device.journalEvents()) {
        if (event.value("event") == QJsonValue(name))
            found << event;
    }
    return found;
}

QStringList logLines(const SimulatedDevice &device)
{
    QStringList lines;
    for (const QJsonObject &event : device.journalEvents()) {
        // Prefers the English text and falls back to "text". An event with neither still adds an
        // empty line, so lines and log events stay one to one.
        if (event.value("event") == QJsonValue("log"))
            lines << event.value("english").toString(event.value("text").toString());
    }
    return lines;
}

// What follows "sudo" in a journalled command, also when a shell runs it: {"/bin/sh", "-c", "nice
// sudo cp a b"} is split into words, "sudo" is found at index 1, and {"cp", "a", "b"} is returned.
QStringList sudoArgumentsOf(const QJsonObject &event)
{
    QStringList command;
    for (const QJsonValue &argument : event.value("command").toArray())
        command << argument.toString();
    // A plain split at blanks that knows no quoting: a quoted argument with a blank in it comes
    // out as two words.
    if (command.size() == 3 && command.first() == "/bin/sh")
        command = command.last().split(' ');
    // Looks for the exact word, so "/usr/bin/sudo" does not count. A command without it gives an
    // empty list, just as a bare "sudo" does.
    const qsizetype sudo = command.indexOf(QStringLiteral("sudo"));
    return sudo < 0 ? QStringList() : command.mid(sudo + 1);
}
