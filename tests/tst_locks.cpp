#include "kernelinstall.h"
#include "lockholder.h"
#include "simulateddevice.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace DeviceCommands;

// The built tool on the simulated device, where the start lock, the run lock and the install's output live
// and what it does when another account got there first: a folder that others can write is not taken, the
// tool's own lock folder is checked, and a lock file of another user, a FIFO or a link there make the start
// change nothing and say why. A link swapped in during the start is never followed.
class tst_Locks : public QObject
{
    Q_OBJECT

private slots:
    void resultFolderHoldsTheLocksOnlyWhenNoOneElseCanWriteIt_data();
    void resultFolderHoldsTheLocksOnlyWhenNoOneElseCanWriteIt();
    void ownLockFolderThatCannotBeUsedChangesNothing_data();
    void ownLockFolderThatCannotBeUsedChangesNothing();
    void lockFileThatCannotBeUsedChangesNothing_data();
    void lockFileThatCannotBeUsedChangesNothing();
    void installFileSwappedForALinkIsNotFollowed_data();
    void installFileSwappedForALinkIsNotFollowed();
    void refusalIsInTheBoardsLanguageAndTheJournalsWords();
};

namespace {

const QStringList kLockFiles{"update_check.lock", "update_check.run.lock", "update_check.dpkg.log"};
const QByteArray kSecret = "secret of another account";
// Another account on this machine; in the sandbox's user namespace it shows as the overflow uid.
constexpr uid_t kOtherUid = 4242;

QString kernelDue(SimulatedDevice &device)
{
    const QString package = device.appDir() + "/Kernel/linux-image-legacy-rockchip-rk3588_2.0_arm64.deb";
    writeDebianPackage(package, "linux-image-legacy-rockchip-rk3588", "2.0");
    QJsonObject config;
    for (const char *name : {"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"})
        config.insert(
            name, QJsonObject{{"NeedUpdate", QLatin1String(name) == "Kernel"}, {"BeforeVersion", "1.1.6"}});
    device.writeConfig(config);
    device.writeResultFile({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}});
    device.setSudoRules({rebootEndsTool()});
    return package;
}

// As the tool sees the owner of a file that belongs to no user of its namespace.
uint overflowUid()
{
    QFile file("/proc/sys/kernel/overflowuid");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toUInt() : 65534;
}

// The reason with the path left to fill in.
QString otherOwnerReason()
{
    return QStringLiteral("%1 belongs to another user (uid ") + QString::number(overflowUid()) +
           QLatin1Char(')');
}

// Only root outside the sandbox can give a file to another user; the tool inside then sees a stranger's
// file, as on the board.
bool givenToAnotherUser(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUid, kOtherUid) == 0;
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A path as the tool sees it: the Pellavo folder of the simulated device is its /usr/local/Pellavo.
QString seenByTheTool(const SimulatedDevice &device, QString path)
{
    return path.replace(device.pellavoDir(), QStringLiteral("/usr/local/Pellavo"));
}

QString refusal(const QString &reason)
{
    return QStringLiteral("The update cannot run: %1. Nothing is changed; the camera application starts.")
        .arg(reason);
}

// The start changes nothing and counts no attempt: the update stays due for a start that has its locks,
// and the camera application starts.
void verifyNothingChanged(SimulatedDevice &device, const SimulatedDevice::Run &run, const QString &path,
                          const QString &reason)
{
    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    const QList<QJsonObject> refused = eventsNamed(device, "lockUnavailable");
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().value("file").toString(), path);
    QCOMPARE(refused.first().value("reason").toString(), reason);
    QVERIFY2(logLines(device).contains(refusal(reason)), qPrintable(logLines(device).join('\n')));
    QTRY_COMPARE(device.commands(), QList<QStringList>{launchApp(device.appDir())});
    QVERIFY(eventsNamed(device, "start").isEmpty());
    QCOMPARE(device.readConfig().value("Kernel").toObject().value("NeedUpdate"), QJsonValue(true));
    const QJsonObject result = device.readResultFile();
    QCOMPARE(result.value("OTADownloaded"), QJsonValue(true));
    QVERIFY(!result.contains("UpdateAttempts"));
}

} // namespace

void tst_Locks::resultFolderHoldsTheLocksOnlyWhenNoOneElseCanWriteIt_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("beside");
    QTest::newRow("the tool's own, as on the board (0755)") << 0755 << true;
    QTest::newRow("its group may write (0775)") << 0775 << false;
    QTest::newRow("everyone may write (0777)") << 0777 << false;
    QTest::newRow("everyone may write, sticky (1777)") << 01777 << false;
    QTest::newRow("closed to the tool (0555)") << 0555 << false;
}

