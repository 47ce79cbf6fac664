#include "kernelinstall.h"

#include "kernelpackage.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace KernelInstall {

namespace {

// The shell that sudo starts ignores a log-out's signals before it becomes flock, and flock and dpkg inherit
// that: sudo relays SIGTERM and SIGHUP to its command, and a flock that died of it would free the lock
// while dpkg runs on. The output goes to a file, never to a pipe to the tool: a dpkg whose reader has gone
// dies at its next line, with the package unpacked but not configured.
//
// Root opens both files once, read and write so that a FIFO cannot block the open, and goes on only when
// what it opened are regular files of the user who called sudo, as the tool made them: a link swapped in
// after the tool's check, to a file of root's or of anyone else, is refused. flock and the output then
// reopen the open files themselves through /proc, never the names. Without sudo the caller is the shell's
// own user.
const QString kScript = QStringLiteral(
    "trap '' TERM HUP INT; lock=$1; output=$2; shift 2; caller=${SUDO_UID:-$(id -u)}; "
    "exec 9<>\"$lock\" 8<>\"$output\" || exit 125; "
    "[ -f /proc/self/fd/9 ] && [ -f /proc/self/fd/8 ] && "
    "[ \"$(stat -L -c %u /proc/self/fd/9) $(stat -L -c %u /proc/self/fd/8)\" = \"$caller $caller\" ] || "
    "{ echo \"update_check: $lock or $output is not a file the tool made\" >&2; exit 125; }; "
    "exec flock -o /proc/self/fd/9 \"$@\" >>/proc/self/fd/8 2>&1 8<&-");

QString inFolder(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

bool isWritableFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir() &&
           ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

int openNoFollow(const QString &path, int flags)
{
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
}

// A file's identity as the locks table writes it: "major:minor:inode", the device's numbers in hex.
QSet<QString> fileIdsOf(const QStringList &paths)
{
    QSet<QString> ids;
    for (const QString &path : paths) {
        struct stat status = {};
        if (::stat(QFile::encodeName(path).constData(), &status) == 0)
            ids.insert(QStringLiteral("%1:%2:%3")
                           .arg(major(status.st_dev), 2, 16, QLatin1Char('0'))
                           .arg(minor(status.st_dev), 2, 16, QLatin1Char('0'))
                           .arg(quint64(status.st_ino)));
    }
    return ids;
}

enum class LockTest
{
    Free,
    Held,
    CannotTell // the file cannot be opened by this user, or is no regular file
};

// Asks the kernel whether any lock on the file, record lock or open file description lock, would stand
// against a write lock over all of it.
LockTest testLockOn(const QString &path)
{
    const int descriptor = openNoFollow(path, O_RDONLY);
    if (descriptor < 0)
        return LockTest::CannotTell;
    struct stat status = {};
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    LockTest test = LockTest::CannotTell;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        ::fcntl(descriptor, F_OFD_GETLK, &probe) == 0)
        test = probe.l_type == F_UNLCK ? LockTest::Free : LockTest::Held;
    ::close(descriptor);
    return test;
}

// O_NONBLOCK, and read and write for the output: a FIFO opens at once, without a reader or a writer, and
// is then refused, rather than holding the tool.
JobOutcome prepareFile(const QString &path, bool emptied)
{
    const auto cannotUse = [&path](const QString &problem) {
        return JobOutcome::failed(QStringLiteral("%1 cannot be used (%2)").arg(path, problem));
    };
    const int descriptor = openNoFollow(path, (emptied ? O_RDWR : O_RDONLY) | O_CREAT);
    if (descriptor < 0)
        return cannotUse(qt_error_string(errno));
    struct stat status = {};
    JobOutcome outcome = JobOutcome::done();
    if (::fstat(descriptor, &status) != 0)
        outcome = cannotUse(qt_error_string(errno));
    else if (!S_ISREG(status.st_mode))
        outcome = cannotUse(QStringLiteral("not a regular file"));
    else if (emptied && ::ftruncate(descriptor, 0) != 0)
        outcome = cannotUse(qt_error_string(errno));
    ::close(descriptor);
    return outcome;
}

} // namespace

