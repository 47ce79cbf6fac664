#include "commandrunner.h"
#include "kernelinstall.h"
#include "lockholder.h"
#include "simulateddevice.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace DeviceCommands;

// The kernel install of the built tool meeting other processes on the simulated device: dpkg's lock held
// by another installer, an install of an earlier start still running, an install that takes long.
class tst_KernelInstall : public QObject
{
    Q_OBJECT

private slots:
    void lockHeldByAnotherProcessIsWaitedFor_data();
    void lockHeldByAnotherProcessIsWaitedFor();
    void longInstallIsSaidToTakeLongerAndNotStopped();
    void commandLineKeepsPathsOutOfTheScript();
    void dpkgLockFoundInTheLocksTable_data();
    void dpkgLockFoundInTheLocksTable();
    void dpkgLockAskedOfTheKernel();
    void installScriptTakesOnlyTheCallersRegularFiles_data();
    void installScriptTakesOnlyTheCallersRegularFiles();
};

namespace {

const QString kPackageName = QStringLiteral("linux-image-legacy-rockchip-rk3588_2.0_arm64.deb");

QJsonObject kernelDue(const QJsonObject &extra = {})
{
    QJsonObject kernel{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        kernel.insert(it.key(), it.value());
    QJsonObject config{{"Kernel", kernel}};
    for (const char *name : {"AutoRun", "Apt_Get", "Driver", "Lib"})
        config.insert(name, QJsonObject{{"NeedUpdate", false}, {"BeforeVersion", "1.1.6"}});
    return config;
}

QString preparedDevice(SimulatedDevice &device, const QJsonObject &config)
{
    const QString package = device.appDir() + "/Kernel/" + kPackageName;
    writeDebianPackage(package, "linux-image-legacy-rockchip-rk3588", "2.0");
    device.writeConfig(config);
    device.writeResultFile({{"FromVersion", "1.1.1"}, {"OTADownloaded", true}});
    return package;
}

int indexOfEvent(const QList<QJsonObject> &events, const QString &name, int from = 0)
{
    for (int i = from; i < events.size(); ++i) {
        if (events.at(i).value("event").toString() == name)
            return i;
    }
    return -1;
}

int indexOfCommand(const QList<QJsonObject> &events, const QStringList &sudoArguments)
{
    for (int i = 0; i < events.size(); ++i) {
        const QJsonObject &event = events.at(i);
        if (event.value("event").toString() == "command" &&
            event.value("command").toArray().toVariantList().mid(3) ==
                QJsonArray::fromStringList(sudoArguments).toVariantList())
            return i;
    }
    return -1;
}

} // namespace

void tst_KernelInstall::lockHeldByAnotherProcessIsWaitedFor_data()
{
    QTest::addColumn<QString>("holder");
    QTest::newRow("dpkg's lock, held by another installer") << "dpkg";
    QTest::newRow("the run lock, held by an earlier start's install") << "earlier install";
}

// The start waits, says that it waits, and installs once the lock is free: never an install that fails
// for the lock, never a second one beside the first.
void tst_KernelInstall::lockHeldByAnotherProcessIsWaitedFor()
{
    QFETCH(QString, holder);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = preparedDevice(device, kernelDue());
    device.setSudoRules({rebootEndsTool()});
    const bool dpkg = holder == "dpkg";
    const QString lockFile =
        dpkg ? device.dpkgAdminDir() + "/lock-frontend" : KernelInstall::runLockPath(device.pellavoDir());
    // Held until the tool has said that it waits, however long its start takes on a busy machine.
    std::optional<LockHolder> lock(std::in_place, lockFile, dpkg);
    QVERIFY(lock->locked());
    const QString waitingEvent = dpkg ? "waitingForPackageLock" : "waiting";

    const SimulatedDevice::Run run = device.runUntil({"-r", "1"}, [&](const QString &) {
        if (lock && indexOfEvent(device.journalEvents(), waitingEvent) >= 0)
            lock.reset();
        return false;
    });

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(device.commands().count(installKernel(package)), 1);
    QCOMPARE(device.commands().last(), reboot());
    const QList<QJsonObject> events = device.journalEvents();
    const int install = indexOfCommand(events, installKernel(package));
    QVERIFY(install >= 0);
    if (dpkg) {
        const int waiting = indexOfEvent(events, "waitingForPackageLock");
        QVERIFY(waiting >= 0);
        QCOMPARE(events.at(waiting).value("dpkgLock"), QJsonValue(true));
        const int free = indexOfEvent(events, "packageLocksFree", waiting);
        QVERIFY(free > waiting && free < install);
    } else {
        // Before the state files are read: what the earlier install leaves recorded is read afresh.
        const int waiting = indexOfEvent(events, "waiting");
        QVERIFY(waiting >= 0);
        QCOMPARE(events.at(waiting).value("earlierInstall"), QJsonValue(true));
        QVERIFY(indexOfEvent(events, "start") > waiting);
    }
    QCOMPARE(device.readConfig().value("Kernel").toObject().value("NeedUpdate"), QJsonValue(false));
}

// An install past its time limit is never stopped: the window and the journal say that it takes longer
// than expected and that the camera must stay on, and the install ends and counts.
void tst_KernelInstall::longInstallIsSaidToTakeLongerAndNotStopped()
{
    SimulatedDevice device;
    QVERIFY(device.isValid());
    const QString package = preparedDevice(device, kernelDue({{"TimeLimitSeconds", 1}}));
    device.setSudoRules({rule(installKernel(package), {{"sleepMs", 3500}}), rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    const QList<QJsonObject> events = device.journalEvents();
    const int overdue = indexOfEvent(events, "kernelInstallOverdue");
    QVERIFY(overdue >= 0);
    QCOMPARE(events.at(overdue).value("limitSeconds"), QJsonValue(1));
    QVERIFY(overdue < indexOfCommand(events, installKernel(package)));
    QCOMPARE(events.at(overdue).value("text"),
             QJsonValue("The kernel installation takes longer than expected. Do not switch off the camera."));
    QCOMPARE(device.commands().count(installKernel(package)), 1);
    QCOMPARE(device.readConfig().value("Kernel").toObject().value("NeedUpdate"), QJsonValue(false));
    QCOMPARE(device.commands().last(), reboot());
}

// The package's path reaches the fixed script as an argument: a path with shell characters stays one
// argument, and no file's name is on the line.
void tst_KernelInstall::commandLineKeepsPathsOutOfTheScript()
{
    const QString package = "/opt/a b/$(reboot);`x`.deb";
    const QStringList command = KernelInstall::installCommand(package);
    QCOMPARE(command.mid(0, 3), (QStringList{"setsid", "-w", "sudo"}));
    QCOMPARE(command.mid(3), KernelInstall::sudoArguments(package));
    QCOMPARE(command.mid(3, 2), (QStringList{"sh", "-c"}));
    QCOMPARE(command.mid(6), (QStringList{"sh", "dpkg", "-i", package}));
    QVERIFY(!command.at(5).contains(package));
}

void tst_KernelInstall::dpkgLockFoundInTheLocksTable_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("held");
    QTest::newRow("the lock file's device and inode")
        << "2: POSIX  ADVISORY  WRITE 481 DEV:INODE 0 EOF" << true;
    QTest::newRow("a waiter") << "2: -> POSIX  ADVISORY  WRITE 482 DEV:INODE 0 EOF" << false;
    QTest::newRow("another inode") << "2: POSIX  ADVISORY  WRITE 481 DEV:INODE1 0 EOF" << false;
    QTest::newRow("the same inode on another file system")
        << "2: POSIX  ADVISORY  WRITE 481 OTHERDEV:INODE 0 EOF" << false;
    QTest::newRow("an empty table") << "" << false;
}

// dpkg's lock as the locks table lists it: by the device and inode of the lock file, not by the inode
// alone, which a file on another fresh file system shares.
void tst_KernelInstall::dpkgLockFoundInTheLocksTable()
{
    QFETCH(QString, line);
    QFETCH(bool, held);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile frontend(dir.filePath("lock-frontend"));
    QVERIFY(frontend.open(QIODevice::WriteOnly));
    frontend.close();
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(frontend.fileName()).constData(), &status), 0);
    const auto hex = [](unsigned number) { return QString("%1").arg(number, 2, 16, QLatin1Char('0')); };
    line.replace("OTHERDEV", hex(major(status.st_dev) + 1) + ":" + hex(minor(status.st_dev)))
        .replace("DEV", hex(major(status.st_dev)) + ":" + hex(minor(status.st_dev)))
        .replace("INODE", QString::number(qulonglong(status.st_ino)));
    QFile table(dir.filePath("locks"));
    QVERIFY(table.open(QIODevice::WriteOnly));
    QVERIFY(table.write(line.toLatin1() + "\n") > 0);
    table.close();

