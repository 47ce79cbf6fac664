#include "steps.h"

#include "commandrunner.h"
#include "kernelinstall.h"
#include "updateconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

#include <dirent.h>

namespace {

const QString kSudo = QStringLiteral("sudo");

// Progress lines grow by a run of dots chosen by a step counter, so a long step still looks alive.
constexpr int kCopyDotCounts[] = {2, 4, 6, 8, 11, 16};

QString copyLine(const QString &text, int index)
{
    return text + QString(kCopyDotCounts[index % 6], QLatin1Char('.'));
}

Command sudo(const QStringList &arguments, const CommandWords &words, int timeLimitSeconds,
             bool decides = true)
{
    return {Command::Kind::Sudo, arguments, words, decides, timeLimitSeconds};
}

Command shellLine(const QString &line, const CommandWords &words, int timeLimitSeconds)
{
    return {Command::Kind::ShellLine, {line}, words, false, timeLimitSeconds};
}

// What a copy says of itself depends on where the file goes: a library, a driver, a start-up entry.
using CopyWords = CommandWords (*)(const QString &fileName);

Command needingEarlier(Command command)
{
    command.needsEarlier = true;
    return command;
}

// A file is written beside its destination, flushed, and renamed over it in one step: a copy that fails,
// is cut off or ended at its limit leaves the old file whole, and a process that maps the old one keeps its
// pages. -T takes the last argument as the file itself, never as a folder to copy into. A temporary left by
// an earlier attempt is removed first rather than written through: it may be a link into the folder, and cp
// would write the file it leads to in place. As with cp -rf before, a link within the payload is copied as
// a link; it is not flushed, since the file it leads to may not be in place yet.
QList<Command> installCommands(const QString &source, const QString &destination, const CommandWords &words,
                               const QStringList &copyOptions = {})
{
    const QString temporary = Steps::temporaryFor(destination);
    QList<Command> commands{
        sudo(QStringList{QStringLiteral("cp"), QStringLiteral("-rfT"), QStringLiteral("--remove-destination")}
                 << copyOptions << source << temporary,
             words, TimeLimits::kFileSeconds)};
    if (!QFileInfo(source).isSymLink())
        commands << needingEarlier(
            sudo({QStringLiteral("sync"), QStringLiteral("--"), temporary}, words, TimeLimits::kFileSeconds));
    commands << needingEarlier(sudo({QStringLiteral("mv"), QStringLiteral("-fT"), temporary, destination},
                                    words, TimeLimits::kFileSeconds));
    return commands;
}

// One step installs one file into a system folder, under the name it has in the payload.
Step installStep(const QString &progressLine, const QFileInfo &source, const QString &folder, CopyWords words,
                 const std::optional<Failure> &refusal)
{
    const QString destination = folder + QLatin1Char('/') + source.fileName();
    return {progressLine, installCommands(source.absoluteFilePath(), destination, words(source.fileName())),
            refusal, source.fileName(), Install{source.absoluteFilePath(), destination}};
}

// A module name from a payload file that starts with "-" would reach rmmod as an option; "--" keeps it
// a name. Ordinary names are passed alone.
QStringList rmmodArguments(const QString &moduleName)
{
    if (moduleName.startsWith(QLatin1Char('-')))
        return {QStringLiteral("rmmod"), QStringLiteral("--"), moduleName};
    return {QStringLiteral("rmmod"), moduleName};
}

// A name that is not valid UTF-8 comes back from the listing altered, and would reach the command as a
// file that does not exist, or as another one.
std::optional<Failure> refusalOf(const QFileInfo &file)
{
    if (QFile::exists(file.absoluteFilePath()))
        return std::nullopt;
    return Failure::failed(Failure::Kind::Refusal,
                           QT_TRANSLATE_NOOP("Failure", "the file name is not valid UTF-8: %1"),
                           {file.absoluteFilePath()});
}

// cp -r copies a symbolic link as a link: one that points out of the payload would put that link into a
// system folder, one that dangles would leave a broken library or module there.
std::optional<Failure> linkRefusal(const QFileInfo &link, const QString &payloadDir)
{
    const QString target = link.canonicalFilePath();
    if (target.isEmpty() || !QFileInfo(target).isFile())
        return Failure::refused(QT_TRANSLATE_NOOP("Failure", "the link leads to no file: %1"),
                                {link.absoluteFilePath()});
    if (!target.startsWith(QFileInfo(payloadDir).canonicalFilePath() + QLatin1Char('/')))
        return Failure::refused(QT_TRANSLATE_NOOP("Failure", "the link leads out of the payload: %1 -> %2"),
                                {link.absoluteFilePath(), link.symLinkTarget()});
    return std::nullopt;
}

// Only regular files, and links to regular files within the payload, are handed to cp.
std::optional<Failure> payloadRefusal(const QFileInfo &entry, const QString &payloadDir)
{
    if (entry.isSymLink())
        return linkRefusal(entry, payloadDir);
    if (const std::optional<Failure> nameRefusal = refusalOf(entry))
        return nameRefusal;
    if (!entry.isFile())
        return Failure::refused(QT_TRANSLATE_NOOP("Failure", "not a regular file: %1"),
                                {entry.absoluteFilePath()});
    if (!entry.isReadable())
        return Failure::failed(Failure::Kind::Refusal,
                               QT_TRANSLATE_NOOP("Failure", "the file cannot be read: %1"),
                               {entry.absoluteFilePath()});
    return std::nullopt;
}

// Qt's listing leaves out a name that is not valid UTF-8, and the board would never get that file. Such
// an entry is listed under its name with the bytes replaced, which names no file, so that it is refused.
QFileInfoList undecodableEntries(const QString &dir, const QStringList &nameFilters)
{
    QFileInfoList entries;
    DIR *folder = ::opendir(QFile::encodeName(dir).constData());
    if (!folder)
        return entries;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        const QString decoded = QString::fromUtf8(name);
        if (!name.startsWith('.') && decoded.toUtf8() != name &&
            (nameFilters.isEmpty() || QDir::match(nameFilters, decoded)))
            entries << QFileInfo(dir + QLatin1Char('/') + decoded);
    }
    ::closedir(folder);
    return entries;
}

