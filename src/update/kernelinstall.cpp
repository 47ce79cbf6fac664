#include "kernelinstall.h"

#include "kernelpackage.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KernelInstall {


namespace {

// The shell that sudo starts ignores a log-out's signals before it becomes flock, and flock and dpkg inherit
// that: sudo relays SIGTERM and SIGHUP to its command, and a flock that died of it would free the lock
// while dpkg runs on. The output goes to a file, never to a pipe to the tool: a dpkg whose reader has gone
// dies at its next line, with the package unpacked but not configured.
const QString kScript = QStringLiteral(
    "trap '' TERM HUP INT; lock=$1; output=$2; shift 2; exec flock -o \"$lock\" \"$@\" >>\"$output\" 2>&1");

QString beside(const QString &resultFilePath, const QString &name)
{
    return QFileInfo(resultFilePath).absolutePath() + QLatin1Char('/') + name;
}

int openNoFollow(const QString &path, int flags)
{
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
}

QSet<quint64> inodesOf(const QStringList &paths)
{
    QSet<quint64> inodes;
    for (const QString &path : paths) {
        struct stat status = {};
        if (::stat(QFile::encodeName(path).constData(), &status) == 0)
            inodes.insert(quint64(status.st_ino));
    }
    return inodes;
}

} // namespace

QString runLockPath(const QString &resultFilePath)
{
    return beside(resultFilePath, QStringLiteral("update_check.run.lock"));
}

QString outputPath(const QString &resultFilePath)
{
    return beside(resultFilePath, QStringLiteral("update_check.dpkg.log"));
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

bool prepareFiles(const QString &runLock, const QString &output)
{
    const int lock = openNoFollow(runLock, O_RDONLY | O_CREAT);
    const int log = openNoFollow(output, O_WRONLY | O_CREAT | O_TRUNC);
    if (lock >= 0)
        ::close(lock);
    if (log >= 0)
        ::close(log);
    return lock >= 0 && log >= 0;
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
    const bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

// Lines such as "2: POSIX  ADVISORY  WRITE 481 fe:00:15530 0 EOF"; a waiter's line adds "->" after the
// number. Only the inode is compared: through an overlay the device a lock names is not the one stat()
// gives, and another file with the same inode number only makes the start wait, within its bound.
bool dpkgLockHeld(const QString &adminDir, const QString &locksTable)
{
    const QSet<quint64> inodes =
        inodesOf({adminDir + QStringLiteral("/lock-frontend"), adminDir + QStringLiteral("/lock")});
    QFile table(locksTable);
    if (inodes.isEmpty() || !table.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression fileId(QStringLiteral("^[0-9a-fA-F]+:[0-9a-fA-F]+:([0-9]+)$"));
    for (const QByteArray &line : table.readAll().split('\n')) {
        if (line.contains("->"))
            continue;
        for (const QByteArray &field : line.simplified().split(' ')) {
            const QRegularExpressionMatch match = fileId.match(QString::fromLatin1(field));
            if (match.hasMatch() && inodes.contains(match.captured(1).toULongLong()))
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

} // namespace KernelInstall
