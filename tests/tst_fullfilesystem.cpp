#include "statefile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kPageBytes = 4096;

// Set by main() before the test runs: the folder of a small file system of this process's own, or why
// there is none.
QString g_smallFileSystem;
QString g_whyNoSmallFileSystem;

bool writeText(const char *path, const QByteArray &text)
{
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool written = ::write(descriptor, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(descriptor);
    return written;
}

// A tmpfs of a few pages over the temporary folder, seen by this process alone: it belongs to a mount
// namespace of its own, inside a user namespace that maps only the process's own user, so this works for
// root and for anyone else alike and leaves the machine's mounts as they are. The capabilities that the
// namespace grants are dropped again, so that folder permissions hold as for the desktop user. Only a
// process without threads may enter a user namespace: this runs before the application object exists.
QString mountSmallFileSystem(const QString &folder)
{
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray gid = QByteArray::number(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return QStringLiteral("no user and mount namespace: %1").arg(qt_error_string(errno));
    if (!writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", uid + ' ' + uid + " 1") ||
        !writeText("/proc/self/gid_map", gid + ' ' + gid + " 1"))
        return QStringLiteral("cannot map the user: %1").arg(qt_error_string(errno));
    if (::mount("state-files", QFile::encodeName(folder).constData(), "tmpfs",
                MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=256k,mode=0700") != 0)
        return QStringLiteral("cannot mount a tmpfs: %1").arg(qt_error_string(errno));
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2] = {};
    if (::syscall(SYS_capset, &header, none) != 0)
        return QStringLiteral("cannot drop the capabilities: %1").arg(qt_error_string(errno));
    return QString();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ino_t inodeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QByteArray stateText(const char *key, int bytes)
{
    const QByteArray shortest = QJsonDocument(QJsonObject{{key, QString()}}).toJson();
    return QJsonDocument(QJsonObject{{key, QString(bytes - int(shortest.size()), QLatin1Char('x'))}})
        .toJson();
}

// Writes whatever fits into one file; `leaveFree` bytes, a whole number of pages, are given back.
bool fillFileSystem(const QString &path, qint64 leaveFree)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray page(kPageBytes, 'f');
    while (filler.write(page) == page.size()) {
    }
    const qint64 wholePages = filler.size() / kPageBytes * kPageBytes;
    return filler.resize(wholePages - leaveFree);
}

// A file size limit for this process, as `ulimit -f` sets it; writes beyond it fail with EFBIG instead
// of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_signalBefore = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_before.rlim_max};
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        ::signal(SIGXFSZ, m_signalBefore);
    }
    bool isActive() const { return m_active; }

private:
    rlimit m_before{};
    sighandler_t m_signalBefore = SIG_DFL;
    bool m_active = false;
};

} // namespace

// State file writes where the file system takes fewer bytes than the new content needs.
class tst_FullFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writeThatDoesNotFit_data();
    void writeThatDoesNotFit();
    void freeBytes_data();
    void freeBytes();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_FullFileSystem::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
}

void tst_FullFileSystem::cleanup()
{
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_dir.reset();
}

void tst_FullFileSystem::writeThatDoesNotFit_data()
{
    QTest::addColumn<QString>("limit"); // "full file system" with `room` bytes free, or "file size" of `room`
    QTest::addColumn<int>("room");
    QTest::addColumn<bool>("inPlace"); // the folder refuses new files, so the file is rewritten in place
    QTest::addColumn<int>("oldBytes");
    QTest::addColumn<int>("newBytes");
    QTest::addColumn<bool>("written");

    const QString full = QStringLiteral("full file system");
    const QString fileSize = QStringLiteral("file size");
    QTest::newRow("full, through a temporary") << full << 0 << false << 2000 << 2000 << false;
    QTest::newRow("one page free, three needed")
        << full << kPageBytes << false << 2000 << 3 * kPageBytes << false;
    QTest::newRow("full, in place, longer") << full << 0 << true << 2000 << 2 * kPageBytes << false;
    QTest::newRow("full, in place, shorter") << full << 0 << true << 3000 << 2000 << true;
    QTest::newRow("file size limit, through a temporary")
        << fileSize << 1999 << false << 1000 << 2000 << false;
    QTest::newRow("file size limit, through a temporary, fits")
        << fileSize << 2000 << false << 3000 << 2000 << true;
    QTest::newRow("file size limit, in place, longer") << fileSize << 1500 << true << 1000 << 2000 << false;
    QTest::newRow("file size limit, in place, shorter") << fileSize << 3000 << true << 3000 << 2000 << true;
    QTest::newRow("file size limit below the old size, in place")
        << fileSize << 1500 << true << 3000 << 2000 << false;
}

void tst_FullFileSystem::writeThatDoesNotFit()
{
    QFETCH(QString, limit);
    QFETCH(int, room);
    QFETCH(bool, inPlace);
    QFETCH(int, oldBytes);
    QFETCH(int, newBytes);
    QFETCH(bool, written);
    const bool fullFileSystem = limit == QLatin1String("full file system");
    if (fullFileSystem && g_smallFileSystem.isEmpty())
        QSKIP(qPrintable(g_whyNoSmallFileSystem));
    const QString path = m_dir->filePath(QStringLiteral("OTAMessage.result"));
    const QByteArray old = stateText("Old", oldBytes);
    const QJsonObject object = QJsonDocument::fromJson(stateText("New", newBytes)).object();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }
    const ino_t inode = inodeOf(path);
    QStringList entries{QStringLiteral("OTAMessage.result")};
    if (fullFileSystem) {
        QVERIFY(fillFileSystem(m_dir->filePath(QStringLiteral("filler")), room));
        entries << QStringLiteral("filler");
    }
    if (inPlace) {
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        if (QFileInfo(m_dir->path()).isWritable())
            QSKIP("this user writes through permissions");
    }

    bool result = false;
    if (fullFileSystem) {
        result = StateFile::writeObject(path, object);
    } else {
        const FileSizeLimit sizeLimit{rlim_t(room)};
        QVERIFY(sizeLimit.isActive());
        result = StateFile::writeObject(path, object);
    }

    QCOMPARE(result, written);
    QCOMPARE(readFile(path), written ? QJsonDocument(object).toJson() : old);
    if (inPlace || !written)
        QCOMPARE(inodeOf(path), inode);
    QStringList left = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    entries.sort();
    QCOMPARE(left, entries);
}

void tst_FullFileSystem::freeBytes_data()
{
    QTest::addColumn<int>("leaveFree");
    QTest::newRow("full") << 0;
    QTest::newRow("one page") << kPageBytes;
    QTest::newRow("five pages") << 5 * kPageBytes;
}

void tst_FullFileSystem::freeBytes()
{
    QFETCH(int, leaveFree);
    if (g_smallFileSystem.isEmpty())
        QSKIP(qPrintable(g_whyNoSmallFileSystem));
    QVERIFY(fillFileSystem(m_dir->filePath(QStringLiteral("filler")), leaveFree));

    QCOMPARE(StateFile::freeBytes(m_dir->path()), qint64(leaveFree));
    QCOMPARE(StateFile::freeBytes(m_dir->filePath(QStringLiteral("no such folder"))), qint64(-1));
}

int main(int argc, char *argv[])
{
    g_whyNoSmallFileSystem = mountSmallFileSystem(QDir::tempPath());
    if (g_whyNoSmallFileSystem.isEmpty())
        g_smallFileSystem = QDir::tempPath();
    QCoreApplication application(argc, argv);
    tst_FullFileSystem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fullfilesystem.moc"
