/*
 * Builds small real packages with dpkg-deb, damages their bytes in chosen ways and checks that
 * inspect() accepts the whole ones and gives the cause for the others. A second group lays out a
 * dpkg admin folder and checks which contents count as work left half done. The _data functions
 * hold the cases as rows; Qt Test runs init(), the test and cleanup() for each row, so a row
 * starts in an empty folder of its own.
 */
#include "kernelpackage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kVersion = QStringLiteral("6.1.84-1");
// The control file gives this number in KiB, while inspect() reports bytes: 20480 * 1024 =
// 20971520.
constexpr qint64 kInstalledKiB = 20480;

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The same bytes at every run, and no compression makes them much smaller: the data member is long.
QByteArray kernelImage()
{
    QRandomGenerator generator(18);
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Gives the package as bytes, since both temporary folders are deleted on return. An empty array
// stands for a failure, be it in writing the tree or in running dpkg-deb, and the caller tests for
// it before doing any damage.
QByteArray buildPackage(const QString &compression)
{
    QTemporaryDir tree;
    // A folder apart from the tree, so the package being written is not among the files packed
    // into it.
    QTemporaryDir output;
    const QString package = output.filePath(QStringLiteral("kernel.deb"));
    const QByteArray control = "Package: " + KernelPackage::kName.toUtf8() +
                               "\nVersion: " + kVersion.toUtf8() +
                               "\nArchitecture: arm64\nInstalled-Size: " + QByteArray::number(kInstalledKiB) +
                               "\nMaintainer: Test <test@localhost>\nDescription: stand-in kernel\n";
    if (!writeAll(tree.filePath(QStringLiteral("DEBIAN/control")), control) ||
        !writeAll(tree.filePath(QStringLiteral("boot/vmlinuz")), kernelImage()) ||
        !writeAll(tree.filePath(QStringLiteral("lib/modules/6.1.84/modules.order")), "kernel/drivers/a.ko\n"))
        return QByteArray();
    QProcess build;
    build.start(QStringLiteral("dpkg-deb"),
                {QStringLiteral("-Z") + compression, QStringLiteral("--root-owner-group"),
                 QStringLiteral("--build"), tree.path(), package});
    // waitForFinished() is also false when the program can't start or outlasts the default wait,
    // and an exit code means something only after a normal exit.
    if (!build.waitForFinished() || build.exitStatus() != QProcess::NormalExit || build.exitCode() != 0)
        return QByteArray();
    QFile file(package);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The package as an ar archive whose data member is whole as a member, but holds only the first `keep`
// bytes of its file tree: its compression (none here) finds nothing wrong, only reading the tree does.
QByteArray withFileTreeCut(const QByteArray &package, qsizetype keep)
{
    constexpr qsizetype kMagicBytes = 8;
    constexpr qsizetype kHeaderBytes = 60;
    constexpr qsizetype kSizeAt = 48;
    constexpr qsizetype kSizeBytes = 10;
    QByteArray result = package.left(kMagicBytes);
    for (qsizetype at = kMagicBytes; at + kHeaderBytes <= package.size();) {
        QByteArray header = package.mid(at, kHeaderBytes);
        const qsizetype size = header.mid(kSizeAt, kSizeBytes).trimmed().toLongLong();
        QByteArray data = package.mid(at + kHeaderBytes, size);
        if (header.startsWith("data.tar")) {
            data.truncate(keep);
            // The new length is padded to the field's ten characters, so 10240 becomes five digits
            // and five blanks and the header stays 60 bytes long.
            header.replace(kSizeAt, kSizeBytes, QByteArray::number(keep).leftJustified(kSizeBytes, ' '));
        }
        result += header + data;
        // Members start at even offsets. The padding written here follows the new length, while
        // the step through the source below follows the old one; swapping them would misplace the
        // next header when one is odd and the other even.
        if (data.size() % 2)
            result += '\n';
        at += kHeaderBytes + size + size % 2;
    }
    return result;
}

} // namespace

// The kernel package as the update ships it, and dpkg's own state, before anything is purged.
class tst_KernelPackage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wholeArchiveIsRead_data();
    void wholeArchiveIsRead();
    void dpkgRecordsHalfDone_data();
    void dpkgRecordsHalfDone();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_KernelPackage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
}

