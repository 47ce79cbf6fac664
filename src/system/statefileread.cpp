// Reading the state files: a file that is present but cannot be used is told from a missing one.

#include "statefile.h"
#include "statefileio.h"

#include <QJsonDocument>

#include <cerrno>

namespace StateFile {

using Io::Descriptor;
using Io::openRegularFileForReading;
using Io::readUpTo;

namespace {

bool isPadding(char byte)
{
    return byte == '\0' || byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

Reading damaged(const QString &reason)
{
    Reading reading;
    reading.kind = Reading::Kind::Damaged;
    reading.reason = reason;
    return reading;
}

} // namespace

// A power cut can leave NUL bytes where the file system had not written the data yet.
Reading parse(const QByteArray &read)
{
    QByteArray bytes = read;
    if (bytes.size() > kMaxBytes)
        return damaged(QStringLiteral("larger than %1 KiB").arg(kMaxBytes / 1024));
    if (bytes.isEmpty())
        return damaged(QStringLiteral("empty"));
    if (bytes.count('\0') == bytes.size())
        return damaged(QStringLiteral("only NUL bytes"));
    qsizetype end = bytes.size();
    while (end > 0 && isPadding(bytes.at(end - 1)))
        --end;
    if (end == 0)
        return damaged(QStringLiteral("only white space and NUL bytes"));
    const qsizetype nulBytes = bytes.mid(end).count('\0');
    bytes.truncate(end);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::DeepNesting)
        return damaged(QStringLiteral("not a JSON object: nested too deeply"));
    if (error.error != QJsonParseError::NoError)
        return damaged(
            QStringLiteral("not a JSON object: %1 at byte %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        return damaged(QStringLiteral("a JSON array, not an object"));
    Reading reading;
    reading.kind = Reading::Kind::Object;
    reading.object = document.object();
    reading.ignoredNulBytes = nulBytes;
    return reading;
}

// A missing file comes back as a default Reading. Once the bytes are in, parse builds a new
// Reading and `found` is dropped.
Reading read(const QString &path)
{
    Reading found;
    const Descriptor file(openRegularFileForReading(path, found));
    if (!file.isValid())
        return found;
    QByteArray bytes;
    if (!readUpTo(file.get(), kMaxBytes, bytes)) {
        found.kind = Reading::Kind::Unreadable;
        found.reason = QStringLiteral("cannot be read: %1").arg(qt_error_string(errno));
        return found;
    }
    return parse(bytes);
}

} // namespace StateFile