// Entries of every kind, so that what cannot be copied is named rather than passed over.
QFileInfoList payloadEntries(const QString &dir, const QStringList &nameFilters = {})
{
    return QDir(dir).entryInfoList(nameFilters, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot) +
           undecodableEntries(dir, nameFilters);
}

// The tool's own entry is what starts it at log-in once the camera application's is gone: a link would be
// copied as a link, and could lead nowhere from the autostart folder.
std::optional<Failure> desktopEntryRefusal(const QFileInfo &entry)
{
    if (!entry.exists() && !entry.isSymLink())
        return Failure::failed(Failure::Kind::Refusal,
                               QT_TRANSLATE_NOOP("Failure", "the file is missing: %1"),
                               {entry.absoluteFilePath()});
    if (entry.isSymLink() || !entry.isFile())
        return Failure::refused(QT_TRANSLATE_NOOP("Failure", "not a regular file: %1"),
                                {entry.absoluteFilePath()});
    if (!entry.isReadable())
        return Failure::failed(Failure::Kind::Refusal,
                               QT_TRANSLATE_NOOP("Failure", "the file cannot be read: %1"),
                               {entry.absoluteFilePath()});
    return std::nullopt;
}

QList<Step> unreadableFolder(const QString &dir)
{
    return {{{},
             {},
             Failure::failed(Failure::Kind::Condition,
                             QT_TRANSLATE_NOOP("Failure", "the folder cannot be read: %1"), {dir})}};
}

} // namespace

QStringList Command::programAndArguments() const
{
    if (kind == Kind::ShellLine)
        return CommandRunner::shellCommand(arguments.first());
    if (kind == Kind::Check)
        return arguments;
    if (kind == Kind::SudoInSession)
        return QStringList{QStringLiteral("setsid"), QStringLiteral("-w"), kSudo} + arguments;
    return QStringList{kSudo} + arguments;
}