void tst_KernelPackage::cleanup()
{
    // The unreadable row takes away the read permission, and without it the folder can't be
    // listed, nor removed with its contents. In rows without this folder the call just fails.
    QFile::setPermissions(m_dir->filePath(QStringLiteral("dpkg/updates")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_dir.reset();
}

void tst_KernelPackage::wholeArchiveIsRead_data()
{
    QTest::addColumn<QString>("compression");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason"); // how the reason starts; empty: accepted

    const QString cut = QStringLiteral("archive damaged or cut off");
    for (const QString compression : {"xz", "gzip", "zstd", "none"}) {
        const QByteArray name = compression.toUtf8();
        QTest::newRow(name + ", whole") << compression << "none" << QString();
        // An uncompressed control member is longer than that, so the cut reaches the control fields.
        QTest::newRow(name + ", first 700 bytes")
            << compression << "first 700 bytes"
            << (compression == "none" ? QStringLiteral("not a readable package") : cut);
        QTest::newRow(name + ", first half") << compression << "first half" << cut;
        QTest::newRow(name + ", last two bytes gone") << compression << "last two bytes gone" << cut;
    }
    QTest::newRow("none, file tree cut in a whole data member") << "none"
                                                                << "file tree cut" << cut;
}

void tst_KernelPackage::wholeArchiveIsRead()
{
    QFETCH(QString, compression);
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    QByteArray package = buildPackage(compression);
    QVERIFY2(!package.isEmpty(), "dpkg-deb could not build the package");
    // A whole package matches no branch and keeps its bytes. Two bytes go at the end because one
    // may be mere padding after an odd-sized member; the other is then real data. The file tree
    // holds a 64 KiB image, so keeping 20 * 512 = 10240 bytes does shorten it.
    if (damage == "first 700 bytes")
        package.truncate(700);
    else if (damage == "first half")
        package.truncate(package.size() / 2);
    else if (damage == "last two bytes gone")
        package.chop(2);
    else if (damage == "file tree cut")
        package = withFileTreeCut(package, 20 * 512);
    const QString path = m_dir->filePath(KernelPackage::kName + QStringLiteral("_6.1.84-1_arm64.deb"));
    QVERIFY(writeAll(path, package));

    const KernelPackage::Inspection inspection = KernelPackage::inspect(path);

    QCOMPARE(inspection.accepted, reason.isEmpty());
    // Every text starts with an empty string, so for an accepted package the first half proves
    // nothing; the second half then requires that no reason is given.
    QVERIFY2(inspection.reason.startsWith(reason) && inspection.reason.isEmpty() == reason.isEmpty(),
             qPrintable(inspection.reason));
    // Where the archive is found cut, its control fields were read all the same: they alone do not tell.
    if (reason.isEmpty() || reason.startsWith(QLatin1String("archive"))) {
        QCOMPARE(inspection.version, kVersion);
        QCOMPARE(inspection.installedBytes, kInstalledKiB * 1024);
    }
}

// In these rows a file counts as a record when its name is digits alone. A folder that doesn't
// exist means nothing is pending, but one that can't be read counts as half done.
void tst_KernelPackage::dpkgRecordsHalfDone_data()
{
    QTest::addColumn<QString>("layout"); // what of dpkg's admin folder exists
    QTest::addColumn<QStringList>("updates");
    QTest::addColumn<bool>("halfDone");

    const QStringList none;
    QTest::newRow("no admin folder") << "none" << none << false;
    QTest::newRow("no updates folder") << "admin folder" << none << false;
    QTest::newRow("empty updates folder") << "updates folder" << none << false;
    QTest::newRow("one record") << "updates folder" << QStringList{"0000"} << true;
    QTest::newRow("several records") << "updates folder" << QStringList{"0000", "0001", "0002"} << true;
    QTest::newRow("only dpkg's temporary file") << "updates folder" << QStringList{"tmp.i"} << false;
    QTest::newRow("temporary file and a record") << "updates folder" << QStringList{"tmp.i", "0003"} << true;
    QTest::newRow("digits and a letter") << "updates folder" << QStringList{"0001a"} << false;
    QTest::newRow("unreadable updates folder") << "unreadable updates folder" << none << true;
}

void tst_KernelPackage::dpkgRecordsHalfDone()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, updates);
    QFETCH(bool, halfDone);
    const QString adminDir = m_dir->filePath(QStringLiteral("dpkg"));
    // The layout's text drives the steps: "unreadable updates folder" passes all three tests
    // below, "updates folder" the first two, "admin folder" the first alone.
    if (layout != "none")
        QVERIFY(QDir().mkpath(adminDir));
    if (layout.contains("updates"))
        QVERIFY(QDir().mkpath(adminDir + QStringLiteral("/updates")));
    for (const QString &name : updates)
        QVERIFY(writeAll(adminDir + QStringLiteral("/updates/") + name, "Package: linux-image\n"));
    if (layout.startsWith("unreadable")) {
        QVERIFY(QFile::setPermissions(adminDir + QStringLiteral("/updates"),
                                      QFile::WriteOwner | QFile::ExeOwner));
        // Root, for one, can list a folder whatever its permissions; the row would then meet an
        // ordinary empty folder, for which the expected result is the opposite.
        if (QFileInfo(adminDir + QStringLiteral("/updates")).isReadable())
            QSKIP("this user reads through permissions; run on the simulated device");
    }

    QCOMPARE(KernelPackage::dpkgRecordsHalfDone(adminDir), halfDone);
}

QTEST_GUILESS_MAIN(tst_KernelPackage)
#include "tst_kernelpackage.moc"
