#include "lockcheck.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kOwnerOnly = 0700;

LockCheck ofStatus(const QString &path, const struct stat &status)
{
    if (S_ISLNK(status.st_mode))
        return {path, LockCheck::Fault::SymbolicLink};
    if (!S_ISREG(status.st_mode))
        return {path, LockCheck::Fault::NotRegularFile};
    if (status.st_uid != ::geteuid())
        return {path, LockCheck::Fault::OtherOwner, uint(status.st_uid)};
    return {};
}

// The umask may have taken bits of the new folder's mode. Through a descriptor that followed no link: in a
// folder that others can write, the name could lead elsewhere by now.
void keepOwnerOnly(const QByteArray &name)
{
    const int descriptor = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fchmod(descriptor, kOwnerOnly);
    ::close(descriptor);
}

} // namespace

LockCheck::LockCheck(QString path, Fault fault, uint number)
    : m_path(std::move(path)), m_fault(fault), m_number(number)
{
}

LockCheck LockCheck::cannotOpen(const QString &path, int error)
{
    if (error == ELOOP)
        return {path, Fault::SymbolicLink};
    LockCheck check(path, Fault::CannotOpen);
    check.m_systemError = qt_error_string(error);
    return check;
}

LockCheck LockCheck::openFailed(const QString &path, int error)
{
    const LockCheck found = fileAt(path);
    return found.passed() || found.fault() == Fault::CannotOpen ? cannotOpen(path, error) : found;
}

LockCheck LockCheck::openedFile(const QString &path, int descriptor)
{
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return cannotOpen(path, errno);
    return ofStatus(path, status);
}

LockCheck LockCheck::fileAt(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
        return ofStatus(path, status);
    return errno == ENOENT ? LockCheck() : cannotOpen(path, errno);
}

// Another account that makes the folder first, or puts a link in its place, gets it refused and named: a
// folder it can write would let it plant the locks. The tool makes it 0700, so any other mode says that
// the tool did not make it, or that someone changed it since.
LockCheck LockCheck::ownFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), kOwnerOnly) == 0)
        keepOwnerOnly(name);
    else if (errno != EEXIST)
        return cannotOpen(path, errno);
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0)
        return cannotOpen(path, errno);
    if (S_ISLNK(status.st_mode))
        return {path, Fault::SymbolicLink};
    if (!S_ISDIR(status.st_mode))
        return {path, Fault::NotFolder};
    if (status.st_uid != ::geteuid())
        return {path, Fault::OtherOwner, uint(status.st_uid)};
    if ((status.st_mode & 07777) != kOwnerOnly)
        return {path, Fault::WrongMode, uint(status.st_mode & 07777)};
    return {};
}

QString LockCheck::reason() const
{
    return words(true);
}

QString LockCheck::untranslatedReason() const
{
    return words(false);
}

QString LockCheck::words(bool translated) const
{
    const char *text = nullptr;
    QString detail;
    switch (m_fault) {
    case Fault::None:
        return {};
    case Fault::CannotOpen:
        text = QT_TR_NOOP("%1 cannot be used (%2)");
        detail = m_systemError;
        break;
    case Fault::SymbolicLink:
        text = QT_TR_NOOP("%1 is a symbolic link");
        break;
    case Fault::NotRegularFile:
        text = QT_TR_NOOP("%1 is not a regular file");
        break;
    case Fault::NotFolder:
        text = QT_TR_NOOP("%1 is not a folder");
        break;
    case Fault::OtherOwner:
        text = QT_TR_NOOP("%1 belongs to another user (uid %2)");
        detail = QString::number(m_number);
        break;
    case Fault::WrongMode:
        text = QT_TR_NOOP("%1 has the mode %2, not 0700");
        detail = QStringLiteral("%1").arg(m_number, 4, 8, QLatin1Char('0'));
        break;
    }
    const QString clause = translated ? tr(text) : QString::fromLatin1(text);
    return detail.isEmpty() ? clause.arg(m_path) : clause.arg(m_path, detail);
}
