#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <sys/stat.h>

// What the tests of the state files and of the update's records look at in a folder of their own.

// The entry itself, not what a link points to.
struct EntryState
{
    mode_t type = 0; // 0: absent
    ino_t inode = 0;

    static EntryState of(const QString &path)
    {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return {};
        return {mode_t(status.st_mode & S_IFMT), status.st_ino};
    }
};

inline QByteArray readBytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Root with its capabilities writes through any mode bits; the simulated device drops them.
inline bool permissionsEnforcedIn(const QString &folder)
{
    const QString probe = folder + QStringLiteral("/probe");
    writeBytes(probe, "x");
    QFile::setPermissions(probe, QFile::ReadOwner);
    QFile file(probe);
    const bool enforced = !file.open(QIODevice::WriteOnly);
    QFile::remove(probe);
    return enforced;
}