QString lockFolder(const QString &resultFilePath)
{
    for (const QString &folder : {QFileInfo(resultFilePath).absolutePath(), QStringLiteral("/run/lock"),
                                  qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        if (isWritableFolder(folder))
            return folder;
    }
    return {};
}

QString runLockPath(const QString &folder)
{
    return inFolder(folder, QStringLiteral("update_check.run.lock"));
}

QString outputPath(const QString &folder)
{
    return inFolder(folder, QStringLiteral("update_check.dpkg.log"));
}

QStringList sudoArguments(const QString &packagePath, const QString &runLock, const QString &output)
{
    return {QStringLiteral("sh"),   QStringLiteral("-c"), kScript,    QStringLiteral("sh"), runLock, output,
            QStringLiteral("dpkg"), QStringLiteral("-i"), packagePath};
}

// setsid keeps sudo out of the tool's session and process group: a log-out's signals to the group do not
// reach it. With -w it waits for sudo where it has to fork, so the tool still waits for the install.
QStringList installCommand(const QString &packagePath, const QString &runLock, const QString &output)
{
    return QStringList{QStringLiteral("setsid"), QStringLiteral("-w"), QStringLiteral("sudo")} +
           sudoArguments(packagePath, runLock, output);
}

JobOutcome prepareFiles(const QString &runLock, const QString &output)
{
    JobOutcome outcome = prepareFile(runLock, false);
    if (outcome.succeeded())
        outcome = prepareFile(output, true);
    return outcome;
}

QByteArray outputTail(const QString &output, qint64 bytes)
{
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > bytes)
        file.seek(file.size() - bytes);
    return file.read(bytes);
}

// A probe, released at once: the tool itself must never hold this lock, or its own install's flock would
// wait for it for ever.
bool runLockHeld(const QString &runLock)
{
    const int descriptor = openNoFollow(runLock, O_RDONLY);
    if (descriptor < 0)
        return false;
    struct stat status = {};
    const bool held = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                      ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

// dpkg's lock files belong to root and are not readable by others on the board, so there the locks table
// is read; where the tool can open them, the kernel is asked directly.
bool dpkgLockHeld(const QString &adminDir, const QString &locksTable)
{
    QStringList untested;
    for (const QString &name : {QStringLiteral("lock-frontend"), QStringLiteral("lock")}) {
        const QString path = adminDir + QLatin1Char('/') + name;
        const LockTest test = testLockOn(path);
        if (test == LockTest::Held)
            return true;
        if (test == LockTest::CannotTell)
            untested << path;
    }
    return !untested.isEmpty() && listedInLocksTable(untested, locksTable);
}

// Lines such as "2: POSIX  ADVISORY  WRITE 481 fe:00:15530 0 EOF"; a waiter's line adds "->" after the
// number. The device counts as much as the inode: each fresh file system numbers its inodes from the same
// start.
bool listedInLocksTable(const QStringList &paths, const QString &locksTable)
{
    const QSet<QString> ids = fileIdsOf(paths);
    QFile table(locksTable);
    if (ids.isEmpty() || !table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : table.readAll().split('\n')) {
        if (line.contains("->"))
            continue;
        for (const QByteArray &field : line.simplified().split(' ')) {
            if (ids.contains(QString::fromLatin1(field).toLower()))
                return true;
        }
    }
    return false;
}

QStringList packageStateQuery(const QString &adminDir)
{
    return {QStringLiteral("dpkg-query"), QStringLiteral("--admindir=") + adminDir, QStringLiteral("-W"),
            QStringLiteral("-f=${db:Status-Abbrev}"), KernelPackage::kName};
}

bool isInstalledState(const QByteArray &queryOutput)
{
    return queryOutput.trimmed() == "ii";
}

bool isHalfDoneState(const QByteArray &queryOutput)
{
    const QByteArray state = queryOutput.trimmed();
    if (state.size() < 2 || state.contains('\n'))
        return false;
    return QByteArray("UHFWt").contains(state.at(1)) || (state.size() >= 3 && state.at(2) == 'R');
}

} // namespace KernelInstall
