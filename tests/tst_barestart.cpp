// The built tool started bare on this machine, outside the sandbox, as a developer might start it by
// mistake: a build that is not the board's must end at once with its reason, run no command at all (not
// even the camera application's start) and leave its files as they were.
//
// The test itself can never reach this machine, guard or no guard: the tool's PATH holds nothing but the
// recording fake sudo, which outside the sandbox performs no command it is given; the result file, and
// with it the journal and the locks, lies in a throw-away folder, as do its home, its temporary and runtime
// folders and the folders of the board it reads; and its application directory holds a copy of the tool.
// Its environment is made from nothing, so no rule of the fake and no variable of this shell reach it. A
// broken guard would only record the calls it made and write in the throw-away folder.

#include "exitstatus.h"
#include "fixturefiles.h"
#include "journal.h"
#include "journalevents.h"
#include "machineguard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

static_assert(!MachineGuard::kBoardBuild,
              "the board's build changes the machine it runs on: it must never be started bare here");

class tst_BareStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void refusedWithoutAnyCommand_data();
    void refusedWithoutAnyCommand();
    void readingWorksAnywhere_data();
    void readingWorksAnywhere();
    void retryRefused();

private:
    QString path(const QString &relative) const { return m_root->filePath(relative); }
    QProcessEnvironment environmentFromNothing() const;

    std::unique_ptr<QTemporaryDir> m_root;
};

namespace {

// A start of the tool on a busy machine, up to its first window, takes seconds; the refusal comes before
// any wait of the tool's own.
constexpr int kStartBoundMs = 180000;
constexpr int kPollMs = 20;

const QByteArray kResult = R"({"OTADownloaded": true, "FromVersion": "1.1.1"})";
const QByteArray kConfig = R"({"AutoRun": {"NeedUpdate": true, "BeforeVersion": "1.1.6"}})";

QStringList eventNames(const QList<QJsonObject> &events)
{
    QStringList names;
    for (const QJsonObject &event : events)
        names << event.value(JournalField::kEvent).toString();
    return names;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void tst_BareStart::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_root->isValid(), qPrintable(m_root->errorString()));
    for (const char *folder :
         {"bin", "app/AutoRun", "pellavo", "home", "tmp", "runtime", "boot", "dpkg", "lib"})
        QVERIFY(QDir().mkpath(path(QLatin1String(folder))));
    QVERIFY(QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::link(QStringLiteral(FAKE_SUDO_EXECUTABLE), path("bin/sudo")));
    QVERIFY(QFile::copy(QStringLiteral(UPDATE_CHECK_EXECUTABLE), path("app/update_check")));
    // An update with a section due: without the guard the start would run privileged commands at once.
    writeFile(path("pellavo/OTAMessage.result"), kResult);
    writeFile(path("app/OTA_UpdateConfig.json"), kConfig);
    writeFile(path("app/AutoRun/update_check.desktop"), "[Desktop Entry]\n");
}

QProcessEnvironment tst_BareStart::environmentFromNothing() const
{
    QProcessEnvironment environment;
    environment.insert("PATH", path("bin"));
    environment.insert("FAKE_SUDO_LOG", path("sudo.log"));
    environment.insert("HOME", path("home"));
    environment.insert("TMPDIR", path("tmp"));
    environment.insert("XDG_RUNTIME_DIR", path("runtime"));
    environment.insert("XDG_CACHE_HOME", path("home/.cache"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("UPDATE_CHECK_RESULT_FILE", path("pellavo/OTAMessage.result"));
    environment.insert("UPDATE_CHECK_BOOT_DIR", path("boot"));
    environment.insert("UPDATE_CHECK_DPKG_ADMIN_DIR", path("dpkg"));
    environment.insert("UPDATE_CHECK_SYSTEM_ROOT", path("system"));
    environment.insert("UPDATE_CHECK_SYSTEM_LOCK_DIR", path("run-lock"));
    return environment;
}

void tst_BareStart::refusedWithoutAnyCommand_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");

    QTest::newRow("bare") << QString() << QString();
    QTest::newRow("with the sandbox's marker left in the shell")
        << QString(MachineGuard::kSimulatedDeviceVariable) << "1";
    QTest::newRow("told to change this machine with another word than 1")
        << QString(MachineGuard::kChangeThisMachineVariable) << "yes";
}

void tst_BareStart::refusedWithoutAnyCommand()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    if (variable == MachineGuard::kSimulatedDeviceVariable &&
        !MachineGuard::isInitialUserNamespace(readAll("/proc/self/uid_map")))
        QSKIP("this test runs in a user namespace of its own, where the marker is believed");

    QProcessEnvironment environment = environmentFromNothing();
    if (!variable.isEmpty())
        environment.insert(variable, value);
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.setStandardInputFile(QProcess::nullDevice());
    // In the automatic mode, as the autostart entry starts it, the tool ends by itself; by hand it would
    // keep its dialog open with the reason (tst_updaterun checks what the dialog is told).
    tool.start(path("app/update_check"), {"-r", "1"});
    QVERIFY2(tool.waitForStarted(-1), qPrintable(tool.errorString()));
    // A call of sudo is the fault this looks for: once one is recorded, the tool is not waited for.
    QElapsedTimer sinceStart;
    sinceStart.start();
    bool ended = false;
    while (!(ended = tool.waitForFinished(kPollMs)) && !QFile::exists(path("sudo.log")) &&
           sinceStart.elapsed() < kStartBoundMs) {
    }
    if (!ended)
        tool.kill();
    tool.waitForFinished(-1);
    QVERIFY2(!QFile::exists(path("sudo.log")), readAll(path("sudo.log")).constData());
    QVERIFY2(ended, "the tool went on running");
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1);

    const QString errors = QString::fromLocal8Bit(tool.readAllStandardError());
    QVERIFY2(
        errors.contains(QStringLiteral("update_check: this machine is not the camera board: built for %1")
                            .arg(QSysInfo::buildCpuArchitecture())),
        qPrintable(errors));
    QVERIFY2(errors.contains("nothing is run or changed"), qPrintable(errors));
    QVERIFY2(errors.contains(MachineGuard::kChangeThisMachineVariable), qPrintable(errors));

    QCOMPARE(readAll(path("pellavo/OTAMessage.result")), kResult);
    QCOMPARE(readAll(path("app/OTA_UpdateConfig.json")), kConfig);
    // Not even a lock was taken beside the result file.
    QCOMPARE(QDir(path("pellavo")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"OTAMessage.result", "update_check.journal"}));
    const QList<QJsonObject> events = Journal::readEvents(path("pellavo/update_check.journal"));
    QCOMPARE(eventNames(events), QStringList{JournalEvent::NotTheBoard::type.name});
    QVERIFY2(events.first().value(JournalField::kReason).toString().contains("outside the simulated device"),
             qPrintable(QJsonDocument(events.first()).toJson()));
}

