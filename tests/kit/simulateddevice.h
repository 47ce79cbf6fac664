#pragma once

#include "sandboxrun.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// A board on this machine: an application directory holding a copy of the built tool and its payload, a
// folder seen by the tool as /usr/local/Pellavo, and the fake sudo that records every system command.
// The tool runs as a black box inside the sandbox, with the offscreen platform. A run is bounded by
// what the tool does, not by wall time: it ends when the tool has shown no sign of life (a journal event, a
// sudo call, a line of output) for the idle limit, or none at all for a generous start-up bound.
class SimulatedDevice
{
public:
    struct Run
    {
        bool started = false;
        bool finished = false; // false: still running when it went quiet or the stop condition came
        int exitCode = -1;
        QProcess::ExitStatus exitStatus = QProcess::NormalExit;
        QString debugOutput; // what the tool wrote to standard output and standard error together
        // The same, each stream on its own.
        QString standardOutput;
        QString standardError;
    };

    SimulatedDevice();

    bool isValid() const { return m_root.isValid(); }
    QString rootPath() const { return m_root.path(); }
    QString appDir() const { return m_root.filePath(QStringLiteral("app")); }
    QString pellavoDir() const { return SandboxRun::pellavoDir(m_root.path()); }
    QString resultFilePath() const { return pellavoDir() + QStringLiteral("/OTAMessage.result"); }
    QString configPath() const { return appDir() + QStringLiteral("/OTA_UpdateConfig.json"); }
    // The tool's stand-in for /run/lock, as the system has it (sticky, everyone may write), where it makes
    // its own lock folder when the Pellavo folder will not do.
    QString systemLockDir() const { return m_root.filePath(QStringLiteral("run-lock")); }
    // The folder the tool makes there.
    QString ownLockFolder() const;

    // Paths relative to the application directory.
    void writeAppFile(const QString &relativePath, const QByteArray &content = QByteArray());
    void makeAppFolder(const QString &relativePath);
    void writeConfig(const QJsonObject &config);
    QJsonObject readConfig() const;

    void writeResultFile(const QJsonObject &result);
    void writeResultFileText(const QByteArray &text);
    QJsonObject readResultFile() const;
    bool resultFileExists() const;
    // The tool then finds no /usr/local/Pellavo at all.
    void removePellavoFolder() { m_withPellavo = false; }
    // The tool then finds an empty /usr/local/Pellavo of `size` (as tmpfs takes it), gone after the run.
    void usePellavoFileSystemOf(const QString &size) { m_pellavoSize = size; }

    // Each rule: {"match": [prefix of the arguments after sudo], "exit", "stdout", "stderr", "sleepMs",
    // "signal", "askQuestion", "perform", "mapPrefix", "endCaller", "onCall", "stdoutRepeated",
    // "stderrByLanguage", "recordEnvironment"}; the first match applies. "endCaller" kills the calling
    // tool, as a reboot that does not return; "perform" runs the command, with "mapPrefix" ([FROM, TO] or a
    // list of such pairs) putting system folders on stand-ins.
    void setSudoRules(const QJsonArray &rules);

    // Leaves the tool's standard input open (a pipe nobody writes to), as a terminal would.
    void keepStandardInputOpen() { m_standardInputOpen = true; }
    // Puts the tool's standard output on a pseudo-terminal (or back on a pipe), as an engineer's shell has
    // it; Run::standardOutput is then what reached the terminal.
    void setStandardOutputOnATerminal(bool onATerminal) { m_standardOutputOnATerminal = onATerminal; }

    // dpkg's records as the tool reads them without privileges: the kernel package with this "Status"
    // field ("install ok installed" from the start).
    void setKernelPackageStatus(const QString &status);
    QString dpkgAdminDir() const { return m_root.filePath(QStringLiteral("dpkg")); }
    // The board's system folders as the tool looks at them (UPDATE_CHECK_SYSTEM_ROOT): `systemFolder`
    // ("/usr/lib/aarch64-linux-gnu", say) within the stand-in of the board's root. A privileged command
    // writes there only where a rule performs it (DeviceCommands::performedOnTheSystem).
    QString systemDir(const QString &systemFolder = QString()) const;
    // The libraries that the system's library folder holds already, as the tool looks for them before it
    // links to them: the ones the links end in, from the start.
    void setSystemLibraries(const QStringList &names);
    // The stand-in of `systemFolder` is a file system of `size` (as tmpfs takes it) during each run,
    // holding what the folder holds; what the run leaves there is in the folder afterwards. An empty size
    // makes it an ordinary folder again.
    void useSmallFileSystemAt(const QString &systemFolder, const QString &size);

    // Sets a variable of the tool's environment, overriding the defaults (such as the offscreen platform).
    void setEnvironmentValue(const QString &name, const QString &value) { m_environment.insert(name, value); }
    // Takes a variable out of the tool's environment, a default included.
    void removeEnvironmentValue(const QString &name) { m_removedVariables << name; }

