#include "job.h"

#include "jobreport.h"
#include "updatepaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// Room left over once the files are in: the file system's own bookkeeping, a log that grows meanwhile.
constexpr qint64 kMarginBytes = 1024 * 1024;

// A file system that installs go onto: the folders on it as the board names them, its free space, and
// what the installs write there.
struct FileSystemNeed
{
    QStringList folders;
    qint64 freeBytes = 0;
    qint64 bytes = 0;
};

// A folder that is not there yet is made on the file system of the nearest one that is.
QString nearestExisting(QString folder)
{
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath() && !folder.isEmpty())
        folder = QFileInfo(folder).path();
    return folder;
}

// A link is copied as a link: it takes a block at most, whatever it leads to.
qint64 bytesOf(const QString &source)
{
    struct stat status;
    if (::lstat(QFile::encodeName(source).constData(), &status) != 0 || S_ISLNK(status.st_mode))
        return 0;
    return qint64(status.st_size);
}

qint64 roundedUp(qint64 bytes, qint64 blockBytes)
{
    return blockBytes > 0 ? (bytes + blockBytes - 1) / blockBytes * blockBytes : bytes;
}

} // namespace

int Job::plannedCommands() const
{
    int commands = 0;
    for (const Step &step : m_steps) {
        if (!step.isSyncBurst())
            commands += int(step.commands.size());
    }
    return commands;
}

JobOutcome Job::payloadFolderWithin(JobReport &report, const UpdatePaths &paths, const QString &dir)
{
    const std::optional<Failure> refusal = Steps::payloadFolderRefusal(dir, paths.applicationDir);
    return refusal ? report.fail(*refusal) : JobOutcome::done();
}

JobOutcome Job::payloadFolderExists(JobReport &report, const UpdatePaths &paths, const QString &dir,
                                    const QString &name)
{
    if (!QFileInfo(dir).isDir())
        return report.fail(Failure::failed(Failure::Kind::Condition,
                                           QT_TRANSLATE_NOOP("Failure", "the %1 folder is missing: %2"),
                                           {name, dir}));
    return payloadFolderWithin(report, paths, dir);
}

// The new file is written beside the old one, which goes only when the rename replaces it: each file needs
// its whole size, rounded up to the file system's blocks. A temporary that an earlier attempt left is
// removed before its copy, so its room counts as free. A file system whose free space cannot be told is not
// held against the work; the copies themselves still leave the old files whole.
JobOutcome Job::roomFor(JobReport &report, const UpdatePaths &paths, const QList<Step> &steps)
{
    QMap<dev_t, FileSystemNeed> needs;
    for (const Step &step : steps) {
        if (!step.install || step.refusal)
            continue;
        const auto seen = [&](const QString &path) {
            return step.install->inSystemFolder ? paths.seen(path) : path;
        };
        const QString folder = QFileInfo(step.install->destination).path();
        const QByteArray lookedAt = QFile::encodeName(nearestExisting(seen(folder)));
        struct stat status;
        struct statvfs space;
        if (::stat(lookedAt.constData(), &status) != 0 || ::statvfs(lookedAt.constData(), &space) != 0)
            continue;
        const qint64 blockBytes = qint64(space.f_frsize);
        FileSystemNeed &need = needs[status.st_dev];
        need.freeBytes = qint64(space.f_bavail) * blockBytes;
        if (!need.folders.contains(folder))
            need.folders << folder;
        need.bytes += roundedUp(bytesOf(step.install->source), blockBytes) -
                      roundedUp(bytesOf(seen(Steps::temporaryFor(step.install->destination))), blockBytes);
    }
    JobOutcome outcome;
    for (const FileSystemNeed &need : std::as_const(needs)) {
        if (need.bytes + kMarginBytes <= need.freeBytes)
            continue;
        outcome &= report.fail(Failure::failedInWords(
            Failure::Kind::Condition, tr("not enough free space for the new files in %1: %2 bytes free, %3 "
                                         "bytes needed (a margin of %4 bytes included); nothing is changed.")
                                          .arg(need.folders.join(QStringLiteral(", ")))
                                          .arg(need.freeBytes)
                                          .arg(need.bytes + kMarginBytes)
                                          .arg(kMarginBytes)));
    }
    return outcome;
}