    QCOMPARE(KernelInstall::listedInLocksTable({frontend.fileName()}, table.fileName()), held);
}

// Where the tool can open dpkg's lock files, the kernel itself says whether one is locked: a lock on
// another file never counts.
void tst_KernelInstall::dpkgLockAskedOfTheKernel()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"lock-frontend", "lock", "unrelated"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString noTable = dir.filePath("no-locks-table");
    {
        const LockHolder unrelated(dir.filePath("unrelated"), true, 30);
        QVERIFY(unrelated.locked());
        QVERIFY(!KernelInstall::dpkgLockHeld(dir.path(), noTable));
    }
    const LockHolder dpkg(dir.filePath("lock"), true, 30);
    QVERIFY(dpkg.locked());
    QVERIFY(KernelInstall::dpkgLockHeld(dir.path(), noTable));
}

void tst_KernelInstall::installScriptTakesOnlyTheCallersRegularFiles_data()
{
    QTest::addColumn<QString>("handed");
    QTest::addColumn<bool>("runs");
    QTest::newRow("the files the tool opened") << "files" << true;
    QTest::newRow("the names swapped for links after the tool opened them") << "swapped" << true;
    QTest::newRow("the caller is another user") << "another caller" << false;
    QTest::newRow("no run lock: standard input is /dev/null") << "no run lock" << false;
    QTest::newRow("no output file: standard output is a pipe") << "no output" << false;
}