bool Step::isSyncBurst() const
{
    return !commands.isEmpty() && std::all_of(commands.cbegin(), commands.cend(),
                                              [](const Command &command) { return command.isSync; });
}

QStringList Command::sudoArguments() const
{
    if (kind == Kind::Check)
        return {};
    if (kind != Kind::ShellLine)
        return arguments;
    const QStringList words = QProcess::splitCommand(arguments.first());
    return words.value(0) == kSudo ? words.mid(1) : QStringList();
}

namespace Steps {

const QString kSystemLibraryDir = QStringLiteral("/usr/lib/aarch64-linux-gnu");
const QString kDriverDir = QStringLiteral("/opt");
const QString kProgramDir = QStringLiteral("/usr/local/bin");
const QString kSettingsDir = QStringLiteral("/etc");
const QString kAutostartDir = QStringLiteral("/etc/xdg/autostart");
const QString kApplicationsDir = QStringLiteral("/usr/share/applications");
const QString kCameraApplication = QStringLiteral("Tarvex");
const QStringList kDistributionPackages{QStringLiteral("librga2"), QStringLiteral("avahi-daemon"),
                                        QStringLiteral("avahi-utils")};
const QString kDriverModulePattern = QStringLiteral("*.ko");

const QList<LibLink> &libLinks()
{
    static const QList<LibLink> links{
        {QStringLiteral("librockchip_vpu.so.0"), QStringLiteral("librockchip_vpu.so.1"), 2},
        {QStringLiteral("librockchip_vpu.so.1"), QStringLiteral("librockchip_vpu.so"), 4},
        {QStringLiteral("librockchip_mpp.so.0"), QStringLiteral("librockchip_mpp.so.1"), 7},
        {QStringLiteral("librockchip_mpp.so.1"), QStringLiteral("librockchip_mpp.so"), 12},
        {QStringLiteral("libqelv_rockchip_mpp.so.0"), QStringLiteral("libqelv_rockchip_mpp.so.1"), 18},
        {QStringLiteral("libqelv_rockchip_mpp.so.1"), QStringLiteral("libqelv_rockchip_mpp.so"), 23},
        {QStringLiteral("libqelv_rockchip_vpu.so.0"), QStringLiteral("libqelv_rockchip_vpu.so.1"), 28},
        {QStringLiteral("libqelv_rockchip_vpu.so.1"), QStringLiteral("libqelv_rockchip_vpu.so"), 34},
    };
    return links;
}

QStringList linkedLibraries()
{
    QStringList names;
    for (const LibLink &link : libLinks())
        names << link.name;
    QStringList libraries;
    for (const LibLink &link : libLinks()) {
        if (!names.contains(link.target) && !libraries.contains(link.target))
            libraries << link.target;
    }
    return libraries;
}

QString desktopEntry(const QString &autoRunDir)
{
    return autoRunDir + QStringLiteral("/update_check.desktop");
}

QStringList systemSettingsFiles(const QString &autoRunDir)
{
    return {autoRunDir + QStringLiteral("/sysctl.conf"), autoRunDir + QStringLiteral("/rc.local")};
}

QString uvcGadget(const QString &driverDir)
{
    return driverDir + QStringLiteral("/uvc-gadget");
}

QString temporaryFor(const QString &destination)
{
    const QFileInfo file(destination);
    return file.path() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".update_check-new");
}

std::optional<Failure> payloadFolderRefusal(const QString &dir, const QString &applicationDir)
{
    const QFileInfo folder(dir);
    if (!folder.isSymLink() || !folder.isDir())
        return std::nullopt;
    if (folder.canonicalFilePath().startsWith(QFileInfo(applicationDir).canonicalFilePath() +
                                              QLatin1Char('/')))
        return std::nullopt;
    return Failure::refused(QT_TRANSLATE_NOOP("Failure", "the link leads out of the payload: %1 -> %2"),
                            {folder.absoluteFilePath(), folder.symLinkTarget()});
}