void tst_BareStart::readingWorksAnywhere_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    // The reader's status says the board's state: the update the result file reports is still to do, by the
    // configuration beside the tool; beside a journal named there is none, so nothing is due by it.
    QTest::addColumn<int>("status");

    QTest::newRow("help") << QStringList{"--help"} << "--journal" << 0;
    QTest::newRow("version") << QStringList{"--version"} << "update_check " UPDATE_CHECK_VERSION << 0;
    QTest::newRow("the journal beside the result file")
        << QStringList{"--journal"} << "Ended: refused to start: a test's reason; nothing was run or changed"
        << 3;
    QTest::newRow("a journal named") << QStringList{"--journal", "PELLAVO/update_check.journal"}
                                     << "Ended: refused to start: a test's reason; nothing was run or changed"
                                     << 0;
    QTest::newRow("the board's state") << QStringList{"--status"} << "state=willTryAgain " << 3;
}

// Help, the version, the journal's reader and --status run no command and change nothing, so they answer here
// too.
void tst_BareStart::readingWorksAnywhere()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QFETCH(int, status);
    arguments.replaceInStrings("PELLAVO", path("pellavo"));
    writeFile(path("pellavo/update_check.journal"),
              R"({"time": "2024-05-01T10:00:00.000Z", "event": "notTheBoard", "toolPid": 7, )"
              R"("reason": "a test's reason"})"
              "\n");
    const QByteArray journal = readAll(path("pellavo/update_check.journal"));

    QProcess tool;
    tool.setProcessEnvironment(environmentFromNothing());
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(path("app/update_check"), arguments);
    QVERIFY2(tool.waitForStarted(-1), qPrintable(tool.errorString()));
    const bool ended = tool.waitForFinished(kStartBoundMs);
    if (!ended)
        tool.kill();
    tool.waitForFinished(-1);

    QVERIFY(ended);
    const QString output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    QVERIFY2(output.contains(said), qPrintable(output + tool.readAllStandardError()));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), status);
    QVERIFY2(!QFile::exists(path("sudo.log")), readAll(path("sudo.log")).constData());
    QCOMPARE(readAll(path("pellavo/OTAMessage.result")), kResult);
    QCOMPARE(readAll(path("pellavo/update_check.journal")), journal);
}

// A retry writes the board's state files, which off the board only the simulated device may have changed.
void tst_BareStart::retryRefused()
{
    const QByteArray notDue = R"({"AutoRun": {"NeedUpdate": false, "BeforeVersion": "1.1.6"}})";
    writeFile(path("app/OTA_UpdateConfig.json"), notDue);
    QProcess tool;
    tool.setProcessEnvironment(environmentFromNothing());
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(path("app/update_check"), {"--retry", "AutoRun"});
    QVERIFY2(tool.waitForStarted(-1), qPrintable(tool.errorString()));
    QVERIFY(tool.waitForFinished(kStartBoundMs));

    QCOMPARE(tool.exitCode(), ExitStatus::kFailed);
    const QString errors = QString::fromLocal8Bit(tool.readAllStandardError());
    QVERIFY2(errors.contains("this machine is not the camera board") && errors.contains("nothing is changed"),
             qPrintable(errors));
    QCOMPARE(readAll(path("app/OTA_UpdateConfig.json")), notDue);
    QCOMPARE(readAll(path("pellavo/OTAMessage.result")), kResult);
    QVERIFY(!QFile::exists(path("pellavo/update_check.journal")));
    QVERIFY(!QFile::exists(path("sudo.log")));
}

QTEST_GUILESS_MAIN(tst_BareStart)
#include "tst_barestart.moc"
