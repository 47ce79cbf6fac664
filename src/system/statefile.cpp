#include "statefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cctype>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StateFile {

namespace {

// QSaveFile follows at most this many links and then writes over the link itself; a target still a link
// after as many steps is refused instead.
constexpr int kMaxLinkDepth = 128;
// QSaveFile names its temporary file after the target, a dot and six letters or digits.
constexpr int kTemporarySuffixLength = 6;

// The file a replacement of `path` writes, following symbolic links as QSaveFile does: its temporary files
// land beside this file, and the rules for writing apply to it, not to the link.
QFileInfo replacedFile(const QString &path)
{
    QFileInfo target(path);
    for (int depth = 1; depth < kMaxLinkDepth && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    return target;
}

// QSaveFile would replace a FIFO or a device by a regular file, or, in an unwritable folder, open it for
// writing and wait there for a reader.
bool isRegularOrAbsent(const QFileInfo &target)
{
    return !target.isSymLink() && (target.isFile() || !target.exists());
}

bool permits(const QString &path, int mode)
{
    return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

// Opening a FIFO for reading waits for a writer and opening a device can act on it, so the type is
// checked first. The open itself cannot wait either, and the type is checked again on what was opened,
// in case something else was put at the path in between.
int openRegularFileForReading(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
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

bool readObject(const QString &path, QJsonObject &object)
{
    const int descriptor = openRegularFileForReading(path);
    if (descriptor < 0)
        return false;
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    QTextStream stream(&file);
    object = QJsonDocument::fromJson(stream.readAll().toUtf8()).object();
    return true;
}

bool writeObject(const QString &path, const QJsonObject &object)
{
    const QFileInfo target = replacedFile(path);
    if (!isRegularOrAbsent(target))
        return false;
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    QSaveFile file(target.filePath());
    // On a board whose application folder belongs to root while the state files belong to the desktop
    // user, the folder refuses the temporary file. Nobody without rights on that folder can put a FIFO
    // in the file's place either, so the direct write cannot be made to wait.
    file.setDirectWriteFallback(true);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool canWrite(const QString &path)
{
    const QFileInfo target = replacedFile(path);
    if (!isRegularOrAbsent(target))
        return false;
    if (!target.exists())
        return permits(target.absolutePath(), W_OK | X_OK);
    return permits(target.filePath(), W_OK);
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
