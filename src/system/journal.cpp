#include "journal.h"

#include "commandrunner.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <unistd.h>

namespace Journal {

namespace {

// The installer thread journals its commands too.
QMutex journalMutex;
int journalFd = -1;
QString journalPath;
bool failureReported = false;

void reportFailure(const char *what)
{
    if (failureReported)
        return;
    failureReported = true;
    qDebug() << "Journal" << what << journalPath << qt_error_string(errno);
}

bool writeWhole(const QByteArray &bytes)
{
    return ::write(journalFd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
}

// A line cut off by a power cut would swallow the next event; a line break after it keeps that one whole.
void endTornLine()
{
    if (QFileInfo(journalPath).size() == 0)
        return;
    char last = '\n';
    const int fd = ::open(QFile::encodeName(journalPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (::lseek(fd, -1, SEEK_END) >= 0 && ::read(fd, &last, 1) != 1)
            last = '\n';
        ::close(fd);
    }
    if (last != '\n' && !writeWhole("\n"))
        reportFailure("cannot be written:");
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

QString pathBeside(const QString &resultFilePath)
{
    return QFileInfo(resultFilePath).absolutePath() + QStringLiteral("/update_check.journal");
}

void open(const QString &path)
{
    QMutexLocker lock(&journalMutex);
    if (journalFd >= 0)
        ::close(journalFd);
    journalPath = path;
    failureReported = false;
    if (QFileInfo(path).size() > kRotateAtBytes) {
        const QString older = path + QStringLiteral(".1");
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(older).constData()) != 0)
            reportFailure("cannot be rotated:");
    }
    journalFd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (journalFd < 0) {
        reportFailure("cannot be opened:");
        return;
    }
    endTornLine();
}

void record(const QString &event, QJsonObject fields)
{
    QMutexLocker lock(&journalMutex);
    if (journalFd < 0)
        return;
    fields.insert(QStringLiteral("time"), now());
    fields.insert(QStringLiteral("event"), event);
    if (!writeWhole(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n'))
        reportFailure("cannot be written:");
}

void recordCommand(const CommandOutcome &outcome)
{
    QJsonObject fields{{QStringLiteral("command"), QJsonArray::fromStringList(outcome.command)},
                       {QStringLiteral("durationMs"), outcome.durationMs}};
    if (!outcome.started) {
        fields.insert(QStringLiteral("outcome"), QStringLiteral("not started"));
    } else if (outcome.detached) {
        fields.insert(QStringLiteral("outcome"), QStringLiteral("started"));
    } else if (outcome.killedBySignal) {
        fields.insert(QStringLiteral("outcome"), QStringLiteral("signal"));
        fields.insert(QStringLiteral("signal"), outcome.exitCode);
    } else {
        fields.insert(QStringLiteral("outcome"), QStringLiteral("exit"));
        fields.insert(QStringLiteral("exitCode"), outcome.exitCode);
    }
    if (!outcome.succeeded())
        fields.insert(QStringLiteral("output"), QString::fromUtf8(outcome.outputTail));
    record(QStringLiteral("command"), fields);
}

void flushToDisk()
{
    QMutexLocker lock(&journalMutex);
    if (journalFd >= 0 && ::fdatasync(journalFd) != 0)
        reportFailure("cannot be flushed:");
}

QList<QJsonObject> readEvents(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    bytes.replace('\0', QByteArray());
    QList<QJsonObject> events;
    for (const QByteArray &line : bytes.split('\n')) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            events << document.object();
    }
    return events;
}

} // namespace Journal
