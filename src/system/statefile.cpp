#include "statefile.h"
#include "statefileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace StateFile {

using Io::Descriptor;
using Io::openRegularFileForReading;
using Io::readUpTo;
using Io::writeAllAt;

namespace {

// Symbolic links are followed at most this many steps; a target still a link after as many is refused.
constexpr int kMaxLinkDepth = 128;
// A temporary file is named after the target, a dot and six letters or digits.
constexpr int kTemporarySuffixLength = 6;
constexpr int kTemporaryNameAttempts = 100;
const QString kDamagedCopySuffix = QStringLiteral(".damaged");

// The file a replacement of `path` writes, following symbolic links: its temporary files land beside
// this file, and the rules for writing apply to it, not to the link.
QFileInfo replacedFile(const QString &path)
{
    QFileInfo target(path);
    for (int depth = 1; depth < kMaxLinkDepth && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    return target;
}

// Writing would replace a FIFO or a device by a regular file, or, in an unwritable folder, open it for
// writing and wait there for a reader.
bool isRegularOrAbsent(const QFileInfo &target)
{
    return !target.isSymLink() && (target.isFile() || !target.exists());
}

bool permits(const QString &path, int mode)
{
    return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

QString temporaryNameFor(const QString &target)
{
    static const char kLettersAndDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = target + QLatin1Char('.');
    for (int i = 0; i < kTemporarySuffixLength; ++i)
        name += QLatin1Char(
            kLettersAndDigits[QRandomGenerator::global()->bounded(int(sizeof kLettersAndDigits) - 1)]);
    return name;
}

// A rename is only lasting once the folder that holds the name is on the disk too. Some file systems
// refuse to sync a folder; the new content is in place all the same, so that does not count as failure.
void syncFolderOf(const QString &path)
{
    const Descriptor folder(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isValid())
        ::fsync(folder.get());
}

enum class Replacement
{
    Done,
    Failed,
    FolderRefusesNewFiles
};

Replacement replaceThroughTemporary(const QFileInfo &target, const QByteArray &bytes)
{
    struct stat existing;
    const QByteArray targetName = QFile::encodeName(target.filePath());
    const bool exists = ::stat(targetName.constData(), &existing) == 0;
    QByteArray temporaryName;
    int descriptor = -1;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporaryName = QFile::encodeName(temporaryNameFor(target.filePath()));
        descriptor =
            ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            break;
    }
    if (descriptor < 0)
        return errno == EACCES ? Replacement::FolderRefusesNewFiles : Replacement::Failed;
    Descriptor temporary(descriptor);
    const bool replaced = (!exists || ::fchmod(temporary.get(), existing.st_mode & 07777) == 0) &&
                          writeAllAt(temporary.get(), bytes, 0) && ::fsync(temporary.get()) == 0 &&
                          temporary.close() &&
                          ::rename(temporaryName.constData(), targetName.constData()) == 0;
    if (!replaced) {
        ::unlink(temporaryName.constData());
        return Replacement::Failed;
    }
    syncFolderOf(target.filePath());
    return Replacement::Done;
}

// Room for the new content is taken first, as white space after the old object, which still reads as
// that object; a failure there is undone by cutting the file back to its old length. Only then is the
// old content overwritten, padded with white space to the length the file has, and cut to length. An
// overwrite that fails part way puts the old bytes back.
bool rewriteInPlace(const QFileInfo &target, const QByteArray &bytes)
{
    const Descriptor file(::open(QFile::encodeName(target.filePath()).constData(),
                                 O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status;
    QByteArray old;
    if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !readUpTo(file.get(), kMaxBytes, old) || old.size() > kMaxBytes)
        return false;
    const qsizetype paddedSize = std::max(old.size(), bytes.size());
    const auto padded = [paddedSize](const QByteArray &content) {
        return content + QByteArray(paddedSize - content.size(), ' ');
    };
    // Puts the old bytes back as far as the file takes them; bytes it refuses were never changed either.
    const auto restore = [&] {
        writeAllAt(file.get(), old, 0);
        if (::ftruncate(file.get(), off_t(old.size())) == 0)
            ::fsync(file.get());
        return false;
    };
    if (!writeAllAt(file.get(), padded(old), 0) || ::fsync(file.get()) != 0)
        return restore();
    if (!writeAllAt(file.get(), padded(bytes), 0) || ::ftruncate(file.get(), off_t(bytes.size())) != 0 ||
        ::fsync(file.get()) != 0)
        return restore();
    return true;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    const QFileInfo target = replacedFile(path);
    if (!isRegularOrAbsent(target) || (target.exists() && !permits(target.filePath(), W_OK)))
        return false;
    switch (replaceThroughTemporary(target, bytes)) {
    case Replacement::Done:
        return true;
    case Replacement::Failed:
        return false;
    case Replacement::FolderRefusesNewFiles:
        // On a board whose application folder belongs to root while the state files belong to the
        // desktop user. Nobody without rights on that folder can put a FIFO in the file's place either.
        return target.exists() && rewriteInPlace(target, bytes);
    }
    return false;
}

bool isAsciiLetterOrDigit(QChar character)
{
    return character.unicode() < 0x80 && std::isalnum(character.unicode());
}

bool isTemporaryOf(const QString &candidate, const QString &fileName)
{
    if (candidate.size() != fileName.size() + 1 + kTemporarySuffixLength ||
        !candidate.startsWith(fileName + QLatin1Char('.')))
        return false;
    const QString suffix = candidate.right(kTemporarySuffixLength);
    return std::all_of(suffix.cbegin(), suffix.cend(), isAsciiLetterOrDigit);
}

} // namespace

QString keepDamagedCopy(const QString &path)
{
    Reading found;
    const Descriptor file(openRegularFileForReading(path, found));
    QByteArray bytes;
    if (!file.isValid() || !readUpTo(file.get(), kMaxBytes, bytes) || bytes.size() > kMaxBytes)
        return QString();
    const QString copy = path + kDamagedCopySuffix;
    return writeBytes(copy, bytes) ? copy : QString();
}

bool writeObject(const QString &path, const QJsonObject &object)
{
    return writeBytes(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool canWrite(const QString &path)
{
    const QFileInfo target = replacedFile(path);
    if (!isRegularOrAbsent(target))
        return false;
    const bool folderTakesNewFiles = permits(target.absolutePath(), W_OK | X_OK);
    if (!target.exists())
        return folderTakesNewFiles;
    // A file rewritten in place is read first, so that a failed overwrite can be undone.
    return permits(target.filePath(), folderTakesNewFiles ? W_OK : R_OK | W_OK);
}

qint64 freeBytes(const QString &folder)
{
    struct statvfs status;
    if (::statvfs(QFile::encodeName(folder).constData(), &status) != 0)
        return -1;
    return qint64(status.f_bavail) * qint64(status.f_frsize);
}

QStringList removeStaleTemporaries(const QString &path)
{
    const QFileInfo target = replacedFile(path);
    QStringList removed;
    const QFileInfoList entries =
        target.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (entry.isFile() && isTemporaryOf(entry.fileName(), target.fileName()) &&
            QFile::remove(entry.filePath()))
            removed << entry.filePath();
    }
    return removed;
}

} // namespace StateFile