DesktopEntrySwap replaceDesktopEntries(const QString &autoRunDir)
{
    const QFileInfo entry(desktopEntry(autoRunDir));
    const std::optional<Failure> refusal = desktopEntryRefusal(entry);
    // Removing an entry that is not there is fine: only the installs decide.
    return {{installStep({}, entry, kAutostartDir, CommandWords::copyEntry, refusal),
             installStep({}, entry, kApplicationsDir, CommandWords::copyEntry, refusal)},
            {{},
             {shellLine(QStringLiteral("sudo rm -rf /etc/xdg/autostart/tarvell.desktop"),
                        CommandWords::removeOldEntry(), TimeLimits::kFileSeconds),
              shellLine(QStringLiteral("sudo rm -rf /usr/share/applications/tarvell.desktop"),
                        CommandWords::removeOldEntry(), TimeLimits::kFileSeconds)},
             {}}};
}

QList<Step> copyLibs(const QString &libDir)
{
    if (!QFileInfo(libDir).isReadable())
        return unreadableFolder(libDir);
    QList<Step> steps;
    const QFileInfoList libraries = payloadEntries(libDir);
    for (int i = 0; i < libraries.size(); ++i) {
        const QFileInfo &library = libraries.at(i);
        steps << installStep(copyLine(QStringLiteral("Copy Libs"), i), library, kSystemLibraryDir,
                             CommandWords::copyLibrary, payloadRefusal(library, libDir));
    }
    return steps;
}

QList<Step> createLibLinks(const QStringList &availableTargets)
{
    // -f replaces a link left by an earlier run, so that a retry succeeds.
    QList<Step> steps;
    const QList<std::optional<Failure>> refusals = linkRefusals(availableTargets);
    for (qsizetype i = 0; i < libLinks().size(); ++i) {
        const LibLink &link = libLinks().at(i);
        steps.append({QStringLiteral("Create Link") + QString(link.dots, QLatin1Char('.')),
                      {sudo({QStringLiteral("ln"), QStringLiteral("-sf"),
                             kSystemLibraryDir + QLatin1Char('/') + link.target,
                             kSystemLibraryDir + QLatin1Char('/') + link.name},
                            CommandWords::linkLibrary(link.name), TimeLimits::kFileSeconds)},
                      refusals.at(i)});
    }
    return steps;
}

QList<std::optional<Failure>> linkRefusals(QStringList availableTargets)
{
    QList<std::optional<Failure>> refusals;
    for (const LibLink &link : libLinks()) {
        if (availableTargets.contains(link.target)) {
            availableTargets << link.name;
            refusals << std::nullopt;
        } else {
            refusals << Failure::failed(
                Failure::Kind::Condition,
                QT_TRANSLATE_NOOP("Failure", "the link's target was neither copied nor present: %1"),
                {kSystemLibraryDir + QLatin1Char('/') + link.target});
        }
    }
    return refusals;
}

QList<Step> copyDrivers(const QString &driverDir, bool removeLoadedModules)
{
    if (!QFileInfo(driverDir).isReadable())
        return unreadableFolder(driverDir);
    QList<Step> steps;
    const QFileInfoList modules = payloadEntries(driverDir, {kDriverModulePattern});
    for (int i = 0; i < modules.size(); ++i) {
        const QFileInfo &module = modules.at(i);
        Step step = installStep(copyLine(QStringLiteral("Copy Drivers"), i), module, kDriverDir,
                                CommandWords::copyDriver, payloadRefusal(module, driverDir));
        // A module that is not loaded cannot be removed, and need not be: rmmod does not decide.
        if (removeLoadedModules)
            step.commands.prepend(sudo(rmmodArguments(module.baseName()),
                                       CommandWords::unloadDriver(module.baseName()),
                                       TimeLimits::kModuleSeconds, false));
        steps << step;
    }
    return steps;
}

Step copyUvcGadget(const QString &driverDir)
{
    const QFileInfo program(uvcGadget(driverDir));
    return installStep(QStringLiteral("Copy Drivers..................."), program, kProgramDir,
                       CommandWords::copyDriver, {});
}

