/*
 * Looks at payload files and reads them through POSIX calls, reporting a refused file as an empty
 * optional rather than an error. readWhole goes through open, which first asks isInside and then
 * checks the opened descriptor itself. Each PayloadFile owns one descriptor and the size seen at
 * opening, and read keeps within that size.
 */
#include "payloadfile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Empty when any component is missing or cannot be resolved, since realpath needs the whole path
// to exist.
QByteArray realPath(const QString &path)
{
    char resolved[PATH_MAX];
    return ::realpath(QFile::encodeName(path).constData(), resolved) ? QByteArray(resolved) : QByteArray();
}

} // namespace

PayloadFile::Kind PayloadFile::kindOf(const QString &path)
{
    struct stat status = {};
    // Any lstat failure counts as Missing, also a parent folder that may not be searched.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Kind::Missing;
    if (S_ISREG(status.st_mode))
        return Kind::Regular;
    if (S_ISDIR(status.st_mode))
        return Kind::Folder;
    if (S_ISLNK(status.st_mode))
        return Kind::Link;
    if (S_ISFIFO(status.st_mode))
        return Kind::Fifo;
    if (S_ISSOCK(status.st_mode))
        return Kind::Socket;
    return Kind::Device;
}

QString PayloadFile::kindText(Kind kind)
{
    switch (kind) {
    case Kind::Missing:
        return QStringLiteral("missing");
    case Kind::Regular:
        return QStringLiteral("a file");
    case Kind::Folder:
        return QStringLiteral("a folder");
    case Kind::Link:
        return QStringLiteral("a symbolic link");
    case Kind::Fifo:
        return QStringLiteral("a FIFO (named pipe)");
    case Kind::Socket:
        return QStringLiteral("a socket");
    case Kind::Device:
        break;
    }
    return QStringLiteral("a device file");
}

bool PayloadFile::isInside(const QString &path, const QString &payloadDir)
{
    const QByteArray root = realPath(payloadDir);
    const QByteArray resolved = realPath(path);
    // The added slash keeps siblings out: with root /a/pay, /a/pay/x is inside but /a/payload/x is
    // not. An unresolved root has to be refused first, because every absolute path starts with
    // "/".
    return !root.isEmpty() && !resolved.isEmpty() && (resolved == root || resolved.startsWith(root + '/'));
}

std::optional<PayloadFile> PayloadFile::open(const QString &path, const QString &payloadDir)
{
    if (!isInside(path, payloadDir))
        return std::nullopt;
    // Without blocking: a FIFO that slipped in between the look and the open is refused by its type below
    // rather than waited on for a writer.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status = {};
    // The type is asked of the descriptor, not of the path, so the file checked is the very one
    // read later.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    return PayloadFile(descriptor, qint64(status.st_size));
}

std::optional<QByteArray> PayloadFile::readWhole(const QString &path, const QString &payloadDir,
                                                 qint64 maxBytes)
{
    const std::optional<PayloadFile> file = open(path, payloadDir);
    if (!file || file->size() > maxBytes)
        return std::nullopt;
    return file->read(0, file->size());
}

PayloadFile::PayloadFile(PayloadFile &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_size(other.m_size)
{
}

PayloadFile &PayloadFile::operator=(PayloadFile &&other) noexcept
{
    // The descriptor held until now moves to `other` and is closed when that is destroyed.
    std::swap(m_descriptor, other.m_descriptor);
    std::swap(m_size, other.m_size);
    return *this;
}

PayloadFile::~PayloadFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

QByteArray PayloadFile::read(quint64 offset, qint64 bytes) const
{
    if (bytes <= 0 || offset >= quint64(m_size))
        return {};
    // The check above keeps this subtraction from wrapping. With size 100, offset 90 and 64 bytes
    // asked for, the buffer gets 10.
    QByteArray buffer(qsizetype(qMin<quint64>(quint64(bytes), quint64(m_size) - offset)), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < buffer.size()) {
        const ssize_t chunk = ::pread(m_descriptor, buffer.data() + got, size_t(buffer.size() - got),
                                      off_t(offset + quint64(got)));
        // A signal only repeats the call; a short read continues from offset + got.
        if (chunk < 0 && errno == EINTR)
            continue;
        if (chunk <= 0)
            break;
        got += chunk;
    }
    // The buffer starts uninitialised, so the part never filled must be cut off.
    buffer.truncate(got);
    return buffer;
}