// Where another account could create files beside the result file, the locks go to the tool's own folder
// in the system's lock folder, made 0700, and the kernel is installed as anywhere else.
void tst_Locks::resultFolderHoldsTheLocksOnlyWhenNoOneElseCanWriteIt()
{
    QFETCH(int, mode);
    QFETCH(bool, beside);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = kernelDue(device);
    // The result file is rewritten in place where the folder takes no new files; so is the journal.
    QFile journal(device.journalPath());
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.close();
    QVERIFY(setMode(device.pellavoDir(), mode_t(mode)));

    const SimulatedDevice::Run run = device.run({"-r", "1"});
    QVERIFY(setMode(device.pellavoDir(), 0755));

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(device.commands().count(installKernel(package)), 1);
    QCOMPARE(device.commands().last(), reboot());
    QCOMPARE(device.readConfig().value("Kernel").toObject().value("NeedUpdate"), QJsonValue(false));
    const QString held = beside ? device.pellavoDir() : device.ownLockFolder();
    const QString passedOver = beside ? device.ownLockFolder() : device.pellavoDir();
    for (const QString &name : kLockFiles) {
        QVERIFY2(QFileInfo(held + "/" + name).isFile(), qPrintable(name));
        QVERIFY2(!QFileInfo::exists(passedOver + "/" + name), qPrintable(name));
    }
    QCOMPARE(eventsNamed(device, "kernelInstallOutput").first().value("file").toString(),
             seenByTheTool(device, held + "/update_check.dpkg.log"));
    if (!beside)
        QCOMPARE(QFileInfo(held).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

void tst_Locks::ownLockFolderThatCannotBeUsedChangesNothing_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another user's folder") << "another user" << otherOwnerReason();
    QTest::newRow("a link to a folder of the tool's user") << "link"
                                                           << "%1 is a symbolic link";
    QTest::newRow("a file") << "file"
                            << "%1 is not a folder";
    QTest::newRow("a folder others may enter (0755)") << "open folder"
                                                      << "%1 has the mode 0755, not 0700";
    QTest::newRow("no system lock folder to make it in") << "no system folder"
                                                         << "%1 cannot be used (No such file or directory)";
}

// The Pellavo folder will not do, and what stands at the path of the tool's own lock folder is not the
// folder it makes: the start names it and changes nothing. Nothing is made in a linked folder.
void tst_Locks::ownLockFolderThatCannotBeUsedChangesNothing()
{
    QFETCH(QString, planted);
    QFETCH(QString, reason);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    kernelDue(device);
    QVERIFY(setMode(device.pellavoDir(), 0775));
    QString own = device.ownLockFolder();
    const QString linked = device.rootPath() + "/linked";
    if (planted == "another user") {
        QVERIFY(QDir().mkdir(own) && setMode(own, 0700));
        if (!givenToAnotherUser(own))
            QSKIP("giving a folder to another user needs root outside the sandbox");
    } else if (planted == "link") {
        QVERIFY(QDir().mkdir(linked) && setMode(linked, 0700));
        QVERIFY(QFile::link(linked, own));
    } else if (planted == "file") {
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (planted == "open folder") {
        QVERIFY(QDir().mkdir(own) && setMode(own, 0755));
    } else {
        const QString missing = device.rootPath() + "/no-run-lock";
        device.setEnvironmentValue("UPDATE_CHECK_SYSTEM_LOCK_DIR", missing);
        own = missing + "/update_check-0";
    }

    const SimulatedDevice::Run run = device.run({"-r", "1"});
    QVERIFY(setMode(device.pellavoDir(), 0755));

    verifyNothingChanged(device, run, own, reason.arg(own));
    QVERIFY(QDir(linked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    for (const QString &name : kLockFiles)
        QVERIFY2(!QFileInfo::exists(device.pellavoDir() + "/" + name), qPrintable(name));
}

void tst_Locks::lockFileThatCannotBeUsedChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("reason");
    const QString otherOwner = otherOwnerReason();
    for (const QString &name : kLockFiles) {
        QTest::addRow("a FIFO at %s", qPrintable(name)) << name << "fifo"
                                                        << "%1 is not a regular file";
        QTest::addRow("%s of another user", qPrintable(name)) << name << "another user" << otherOwner;
        QTest::addRow("a link at %s", qPrintable(name)) << name << "link"
                                                        << "%1 is a symbolic link";
    }
}

// Another account's file, or anything but a regular file, at a lock's path or the output's: the start
// names it before it reads anything, and changes nothing. A link's target is neither made nor read.
void tst_Locks::lockFileThatCannotBeUsedChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, planted);
    QFETCH(QString, reason);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    kernelDue(device);
    const QString path = device.pellavoDir() + "/" + name;
    const QString missingTarget = device.rootPath() + "/nologin";
    const QString secrets = device.rootPath() + "/secrets";
    QFile secretFile(secrets);
    QVERIFY(secretFile.open(QIODevice::WriteOnly) && secretFile.write(kSecret) == kSecret.size());
    secretFile.close();
    if (planted == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (planted == "another user") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (!givenToAnotherUser(path))
            QSKIP("giving a file to another user needs root outside the sandbox");
    } else {
        QVERIFY(QFile::link(name.endsWith(".log") ? secrets : missingTarget, path));
    }

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    const QString seen = seenByTheTool(device, path);
    verifyNothingChanged(device, run, seen, reason.arg(seen));
    QVERIFY(!QFileInfo::exists(missingTarget));
    QFile journal(device.journalPath());
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QVERIFY(!journal.readAll().contains(kSecret));
}

void tst_Locks::installFileSwappedForALinkIsNotFollowed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("the run lock") << "update_check.run.lock";
    QTest::newRow("the install's output") << "update_check.dpkg.log";
}

