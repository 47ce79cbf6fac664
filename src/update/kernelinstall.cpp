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

// The shell that sudo starts ignores a log-out's signals before it starts flock, and flock and dpkg inherit
// that: sudo relays SIGTERM and SIGHUP to its command, and a flock that died of it would free the lock
// while dpkg runs on. The output goes to a file, never to a pipe to the tool: a dpkg whose reader has gone
// dies at its next line, with the package unpacked but not configured.
//
// The tool hands the run lock over as standard input and the output as standard output and error, the only
// descriptors that sudo passes on; the script opens no file by name. It goes on only when what it was
// handed are regular files of the user who called sudo, as the tool opened them (sudo could have put a
// pipe or a terminal in their place). flock locks the run lock through the shell's own descriptor in
// /proc, which is the open file and no name; dpkg gets neither it nor the lock as its input, but
// /dev/null. So the shell keeps the descriptor while flock starts, flock is started in the background and
// waited for: a command in the foreground has its descriptor closed in the shell itself (or takes the
// shell's place), and flock would find nothing there. Without sudo the caller is the shell's own user.
const QString kScript = QStringLiteral(
    "trap '' TERM HUP INT; caller=${SUDO_UID:-$(id -u)}; exec 9<&0 8>&1 </dev/null; "
    "[ -f /proc/self/fd/9 ] && [ -f /proc/self/fd/8 ] && "
    "[ \"$(stat -L -c %u /proc/self/fd/9) $(stat -L -c %u /proc/self/fd/8)\" = \"$caller $caller\" ] || "
    "{ echo \"update_check: the run lock or the output handed to the install is not a regular file of the "
    "user who called sudo\" >&2; exit 125; }; "
    "exec 8>&-; flock -o /proc/$$/fd/9 \"$@\" 9<&- & wait $!");

QString inFolder(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// No one but its owner, this user or root, can write it, and this user can create files in it.
bool isPrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    return ::stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           (status.st_uid == ::geteuid() || status.st_uid == 0) &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::access(name.constData(), W_OK | X_OK) == 0;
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

// O_NONBLOCK: a FIFO opens at once, without a reader or a writer, and is then refused, rather than holding
// the tool.
int openChecked(const QString &path, int flags, LockCheck &check)
{
    const int descriptor = openNoFollow(path, flags | O_CREAT);
    check = descriptor < 0 ? LockCheck::openFailed(path, errno) : LockCheck::openedFile(path, descriptor);
    if (descriptor >= 0 && !check.passed()) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

LockFolder lockFolder(const QString &resultFilePath, const QString &systemLockDir)
{
    const QString beside = QFileInfo(resultFilePath).absolutePath();
    if (isPrivateFolder(beside))
        return {beside, {}};
    const QString own = ownLockFolder(systemLockDir);
    return {own, LockCheck::ownFolder(own)};
}

QString ownLockFolder(const QString &systemLockDir)
{
    return inFolder(systemLockDir, QStringLiteral("update_check-%1").arg(::geteuid()));
}

QString runLockPath(const QString &folder)
{
    return inFolder(folder, QStringLiteral("update_check.run.lock"));
}

QString outputPath(const QString &folder)
{
    return inFolder(folder, QStringLiteral("update_check.dpkg.log"));
}

LockCheck installFilesCheck(const QString &folder)
{
    const LockCheck runLock = LockCheck::fileAt(runLockPath(folder));
    return runLock.passed() ? LockCheck::fileAt(outputPath(folder)) : runLock;
}

QStringList sudoArguments(const QString &packagePath)
{
    return {QStringLiteral("sh"),   QStringLiteral("-c"), kScript,    QStringLiteral("sh"),
            QStringLiteral("dpkg"), QStringLiteral("-i"), packagePath};
}

// setsid keeps sudo out of the tool's session and process group: a log-out's signals to the group do not
// reach it. With -w it waits for sudo where it has to fork, so the tool still waits for the install.
QStringList installCommand(const QString &packagePath)
{
    return QStringList{QStringLiteral("setsid"), QStringLiteral("-w"), QStringLiteral("sudo")} +
           sudoArguments(packagePath);
}

InstallFiles::~InstallFiles()
{
    close();
}

// The run lock is only read: root's flock locks it through the descriptor. The output is appended to, so
// that a second install in the same start follows the first one's lines.
LockCheck InstallFiles::open(const QString &runLock, const QString &output)
{
    close();
    LockCheck check;
    m_runLock = openChecked(runLock, O_RDONLY, check);
    if (check.passed())
        m_output = openChecked(output, O_RDWR | O_APPEND, check);
    if (check.passed() && ::ftruncate(m_output, 0) != 0)
        check = LockCheck::cannotOpen(output, errno);
    if (!check.passed())
        close();
    m_outputPath = output;
    return check;
}

void InstallFiles::close()
{
    for (int *descriptor : {&m_runLock, &m_output}) {
        if (*descriptor >= 0)
            ::close(*descriptor);
        *descriptor = -1;
    }
}

QByteArray InstallFiles::outputTail(qint64 bytes) const
{
    struct stat status = {};
    if (m_output < 0 || ::fstat(m_output, &status) != 0)
        return {};
    const qint64 from = qMax<qint64>(0, status.st_size - bytes);
    QByteArray tail(int(status.st_size - from), Qt::Uninitialized);
    const ssize_t read = ::pread(m_output, tail.data(), size_t(tail.size()), off_t(from));
    tail.resize(read > 0 ? int(read) : 0);
    return tail;
}

// A probe, released at once: the tool itself must never hold this lock, or its own install's flock would
// wait for it for ever.
bool runLockHeld(const QString &runLock)
{
    const int descriptor = openNoFollow(runLock, O_RDONLY);
    if (descriptor < 0)
        return false;
    const bool held = LockCheck::openedFile(runLock, descriptor).passed() &&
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