    // Runs the tool with `arguments` until it ends, or kills it once it has been quiet for `idleLimitMs`.
    Run run(const QStringList &arguments, int idleLimitMs = 30000);
    // Runs the tool until `stopWhen` holds (polled every 20 ms) or it has been quiet for `idleLimitMs`,
    // then kills it.
    Run runUntil(const QStringList &arguments, const std::function<bool(const QString &)> &stopWhen,
                 int idleLimitMs = 30000);

    // The events of the tool's journal, as a service engineer would read them.
    QList<QJsonObject> journalEvents() const;
    QString journalPath() const { return pellavoDir() + QStringLiteral("/update_check.journal"); }

    // Every sudo call so far, each as its argument list.
    QList<QStringList> commands() const;
    void clearCommands();

private:
    QString sudoLogPath() const { return m_root.filePath(QStringLiteral("sudo.log")); }
    QString rulesPath() const { return m_root.filePath(QStringLiteral("sudo-rules.json")); }

    QTemporaryDir m_root;
    bool m_withPellavo = true;
    QString m_pellavoSize;
    QMap<QString, QString> m_smallFileSystems; // size by system folder
    bool m_standardInputOpen = false;
    bool m_standardOutputOnATerminal = false;
    QProcessEnvironment m_environment;
    QStringList m_removedVariables;
};

// The calls recorded in a fake sudo log, each as its argument list.
using SandboxRun::readSudoLog;

// For a test that runs the update in its own process: `folder` stands for the board's root to the update,
// and its library folder holds the libraries that the links end in.
void provideSystemLibraries(const QString &folder);

// Builds a tiny Debian package at `path`, as an update ships its kernel package.
void writeDebianPackage(const QString &path, const QString &package, const QString &version,
                        const QString &architecture = QStringLiteral("arm64"), qint64 installedKiB = -1);

// Fixed command lines and the named arguments the tool uses, as recorded by the fake sudo.
namespace DeviceCommands {
QStringList sync();
QList<QStringList> syncs(int times);
QStringList reboot();
// Where a file is written before it is renamed over `destination`.
QString temporaryOf(const QString &destination);
// The copy of a file to its temporary beside `destination`; with its flush and its rename, the file's
// install (a link within the payload is not flushed).
QStringList copyTo(const QString &source, const QString &destination);
QList<QStringList> install(const QString &source, const QString &destination, bool link = false);
// The two installs of the tool's entry, then the full sync and the two removals of the camera application's.
QList<QStringList> desktopEntries(const QString &autoRunDir);
QList<QStringList> desktopEntryRemovals();
QStringList copyLib(const QString &file);
QList<QStringList> installLib(const QString &file, bool link = false);
// The eight links, each as `ln -sf target name`.
QList<QStringList> libLinks();
QStringList rmmod(const QString &module);
QStringList copyDriver(const QString &file);
QList<QStringList> installDriver(const QString &file);
QStringList copyUvcGadget(const QString &driverDir);
QList<QStringList> installUvcGadget(const QString &driverDir);
QList<QStringList> systemSettings(const QString &autoRunDir);
QStringList copyConfigVariant(const QString &appDir);
QList<QStringList> installConfigVariant(const QString &appDir);
// What sudo is handed for the kernel install; the run lock and the output file reach it as descriptors.
QStringList installKernel(const QString &packagePath);
// The start of it, to match the kernel install in rules.
QStringList kernelInstallPrefix();
QStringList aptInstall(const QString &package);
QStringList launchApp(const QString &appDir);

// A fake sudo rule: what the calls that begin with `match` do instead of succeeding at once.
QJsonObject rule(const QStringList &match, const QJsonObject &behaviour);
// A reboot that really ends the tool, as on the board.
QJsonObject rebootEndsTool();
// What makes a call really run, with the board's system folders that the update installs into mapped to
// the device's stand-ins of them.
QJsonObject performedOnTheSystem(const SimulatedDevice &device);
// Rules that really run each of `commands` (the configuration variant's install, say).
QJsonArray performed(const QList<QStringList> &commands);
// The rules that perform every copy, flush, rename, removal and link of the installs on the stand-ins.
QJsonArray installsPerformed(const SimulatedDevice &device);
} // namespace DeviceCommands

// The journal's events of one kind, of the starts so far, in order.
QList<QJsonObject> eventsNamed(const SimulatedDevice &device, const QString &name);
// The lines the dialog showed, from the journal of the starts so far, as the engineer reads them: the
// English beside each that the dialog said in words of its own, the line itself for the others.
QStringList logLines(const SimulatedDevice &device);
// A journaled command as the fake sudo records it: the arguments after sudo, for a fixed shell line and for
// a command that starts sudo in a session of its own (the kernel's install) too.
QStringList sudoArgumentsOf(const QJsonObject &event);
