#pragma once

#include "commandwords.h"
#include "failure.h"
#include "timelimits.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One command of a step, as the update starts it.
struct Command
{
    enum class Kind
    {
        Sudo,         // sudo with the arguments, each one argument that no shell sees
        ShellLine,    // a fixed command line through the system shell
        SudoDetached, // sudo with the arguments, in the background, not waited for
        Check,        // a program that only reads, run as the tool's own user; it changes no progress
        // sudo with the arguments in a session of its own, waited for off the GUI thread and never ended,
        // its standard streams files the tool opened: the kernel's install
        SudoInSession
    };

    Kind kind = Kind::Sudo;
    QStringList arguments; // for a shell line, the one line
    CommandWords words;    // what it does, for the person at the camera
    // Whether the step fails when the command fails; the others may fail for good reasons. A command
    // ended at its time limit fails its step all the same.
    bool decides = true;
    // Seconds after which a command still running is ended (TimeLimits); 0 for one that is not waited for.
    int timeLimitSeconds = 0;
    // Whether the configuration's "TimeLimitSeconds" replaces timeLimitSeconds.
    bool limitConfigurable = true;
    // Whether what the command prints is of no use and goes nowhere (a listing read only to its end).
    bool outputDiscarded = false;
    // Whether it runs even once a log-out has asked the tool to end: it only reads, or it keeps what is
    // done already.
    bool runsWhenEnding = false;
    // Whether it is a sync of the disks: it keeps what is done and does no part of a step.
    bool isSync = false;
    // Whether it runs only when every command before it in its step that decides succeeded: the rename of
    // a copy must not put a cut file in the place of a whole one.
    bool needsEarlier = false;
    // Why a job adds it on the way to the steps it planned, when it does: what the plan could not know.
    QString addedBecause = {};

    // The program first, then its arguments, as the runner starts it.
    QStringList programAndArguments() const;
    // What sudo is handed, as a record of its calls shows it; nothing for a line that does not call sudo.
    QStringList sudoArguments() const;
};

// A file that a step installs: the payload's file, and where it goes as the commands name it. A system
// folder is looked at through UpdatePaths::seen; another (the application directory) as it is.
struct Install
{
    QString source;
    QString destination;
    bool inSystemFolder = true;
};

// What the update does for one line of progress: the line, then its commands in order. A step whose file
// cannot be handed to a command intact is refused, with the reason as its failure.
struct Step
{
    QString progressLine; // none when empty
    QList<Command> commands;
    std::optional<Failure> refusal;
    QString payloadFile = {}; // the payload's file that the step copies, if it copies one
    std::optional<Install> install = std::nullopt;

    // Whether it is a burst of syncs of the disks, which keep what is done and count in no progress.
    bool isSyncBurst() const;
};

// The swap of the desktop entries: the tool's own entry installed into each folder in turn, and only once
// both are in place the camera application's entries removed, so that something always starts at log-in.
struct DesktopEntrySwap
{
    QList<Step> installs;
    Step removals;
};

struct LibLink
{
    QString target;
    QString name;
    int dots;
};

namespace Steps {

extern const QString kSystemLibraryDir;
// The other system folders the update installs into.
extern const QString kDriverDir;
extern const QString kProgramDir;
extern const QString kSettingsDir;
extern const QString kAutostartDir;
extern const QString kApplicationsDir;
extern const QString kCameraApplication;
extern const QStringList kDistributionPackages;

// Each name becomes a soft link to its target, in this order, so every chain ends in the copied .so.0.
const QList<LibLink> &libLinks();
// The libraries the chains end in, which the update copies from its Lib folder.
QStringList linkedLibraries();

// The payload's files that the steps name.
QString desktopEntry(const QString &autoRunDir);
QStringList systemSettingsFiles(const QString &autoRunDir);
QString uvcGadget(const QString &driverDir);
extern const QString kDriverModulePattern;

// Where an installed file is written first, beside its destination: a name that no reader of the folder
// takes for one of its files (ldconfig, the autostart entries, sysctl, the modules), and that is the
// tool's own.
QString temporaryFor(const QString &destination);
// Why the payload folder `dir` is not used: a link that leads out of the application directory, whose
// files would be copied as root; nothing when it is used.
std::optional<Failure> payloadFolderRefusal(const QString &dir, const QString &applicationDir);

DesktopEntrySwap replaceDesktopEntries(const QString &autoRunDir);
QList<Step> copyLibs(const QString &libDir);
// A link whose target is not among `availableTargets` (file names in kSystemLibraryDir: the libraries
// copied, and what was there before) is refused with the target named: it would dangle. Each link made
// becomes a target for the links after it.
QList<Step> createLibLinks(const QStringList &availableTargets);
// Why each link of libLinks() is refused with `availableTargets`, nothing for one that is made.
QList<std::optional<Failure>> linkRefusals(QStringList availableTargets);
QList<Step> copyDrivers(const QString &driverDir, bool removeLoadedModules);
Step copyUvcGadget(const QString &driverDir);
QList<Step> copySystemSettings(const QString &autoRunDir);
// Each apt-get is bounded by `timeLimitSeconds` and waits for dpkg's lock within it.
QList<Step> installDistributionPackages(int timeLimitSeconds = TimeLimits::kPackageSeconds);
// Completes what an interrupted dpkg or apt-get left half-done; until then dpkg refuses other work. It runs
// maintainer scripts, a kernel's initramfs among them, which a section's limit set for its own commands
// would cut off half-way: it has a limit of its own, none when `bounded` is false.
Command completeDpkgRecords(bool bounded = true);
Step installConfigVariant(const QString &applicationDir, const QString &configPath);

// Reads a package's control fields; reads a whole package archive, every member to its end, its listing
// discarded; asks dpkg for the kernel package's state in `adminDir`.
Command readPackageFields(const QString &packagePath);
Command readPackageArchive(const QString &packagePath);
Command queryKernelPackageState(const QString &adminDir);

Command sync();
// `times` syncs in a row, as one step.
Step syncs(int times, const Command &sync = Steps::sync());
// Installs the kernel package at `packagePath` (KernelInstall::installCommand).
Step installKernel(const QString &packagePath);
Command reboot();
Command launchCameraApplication(const QString &applicationDir);

} // namespace Steps
