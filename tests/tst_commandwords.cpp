/*
 * Checks the wording shown for each command the update builds: one phrase for what is running and
 * one for what did not happen when it failed. The test setup fills a temporary directory with
 * empty payload files, which the step builders and the jobs then read to plan their commands. One
 * test compares chosen commands with exact phrases from a table. The other walks the commands
 * planned by the legacy preparation and the sections, and rejects missing or generic wording.
 * Commands are only built and asked for their words here; none is run.
 */
#include "commandwords.h"
#include "job.h"
#include "legacypreparationjob.h"
#include "steps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets Command be a column type of the test table. The macro has to stand outside any namespace
// and before the first use of the type with addColumn or QFETCH.
Q_DECLARE_METATYPE(Command)

namespace {

QString doingOf(const Command &command)
{
    return command.words.doing();
}

QString notDoneOf(const Command &command)
{
    return command.words.notDone();
}

} // namespace

// The words the person at the camera reads for each command the update runs: what runs now, and what did
// not happen when it failed. Every command the steps build is here, built from a payload as the update
// builds it.
class tst_CommandWords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wordsOfEachCommand_data();
    void wordsOfEachCommand();
    void everyCommandOfTheSectionsIsWorded();

private:
    void writePayload(const QString &folder, const QStringList &names);
    QList<Command> sectionCommands() const;

    // Shared by the tests and the table function, so paths inside it stay valid for the whole run.
    // The directory and its contents are deleted when the test object is destroyed.
    QTemporaryDir m_dir;
};

