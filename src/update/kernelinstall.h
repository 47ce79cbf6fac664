#pragma once

#include "commandrunner.h"
#include "lockcheck.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// How the kernel package is installed, shared by the tool and its preview: the command line, the lock that
// outlives the tool, and the checks of dpkg's own state that need no privileges.
namespace KernelInstall {

// Where the start lock, the run lock and the install's output live, chosen once per start. Only this user
// (and root) can write there: another account that could plant the files would make every start skip its
// work or wait for an install that is not running.
struct LockFolder
{
    QString path;
    // What stands against the folder: the start then changes nothing.
    LockCheck check;
};
// The folder of the result file when this user can create files there and no one but its owner (this user
// or root) can write it; else this user's own folder in `systemLockDir` (ownLockFolder()), made 0700.
// The same state gives every start of a user the same folder, and both outlast a log-out, after which an
// install runs on under the run lock for the next start to wait for. The user's runtime folder would not:
// logind removes it at the last log-out, and the next start would find a fresh run lock that no one holds.
LockFolder lockFolder(const QString &resultFilePath, const QString &systemLockDir);
// "update_check-UID" in `systemLockDir`.
QString ownLockFolder(const QString &systemLockDir);
// In the lock folder: the lock that a root process holds for exactly as long as the install runs,
// whatever becomes of the tool, and the file that receives what dpkg prints.
QString runLockPath(const QString &folder);
QString outputPath(const QString &folder);
// Whether the run lock and the output in `folder` can be used as they are: each absent, or a regular file
// of this user.
LockCheck installFilesCheck(const QString &folder);

// What is started for the install: "setsid -w sudo sh -c SCRIPT sh dpkg -i PACKAGE", with the run lock as
// its standard input and the output as its standard output and error (InstallFiles). The script is fixed
// text and opens no file by name; the path reaches dpkg as an argument that no shell reads as code. It
// checks again what it was handed: regular files of the user who called sudo.
QStringList installCommand(const QString &packagePath);
// The part of it that sudo is handed.
QStringList sudoArguments(const QString &packagePath);

// The run lock and the output, opened by the tool as its own user without following a link, the output
// emptied, and kept open for the install's command, which gets them as its standard streams: root's side
// of sudo then never opens a name that someone could have swapped. What dpkg printed is read back from
// the same open file.
class InstallFiles
{
public:
    InstallFiles() = default;
    ~InstallFiles();
    InstallFiles(const InstallFiles &) = delete;
    InstallFiles &operator=(const InstallFiles &) = delete;

    // Only a regular file of this user, or none, is taken at either path: never a link, a FIFO or a folder.
    LockCheck open(const QString &runLock, const QString &output);
    CommandRunner::StandardStreams streams() const { return {m_runLock, m_output}; }
    const QString &outputPath() const { return m_outputPath; }
    // The last `bytes` of what the install printed.
    QByteArray outputTail(qint64 bytes = 2048) const;

private:
    void close();

    int m_runLock = -1;
    int m_output = -1;
    QString m_outputPath;
};

// Whether a process (an install left running by an earlier start) holds the run lock now. A lock file that
// cannot be opened, or is no regular file of this user, is held by no one.
bool runLockHeld(const QString &runLock);

// Whether any process holds a lock on dpkg's lock files in `adminDir`: asked of the kernel for a file the
// tool can open, else as /proc/locks (`locksTable`) lists it. dpkg and apt take record locks there, which a
// flock taken through sudo does not see.
bool dpkgLockHeld(const QString &adminDir, const QString &locksTable = QStringLiteral("/proc/locks"));
// Whether the locks table lists a held lock on one of `paths`, matched by device and inode.
bool listedInLocksTable(const QStringList &paths, const QString &locksTable = QStringLiteral("/proc/locks"));

// dpkg-query's state of the kernel package in `adminDir`, as "ii" for one installed and configured: the
// command to ask it, and what its output means.
QStringList packageStateQuery(const QString &adminDir);
bool isInstalledState(const QByteArray &queryOutput);
// The package is on the system but not whole: unpacked, half-installed, half-configured, its triggers not
// yet run, or marked for reinstallation. A package not installed at all is not half-done.
bool isHalfDoneState(const QByteArray &queryOutput);

} // namespace KernelInstall