QList<Step> copySystemSettings(const QString &autoRunDir)
{
    QList<Step> steps;
    for (const QString &file : systemSettingsFiles(autoRunDir))
        steps << installStep({}, QFileInfo(file), kSettingsDir, CommandWords::copySetting, {});
    return steps;
}

// The lock option comes last, so that the command reads as the plain install it is.
QList<Step> installDistributionPackages(int timeLimitSeconds)
{
    const QString lockWait =
        QStringLiteral("DPkg::Lock::Timeout=%1").arg(TimeLimits::dpkgLockWaitWithin(timeLimitSeconds));
    QList<Step> steps;
    for (const QString &package : kDistributionPackages)
        steps.append({{},
                      {sudo({QStringLiteral("apt-get"), QStringLiteral("-y"), QStringLiteral("install"),
                             package, QStringLiteral("-o"), lockWait},
                            CommandWords::installPackage(package), timeLimitSeconds)},
                      {}});
    return steps;
}

Command completeDpkgRecords(bool bounded)
{
    Command command = sudo({QStringLiteral("dpkg"), QStringLiteral("--configure"), QStringLiteral("-a")},
                           CommandWords::completeDpkg(), bounded ? TimeLimits::kDpkgConfigureSeconds : 0);
    command.limitConfigurable = false;
    command.addedBecause = QStringLiteral("dpkg's records were half-done");
    return command;
}

// The configuration is the tool's own state file, which it goes on writing as the desktop user: it takes
// the variant's owner and mode, as the variant lies beside it from the same updater, rather than root's.
Step installConfigVariant(const QString &applicationDir, const QString &configPath)
{
    const QString variant = applicationDir + QLatin1Char('/') + UpdateConfig::kLegacyVariantFileName;
    return {{},
            installCommands(variant, configPath, CommandWords::copyFile(UpdateConfig::kLegacyVariantFileName),
                            {QStringLiteral("--preserve=mode,ownership")}),
            {},
            {},
            Install{variant, configPath, false}};
}

// A check has a bound of its own, which a section's limit, set for the commands that change the system,
// does not replace.
Command check(const QStringList &programAndArguments)
{
    Command command{Command::Kind::Check, programAndArguments,
                    CommandWords::runProgram(programAndArguments.first()), true, TimeLimits::kCheckSeconds};
    command.limitConfigurable = false;
    command.runsWhenEnding = true;
    return command;
}

Command readPackageFields(const QString &packagePath)
{
    return check({QStringLiteral("dpkg-deb"), QStringLiteral("--field"), packagePath,
                  QStringLiteral("Package"), QStringLiteral("Version"), QStringLiteral("Architecture"),
                  QStringLiteral("Installed-Size")});
}

Command readPackageArchive(const QString &packagePath)
{
    Command command = check({QStringLiteral("dpkg-deb"), QStringLiteral("--contents"), packagePath});
    command.outputDiscarded = true;
    return command;
}

Command queryKernelPackageState(const QString &adminDir)
{
    return check(KernelInstall::packageStateQuery(adminDir));
}

Command sync()
{
    Command command = shellLine(QStringLiteral("sudo sync"), CommandWords::sync(), TimeLimits::kSyncSeconds);
    command.isSync = true;
    return command;
}

Step syncs(int times, const Command &sync)
{
    return {{}, QList<Command>(times, sync), {}};
}

Step installKernel(const QString &packagePath)
{
    return {{},
            {{Command::Kind::SudoInSession, KernelInstall::sudoArguments(packagePath),
              CommandWords::installKernel()}},
            {}};
}

Command reboot()
{
    return shellLine(QStringLiteral("sudo reboot -nf"), CommandWords::reboot(), TimeLimits::kRebootSeconds);
}

Command launchCameraApplication(const QString &applicationDir)
{
    return {
        Command::Kind::SudoDetached,
        {applicationDir + QLatin1Char('/') + kCameraApplication, QStringLiteral("-r"), QStringLiteral("1")},
        CommandWords::runProgram(kCameraApplication),
        false};
}

} // namespace Steps
