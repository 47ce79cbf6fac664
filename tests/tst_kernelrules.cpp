/*
 * Checks three rules of KernelPackage as tables: which files lookUp() finds in a folder, how
 * compareDebianVersions() orders two versions, and how numericNameLess() orders two file names.
 * Each _data method fills the rows that the test of the same name fetches one at a time. The
 * package rows work on real files, and the last entry of the list from lookUp() counts as the
 * chosen package. The two order tests ask in both directions, so a constant answer cannot pass.
 */
#include "fixturefiles.h"
#include "kernelpackage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The rules that pick the kernel package, without a window and without a command: which files of the
// Kernel folder can be the package, and Debian's version order between them.
class tst_KernelRules : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void kernelPackageChoice_data();
    void kernelPackageChoice();
    void debianVersionOrder_data();
    void debianVersionOrder();
    void numericNameOrder_data();
    void numericNameOrder();

private:
    // One directory serves all rows, so they stay apart only because init() clears it.
    QTemporaryDir m_dir;
};

// Runs before each data row. Kernel is removed and not created again, because the row without a
// folder needs it missing; kernelPackageChoice() creates it for the others.
void tst_KernelRules::init()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    QDir(m_dir.filePath(QStringLiteral("Kernel"))).removeRecursively();
}

void tst_KernelRules::kernelPackageChoice_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("chosen");

    const QString marker = QStringLiteral("linux-image-legacy-rockchip-rk3588");
    QTest::newRow("one package") << QStringList{marker + "_2.deb", "other.deb"} << marker + "_2.deb";
    // The first difference decides: 1 comes before 9, so _9 is last and wins over _10.
    // numericNameLess() orders such a pair the other way round.
    QTest::newRow("last in name order wins, 1 before 9")
        << QStringList{marker + "_9.deb", marker + "_10.deb"} << marker + "_9.deb";
    // With case counted, B would come before a and the other file would be last.
    QTest::newRow("name order ignores case")
        << QStringList{"B-" + marker + ".deb", "a-" + marker + ".deb"} << "B-" + marker + ".deb";
    QTest::newRow("marker in other case is not taken")
        << QStringList{"Linux-Image-Legacy-Rockchip-RK3588_3.deb"} << QString();
    QTest::newRow("extension in capitals") << QStringList{marker + "_4.DEB"} << marker + "_4.DEB";
    QTest::newRow("text around the marker")
        << QStringList{"new-" + marker + "-v2.deb"} << "new-" + marker + "-v2.deb";
    QTest::newRow("not a package file") << QStringList{marker + ".tar", marker + ".deb.part"} << QString();
    QTest::newRow("hidden file") << QStringList{"." + marker + ".deb"} << QString();
    QTest::newRow("folder with a package name") << QStringList{"dir:" + marker + "_5.deb"} << QString();
    // other.bin is created first, so the link leads to a regular file and is left out for being a
    // link, not for being broken.
    QTest::newRow("symlink") << QStringList{"other.bin", "link:" + marker + "_6.deb"} << QString();
    QTest::newRow("blanks and shell characters")
        << QStringList{marker + " $(reboot); 'x'.deb"} << marker + " $(reboot); 'x'.deb";
    QTest::newRow("empty folder") << QStringList{} << QString();
    QTest::newRow("no folder") << QStringList{"missing:"} << QString();
}

void tst_KernelRules::kernelPackageChoice()
{
    QFETCH(QStringList, files);
    QFETCH(QString, chosen);

    const QString kernelDir = m_dir.filePath(QStringLiteral("Kernel"));
    if (!files.contains(QStringLiteral("missing:")))
        QVERIFY(QDir().mkpath(kernelDir));
    // A prefix says what to create: dir: a folder, link: a link to other.bin, missing: nothing at
    // all. mid(4) and mid(5) cut the prefix off.
    for (const QString &file : std::as_const(files)) {
        if (file.startsWith(QLatin1String("dir:")))
            QVERIFY(QDir(kernelDir).mkdir(file.mid(4)));
        else if (file.startsWith(QLatin1String("link:")))
            QVERIFY(QFile::link(kernelDir + "/other.bin", kernelDir + QLatin1Char('/') + file.mid(5)));
        else if (!file.endsWith(QLatin1Char(':')))
            writeFile(kernelDir + QLatin1Char('/') + file);
    }

    const QString expected = chosen.isEmpty() ? QString() : kernelDir + QLatin1Char('/') + chosen;
    const QStringList packages = KernelPackage::lookUp(kernelDir);
    // last() must not be called on an empty list; an empty string stands for no package.
    QCOMPARE(packages.isEmpty() ? QString() : packages.last(), expected);
}

void tst_KernelRules::debianVersionOrder_data()
{
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");
    QTest::newRow("numbers, not characters") << "9"
                                             << "10";
    QTest::newRow("longer upstream") << "6.1"
                                     << "6.1.84";
    QTest::newRow("tilde before release") << "2.0~rc1"
                                          << "2.0";
    // A tilde sorts even before the end of the string, so one more tilde makes a version older.
    QTest::newRow("tilde before nothing") << "1.0~~"
                                          << "1.0~";
    // By character code + comes before a; Debian's order puts letters first.
    QTest::newRow("letters before other characters") << "1.0a"
                                                     << "1.0+";
    QTest::newRow("revision") << "6.1.84-1"
                              << "6.1.84-2";
    // A version without a colon has epoch 0, so 1:0.1 is newer although 0.1 is below 9.9.
    QTest::newRow("epoch wins") << "9.9"
                                << "1:0.1";
    QTest::newRow("leading zeros") << "1.09"
                                   << "1.10";
}

void tst_KernelRules::debianVersionOrder()
{
    QFETCH(QString, older);
    QFETCH(QString, newer);
    QVERIFY(KernelPackage::compareDebianVersions(older, newer) < 0);
    QVERIFY(KernelPackage::compareDebianVersions(newer, older) > 0);
    QCOMPARE(KernelPackage::compareDebianVersions(newer, newer), 0);
}

void tst_KernelRules::numericNameOrder_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("later");
    QTest::newRow("9 before 10") << "k_9.deb"
                                 << "k_10.deb";
    QTest::newRow("leading zeros count as the number") << "k_009.deb"
                                                       << "k_10.deb";
    QTest::newRow("characters where no digits") << "k_a.deb"
                                                << "k_b.deb";
    QTest::newRow("shorter first") << "k.deb"
                                   << "k.deb2";
}

void tst_KernelRules::numericNameOrder()
{
    QFETCH(QString, earlier);
    QFETCH(QString, later);
    QVERIFY(KernelPackage::numericNameLess(earlier, later));
    QVERIFY(!KernelPackage::numericNameLess(later, earlier));
    // A name is not less than itself, as std::sort requires of a comparison.
    QVERIFY(!KernelPackage::numericNameLess(later, later));
}

QTEST_GUILESS_MAIN(tst_KernelRules)
#include "tst_kernelrules.moc"