// A link put at the run lock or the output after the start looked at them, while it waits for dpkg's
// lock: the tool opens neither through it, nothing is installed, and the link's target is neither made
// nor read.
void tst_Locks::installFileSwappedForALinkIsNotFollowed()
{
    QFETCH(QString, name);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = kernelDue(device);
    const QString path = device.pellavoDir() + "/" + name;
    const QString target = device.rootPath() + "/target";
    const bool output = name.endsWith(".log");
    if (output) {
        QFile secrets(target);
        QVERIFY(secrets.open(QIODevice::WriteOnly) && secrets.write(kSecret) == kSecret.size());
    }
    std::optional<LockHolder> dpkg(std::in_place, device.dpkgAdminDir() + "/lock-frontend", true);
    QVERIFY(dpkg->locked());
    bool swapped = false;

    const SimulatedDevice::Run run = device.runUntil({"-r", "1"}, [&](const QString &) {
        if (!swapped && !eventsNamed(device, "waitingForPackageLock").isEmpty()) {
            QFile::remove(path);
            swapped = QFile::link(target, path);
            dpkg.reset();
        }
        return false;
    });

    QVERIFY(swapped);
    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    const QString shown = QStringLiteral("Failed: %1 is a symbolic link; the installed kernel is kept.")
                              .arg(seenByTheTool(device, path));
    QVERIFY2(logLines(device).contains(shown), qPrintable(logLines(device).join('\n')));
    QVERIFY(!device.commands().contains(installKernel(package)));
    QVERIFY(!device.commands().contains(reboot()));
    QCOMPARE(QFileInfo::exists(target), output);
    QFile journal(device.journalPath());
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QVERIFY(!journal.readAll().contains(kSecret));
    QCOMPARE(device.readConfig().value("Kernel").toObject().value("NeedUpdate"), QJsonValue(true));
}

// The window says it in the board's language; the journal keeps the engineer's words.
void tst_Locks::refusalIsInTheBoardsLanguageAndTheJournalsWords()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    kernelDue(device);
    QVERIFY(setMode(device.pellavoDir(), 0777));
    QFile planted(device.ownLockFolder());
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.close();
    device.setEnvironmentValue("LC_ALL", "");
    device.setEnvironmentValue("LC_MESSAGES", "");
    device.setEnvironmentValue("LANG", "de_DE.UTF-8");

    const SimulatedDevice::Run run = device.run({"-r", "1"});
    QVERIFY(setMode(device.pellavoDir(), 0755));

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    const QString own = device.ownLockFolder();
    QCOMPARE(eventsNamed(device, "lockUnavailable").first().value("reason").toString(),
             own + " is not a folder");
    const QString shown = QStringLiteral("Das Update kann nicht laufen: %1 ist kein Ordner. Es wird nichts "
                                         "geändert; die Kamera-Anwendung startet.")
                              .arg(own);
    QVERIFY2(logLines(device).contains(shown), qPrintable(logLines(device).join('\n')));
}

QTEST_GUILESS_MAIN(tst_Locks)
#include "tst_locks.moc"