// Root's script, run as sudo would run it for the tool's user, on the descriptors the tool opened: what
// it is handed must be regular files of that user, or it refuses before anything runs. It opens no name,
// so a link swapped in after the tool opened the files leads nowhere; the command gets /dev/null as its
// input and none of the script's descriptors, writes to the output the tool opened, and runs while the
// run lock is held.
void tst_KernelInstall::installScriptTakesOnlyTheCallersRegularFiles()
{
    QFETCH(QString, handed);
    QFETCH(bool, runs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString lock = dir.filePath("update_check.run.lock");
    const QString output = dir.filePath("update_check.dpkg.log");
    KernelInstall::InstallFiles files;
    const LockCheck opened = files.open(lock, output);
    QVERIFY2(opened.passed(), qPrintable(opened.reason()));
    // The command looks at the lock through a second name of the same file, which no swap touches.
    const QString sameLock = dir.filePath("same-lock");
    QCOMPARE(::link(QFile::encodeName(lock).constData(), QFile::encodeName(sameLock).constData()), 0);
    const QString target = dir.filePath("nologin");
    if (handed == "swapped") {
        for (const QString &path : {lock, output})
            QVERIFY(QFile::remove(path) && QFile::link(target, path));
    }
    CommandRunner::StandardStreams streams = files.streams();
    if (handed == "no run lock")
        streams.input = -1;
    if (handed == "no output")
        streams.output = -1;
    const QByteArray caller = QByteArray::number(::geteuid() + (handed == "another caller" ? 1 : 0));
    qputenv("SUDO_UID", caller);
    const QString probe = "if read -r line; then echo input:data; else echo input:eof; fi; "
                          "readlink /proc/$$/fd/0; "
                          "for fd in 8 9; do [ -e /proc/$$/fd/$fd ] && echo leaked:$fd; done; "
                          "flock -n \"$1\" true; echo held:$?";
    QStringList command = KernelInstall::sudoArguments("package.deb").mid(0, 4);
    command << "sh"
            << "-c" << probe << "sh" << sameLock;

    const CommandOutcome outcome = CommandRunner::runWithStreams(command, streams);
    qunsetenv("SUDO_UID");

    QVERIFY(outcome.started);
    QCOMPARE(outcome.exitCode == 0, runs);
    QVERIFY(!QFileInfo::exists(target));
    const QByteArray written = handed == "no output" ? outcome.outputTail : files.outputTail();
    if (runs)
        QCOMPARE(written, QByteArray("input:eof\n/dev/null\nheld:1\n"));
    else
        QVERIFY2(written.contains("is not a regular file of the user who called sudo"), written.constData());
}

QTEST_GUILESS_MAIN(tst_KernelInstall)
#include "tst_kernelinstall.moc"
