#include "journal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Journal {

namespace {

// Before a reboot or a hand-over, how long the events may take to reach the system's journal.
constexpr int kSystemJournalDrainMs = 500;

// The installer thread journals its commands too.
QMutex journalMutex;
// Stays -1 while no journal file is in use; appending and flushing test for that before they touch
// the descriptor.
int journalFd = -1;
QString journalPath;
QString journalProblem;

void reportProblem(const QString &text)
{
    // Only the first problem since the last open() is kept, so a full disk that fails every event
    // is reported once, and later failures do not hide the first cause.
    if (!journalProblem.isEmpty())
        return;
    journalProblem = text;
    qDebug() << "Journal" << journalPath << text;
}

bool writeWhole(const QByteArray &bytes)
{
    // The line goes out in a single write, which O_APPEND places at the end of the file, so that
    // starts running at the same time add whole lines. A short write counts as a failure.
    return ::write(journalFd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The system's journal takes the events of a start even when the file cannot be written.
void append(SystemJournal::Entry entry)
{
    if (journalPath.isEmpty())
        return;
    entry.event.insert(JournalField::kTime, now());
    entry.event.insert(JournalField::kToolPid, QCoreApplication::applicationPid());
    SystemJournal::send(entry);
    if (journalFd >= 0 && !writeWhole(QJsonDocument(entry.event).toJson(QJsonDocument::Compact) + '\n'))
        reportProblem(QStringLiteral("cannot be written: %1").arg(qt_error_string(errno)));
}

// A line cut off by a power cut would swallow the next event; a line break after it keeps that one whole.
void endTornLine()
{
    struct stat status;
    if (::fstat(journalFd, &status) != 0 || status.st_size == 0)
        return;
    char last = '\n';
    if (::pread(journalFd, &last, 1, status.st_size - 1) == 1 && last != '\n' && !writeWhole("\n"))
        reportProblem(QStringLiteral("cannot be written: %1").arg(qt_error_string(errno)));
}

// Returns why a journal past the limit could not be moved aside, or an empty string. Only a regular file
// is moved: whatever else is at the path is refused when it is opened.
QString rotateIfLarge(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    // A file of exactly 1048576 bytes stays where it is; one of 1048577 bytes is moved. A missing
    // file ends here too, with nothing to rotate.
    if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size <= kRotateAtBytes)
        return QString();
    const QString older = path + QStringLiteral(".1");
    if (::rename(name.constData(), QFile::encodeName(older).constData()) == 0)
        return QString();
    return QStringLiteral("%1 cannot be replaced (%2)").arg(older, qt_error_string(errno));
}

// A link is not followed and a FIFO not waited for: the journal is a regular file at its own path or
// nothing. Read as well as write, so that its last byte can be looked at.
int openRegularFileForAppending(const QString &path)
{
    const int descriptor =
        ::open(QFile::encodeName(path).constData(),
               O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        if (errno == ELOOP)
            reportProblem(QStringLiteral("is a symbolic link, not followed: not used"));
        else if (errno == EISDIR)
            reportProblem(QStringLiteral("is a folder: not used"));
        else
            reportProblem(QStringLiteral("cannot be opened: %1").arg(qt_error_string(errno)));
        return -1;
    }
    struct stat status;
    // The check is made on the descriptor, so it holds for the very file that was opened, even if
    // the path has been given to another file since.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        reportProblem(QStringLiteral("is not a regular file (a FIFO, a device or a socket): not used"));
        return -1;
    }
    return descriptor;
}

} // namespace

QString pathBeside(const QString &resultFilePath)
{
    // A result file /data/result.json gives /data/update_check.journal. A relative path is
    // resolved against the current folder at the time of the call.
    return QFileInfo(resultFilePath).absolutePath() + QStringLiteral("/update_check.journal");
}

void open(const QString &path)
{
    QMutexLocker lock(&journalMutex);
    if (journalFd >= 0)
        ::close(journalFd);
    journalPath = path;
    journalProblem.clear();
    const QString rotationFailure = rotateIfLarge(path);
    journalFd = openRegularFileForAppending(path);
    if (journalFd < 0)
        return;
    if (rotationFailure.isEmpty()) {
        endTornLine();
        return;
    }
    // Without room for the older journal, the newest events matter more than the oldest ones.
    if (::ftruncate(journalFd, 0) != 0) {
        ::close(journalFd);
        journalFd = -1;
        reportProblem(QStringLiteral("%1 and the journal cannot be emptied: not used").arg(rotationFailure));
        return;
    }
    const QString restarted = QStringLiteral("%1: started afresh").arg(rotationFailure);
    reportProblem(restarted);
    append(entryOf(JournalEvent::JournalRestarted{restarted}));
}

QString problem()
{
    QMutexLocker lock(&journalMutex);
    return journalProblem;
}

void recordEntry(SystemJournal::Entry entry)
{
    QMutexLocker lock(&journalMutex);
    append(std::move(entry));
}

void flushToDisk()
{
    {
        // The lock covers only the file's flush and is released before the drain, so that another
        // thread can go on recording meanwhile.
        QMutexLocker lock(&journalMutex);
        if (journalFd >= 0 && ::fdatasync(journalFd) != 0)
            reportProblem(QStringLiteral("cannot be flushed: %1").arg(qt_error_string(errno)));
    }
    SystemJournal::drain(kSystemJournalDrainMs);
}

Reading read(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    Reading reading;
    for (QByteArray line : file.readAll().split('\n')) {
        // Taken before the NUL bytes are removed: trimmed() leaves them, so a line of nothing but
        // NULs counts as damaged, while the empty piece after the last line break does not.
        const bool held = !line.trimmed().isEmpty();
        line.replace('\0', QByteArray());
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            reading.events << document.object();
        else if (held)
            ++reading.damagedLines;
    }
    return reading;
}

QList<QJsonObject> readEvents(const QString &path)
{
    return read(path).events;
}

} // namespace Journal
