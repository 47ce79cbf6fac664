/*
 * Turns paths into descriptors and moves bytes through them, absorbing short transfers and
 * interrupted calls so that callers see only success or failure. A reader takes a descriptor from
 * openRegularFileForReading, which leaves closing it to the caller, and passes it to readUpTo.
 */
#include "statefileio.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace StateFile::Io {

namespace {

QString describeNonRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket, not a file");
    return QStringLiteral("a device, not a file");
}

} // namespace

// pwrite may take fewer bytes than asked, so each round goes on at offset + done: of 10 bytes at
// offset 100, a first write of 4 leaves 6 for offset 104.
bool writeAllAt(int descriptor, const QByteArray &bytes, off_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::pwrite(descriptor, bytes.constData() + done, size_t(bytes.size() - done), offset + done);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could spin without progress.
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

bool readUpTo(int descriptor, qint64 limit, QByteArray &bytes)
{
    bytes.resize(qsizetype(limit) + 1);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return true;
}

int openRegularFileForReading(const QString &path, Reading &found)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0) {
        // Saved first, since lstat may overwrite errno.
        const int error = errno;
        // stat follows links and lstat does not. When both fail the path counts as missing, and
        // `found` stays as the caller passed it.
        if (error == ENOENT && ::lstat(name.constData(), &status) != 0)
            return -1;
        found.kind = Reading::Kind::Unreadable;
        found.reason = error == ENOENT ? QStringLiteral("a symbolic link to nothing")
                                       : QStringLiteral("cannot be reached: %1").arg(qt_error_string(error));
        return -1;
    }
    // Set even on the way to success, so `found` means something only when -1 is returned.
    found.kind = Reading::Kind::Unreadable;
    if (!S_ISREG(status.st_mode)) {
        found.reason = describeNonRegular(status.st_mode);
        return -1;
    }
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        found.reason = QStringLiteral("cannot be opened: %1").arg(qt_error_string(errno));
        return -1;
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        found.reason = QStringLiteral("replaced while being opened");
        return -1;
    }
    return descriptor;
}

} // namespace StateFile::Io