// Creates empty files, since only their names and places matter here. A failed QVERIFY returns
// from this helper alone, so initTestCase goes on to its next line, but the failure is still
// recorded against it and the tests are then not run.
void tst_CommandWords::writePayload(const QString &folder, const QStringList &names)
{
    QVERIFY(QDir(m_dir.path()).mkpath(folder));
    for (const QString &name : names) {
        QFile file(m_dir.filePath(folder + QLatin1Char('/') + name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }
}

void tst_CommandWords::initTestCase()
{
    // Qt Test calls this before the table function and the tests, so the files exist by the time
    // steps are built from the folders.
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    writePayload(QStringLiteral("Lib"), {QStringLiteral("libmpp.so")});
    // The three names cover different cases: an ordinary module, a module whose name starts with a
    // dash as a command-line option does, and a driver file without the .ko ending, which has a
    // builder of its own.
    writePayload(QStringLiteral("Driver"),
                 {QStringLiteral("a.ko"), QStringLiteral("-odd.ko"), QStringLiteral("uvc-gadget")});
    writePayload(QStringLiteral("AutoRun"), {QStringLiteral("update_check.desktop"),
                                             QStringLiteral("sysctl.conf"), QStringLiteral("rc.local")});
}

// Every command the five sections' jobs and the legacy preparation plan for the payload, in their order.
QList<Command> tst_CommandWords::sectionCommands() const
{
    // Only the application directory is set; the other paths and the configuration keep their
    // defaults. The payload therefore comes from the temporary directory.
    UpdatePaths paths;
    paths.applicationDir = m_dir.path();
    QList<std::shared_ptr<Job>> jobs{std::make_shared<LegacyPreparationJob>(paths)};
    for (SectionId section : kSectionsInRunOrder)
        jobs << sectionKind(section).planJob(paths, UpdateConfig());
    QList<Command> commands;
    for (const std::shared_ptr<Job> &job : jobs) {
        // Flattens the plan: the commands of each step are appended in turn, so the result keeps
        // the order of jobs, then steps, then commands.
        for (const Step &step : job->plannedSteps())
            commands << step.commands;
    }
    return commands;
}

void tst_CommandWords::wordsOfEachCommand_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("doing");
    QTest::addColumn<QString>("notDone");

    const QString autoRun = m_dir.filePath(QStringLiteral("AutoRun"));
    const QString driver = m_dir.filePath(QStringLiteral("Driver"));
    const QString oldEntry = QStringLiteral("removing an old start-up entry");
    const QString oldEntryLeft = QStringLiteral("an old start-up entry could not be removed");
    // The rows below rely on the shape of this value: one removal step with two commands, the
    // autostart entry's first and the applications entry's second, and two install steps in the
    // same order with three commands each.
    const DesktopEntrySwap entries = Steps::replaceDesktopEntries(autoRun);
    QTest::newRow("old entry, autostart") << entries.removals.commands.at(0) << oldEntry << oldEntryLeft;
    QTest::newRow("old entry, applications") << entries.removals.commands.at(1) << oldEntry << oldEntryLeft;
    // Each command of an install (the copy, its flush, its rename) says it copies the file.
    const char *const installCommands[] = {"copied", "flushed", "renamed"};
    for (int i = 0; i < 3; ++i) {
        QTest::addRow("entry, autostart, %s", installCommands[i])
            << entries.installs.at(0).commands.at(i) << "copying the start-up entry update_check.desktop"
            << "the start-up entry update_check.desktop could not be copied";
        QTest::addRow("entry, applications, %s", installCommands[i])
            << entries.installs.at(1).commands.at(i) << "copying the start-up entry update_check.desktop"
            << "the start-up entry update_check.desktop could not be copied";
    }

    const QList<Step> settings = Steps::copySystemSettings(autoRun);
    QTest::newRow("sysctl.conf") << settings.at(0).commands.at(0)
                                 << "copying the system setting file sysctl.conf"
                                 << "the system setting file sysctl.conf could not be copied";
    QTest::newRow("rc.local") << settings.at(1).commands.at(0) << "copying the system setting file rc.local"
                              << "the system setting file rc.local could not be copied";
    // Index 2 is the rename, as in installCommands above. It must carry the same words as the copy
    // at index 0, because the reader sees one file being copied, not the separate commands.
    QTest::newRow("rc.local, renamed")
        << settings.at(1).commands.at(2) << "copying the system setting file rc.local"
        << "the system setting file rc.local could not be copied";

    // Step i is expected to install package i of kDistributionPackages, so a change of order in
    // only one of them makes these rows fail.
    const QList<Step> packages = Steps::installDistributionPackages();
    for (int i = 0; i < packages.size(); ++i) {
        const QString package = Steps::kDistributionPackages.at(i);
        QTest::addRow("package %s", qPrintable(package))
            << packages.at(i).commands.first() << "installing the system package " + package
            << package + " could not be installed";
    }
    // Passing a limit may change how the command is built but not what it says: the words match
    // those of the same package's row above.
    QTest::newRow("package, within a section's limit")
        << Steps::installDistributionPackages(45).at(1).commands.first()
        << "installing the system package avahi-daemon"
        << "avahi-daemon could not be installed";

    // Step 0 is -odd and step 1 is a. With unloading asked for, command 0 unloads and command 1
    // copies. Unloading names the module without its ending, as in "the driver a", while copying
    // names the file, as in "the driver a.ko".
    const QList<Step> modules = Steps::copyDrivers(driver, true);
    QTest::newRow("module -odd, unloaded") << modules.at(0).commands.at(0) << "unloading the driver -odd"
                                           << "the driver -odd could not be unloaded";
    QTest::newRow("module -odd, copied") << modules.at(0).commands.at(1) << "copying the driver -odd.ko"
                                         << "the driver -odd.ko could not be copied";
    QTest::newRow("module a, unloaded") << modules.at(1).commands.at(0) << "unloading the driver a"
                                        << "the driver a could not be unloaded";
    QTest::newRow("module a, copied") << modules.at(1).commands.at(1) << "copying the driver a.ko"
                                      << "the driver a.ko could not be copied";
    // Without unloading, the copy moves from index 1 to the front of the step, hence first() here.
    QTest::newRow("module copied without unloading")
        << Steps::copyDrivers(driver, false).at(1).commands.first() << "copying the driver a.ko"
        << "the driver a.ko could not be copied";
    QTest::newRow("uvc-gadget") << Steps::copyUvcGadget(driver).commands.first()
                                << "copying the driver uvc-gadget"
                                << "the driver uvc-gadget could not be copied";

    QTest::newRow("library")
        << Steps::copyLibs(m_dir.filePath(QStringLiteral("Lib"))).first().commands.first()
        << "copying the library libmpp.so"
        << "the library libmpp.so could not be copied";
    // Links and names are paired by index, so createLibLinks must keep the order of libLinks for
    // each row to expect the right library.
    const QList<Step> links = Steps::createLibLinks(Steps::linkedLibraries());
    for (int i = 0; i < links.size(); ++i) {
        const QString name = Steps::libLinks().at(i).name;
        QTest::addRow("link %s", qPrintable(name))
            << links.at(i).commands.first() << "linking the library " + name
            << "the library " + name + " could not be linked";
    }

    const QString dpkgDoing = QStringLiteral("completing an interrupted installation of system packages");
    const QString dpkgLeft =
        QStringLiteral("an interrupted installation of system packages could not be completed");
    QTest::newRow("dpkg's records") << Steps::completeDpkgRecords() << dpkgDoing << dpkgLeft;
    QTest::newRow("dpkg's records, unbounded") << Steps::completeDpkgRecords(false) << dpkgDoing << dpkgLeft;
    // The expected name is that of the variant being copied, not the OTA_UpdateConfig.json given
    // as the second argument.
    QTest::newRow("configuration variant")
        << Steps::installConfigVariant(m_dir.path(), m_dir.filePath(QStringLiteral("OTA_UpdateConfig.json")))
               .commands.first()
        << "copying OTA_UpdateConfig_From107.json"
        << "OTA_UpdateConfig_From107.json could not be copied";

    // The setup creates no such file. These rows need only its path, as the commands are built and
    // never started.
    const QString package = m_dir.filePath(QStringLiteral("Kernel/k.deb"));
    QTest::newRow("kernel package") << Steps::installKernel(package).commands.first()
                                    << "installing the new kernel"
                                    << "the new kernel could not be installed";
    // Commands without words of their own fall back to the program's name: "running dpkg-deb" and
    // "dpkg-deb did not succeed".
    QTest::newRow("package fields") << Steps::readPackageFields(package) << "running dpkg-deb"
                                    << "dpkg-deb did not succeed";
    QTest::newRow("package archive") << Steps::readPackageArchive(package) << "running dpkg-deb"
                                     << "dpkg-deb did not succeed";
    QTest::newRow("kernel package state")
        << Steps::queryKernelPackageState(m_dir.path()) << "running dpkg-query"
        << "dpkg-query did not succeed";

    QTest::newRow("sync") << Steps::sync() << "saving the changes to the camera's storage"
                          << "the changes could not be saved to the camera's storage";
    QTest::newRow("reboot") << Steps::reboot() << "restarting the camera"
                            << "the camera could not be restarted";
    QTest::newRow("camera application") << Steps::launchCameraApplication(m_dir.path()) << "running Tarvex"
                                        << "Tarvex did not succeed";
}

void tst_CommandWords::wordsOfEachCommand()
{
    QFETCH(Command, command);
    QFETCH(QString, doing);
    QFETCH(QString, notDone);

    // QCOMPARE leaves the function on a mismatch, so the second phrase is compared only once the
    // first is right.
    QCOMPARE(doingOf(command), doing);
    QCOMPARE(notDoneOf(command), notDone);
}

// A command the table above does not name is still worded: each command of the sections says what it does
// in words of its own kind, never none and never the fallback of a program's name.
void tst_CommandWords::everyCommandOfTheSectionsIsWorded()
{
    const QList<Command> commands = sectionCommands();
    // Without this an empty plan would pass, as the loop below would have nothing to check.
    QVERIFY(!commands.isEmpty());
    for (const Command &command : commands) {
        const QString line = command.programAndArguments().join(QLatin1Char(' '));
        const QString doing = doingOf(command);
        // The prefix marks the fallback: "running dpkg-deb" would be rejected, while "copying the
        // driver a.ko" passes. The message is the full command line, which tells which command
        // lacks its words.
        QVERIFY2(!doing.isEmpty() && !doing.startsWith(QLatin1String("running ")), qPrintable(line));
        QVERIFY2(!notDoneOf(command).isEmpty(), qPrintable(line));
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_CommandWords)
#include "tst_commandwords.moc"
