#include "checkrunenvdialog.h"
#include "checkrunenvthread.h"
#include "heldstart.h"
#include "kernelinstall.h"
#include "updaterun.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
QStringList g_messages;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}
} // namespace

class tst_ProcessRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void processesAreNamedChildren();
    void runEndsWithChild_data();
    void runEndsWithChild();
    void programThatCannotStart_data();
    void programThatCannotStart();
    void argumentsReachProgramOneEach();
    void questionReadsEndOfInput();
    void windowStaysLiveDuringRun();
    void nullProcessReturnsAtOnce();
    void destructorWaitsForRunningInstall();

private:
    QString messagesJoined() const { return g_messages.join(QLatin1Char('\n')); }

    QProcess *process(const char *name) const { return m_dialog->findChild<QProcess *>(QLatin1String(name)); }
    void startProcess(QProcess *process, const QString &program, QList<QString> arguments)
    {
        m_dialog->startProcess(process, program, arguments);
    }

    std::unique_ptr<UpdateRun> m_update;
    std::unique_ptr<CheckRunEnvDialog> m_dialog;
};

void tst_ProcessRunner::initTestCase()
{
    qInstallMessageHandler(captureMessage);
}

void tst_ProcessRunner::init()
{
    g_messages.clear();
    m_update = std::make_unique<UpdateRun>(false);
    m_dialog = std::make_unique<CheckRunEnvDialog>(*m_update);
    holdStartBack(*m_dialog);
}

void tst_ProcessRunner::cleanup()
{
    m_dialog.reset();
    m_update.reset();
}

void tst_ProcessRunner::processesAreNamedChildren()
{
    QStringList names;
    for (QProcess *process : m_dialog->findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly)) {
        QCOMPARE(process->parent(), m_dialog.get());
        names << process->objectName();
    }
    QCOMPARE(names, (QStringList{"getKernelVersioCmd", "uninstallKernelVersioCmd", "updateKernelVersioCmd",
                                 "cpDriverCmd", "cpLibsCmd", "aptInstallCmd", "cpCmd"}));
    QVERIFY(m_dialog->updateRun().kernelInstaller());
    QVERIFY(!m_dialog->updateRun().kernelInstaller()->isRunning());
}

void tst_ProcessRunner::runEndsWithChild_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expectedMessages");
    QTest::addColumn<QString>("absentText");

    QTest::newRow("silent success") << "exit 0"
                                    << QStringList{"slot_ProcessDownloadFinished  exitCode: 0  "
                                                   "QProcess::ExitStatus: QProcess::NormalExit"}
                                    << "slot_ProcessReadOutput";
    QTest::newRow("standard error only")
        << "echo 'disk full' >&2" << QStringList{"slot_ProcessReadOutput  read: \"disk full\\n\""} << "";
    QTest::newRow("exit status 1") << "echo failing; exit 1"
                                   << QStringList{"slot_ProcessReadOutput  read: \"failing\\n\"",
                                                  "slot_ProcessDownloadFinished  exitCode: 1  "
                                                  "QProcess::ExitStatus: QProcess::NormalExit"}
                                   << "";
    QTest::newRow("killed by a signal")
        << "kill -9 $$" << QStringList{"QProcess::ExitStatus: QProcess::CrashExit"} << "";
    QTest::newRow("zero byte ends the text")
        << "printf 'before\\000after'" << QStringList{"slot_ProcessReadOutput  read: \"before\""} << "after";
}

void tst_ProcessRunner::runEndsWithChild()
{
    QFETCH(QString, script);
    QFETCH(QStringList, expectedMessages);
    QFETCH(QString, absentText);

    startProcess(process("cpLibsCmd"), QStringLiteral("sh"), {QStringLiteral("-c"), script});

    QCOMPARE(process("cpLibsCmd")->state(), QProcess::NotRunning);
    QCoreApplication::processEvents();
    for (const QString &expected : expectedMessages)
        QVERIFY2(messagesJoined().contains(expected), qPrintable(messagesJoined()));
    if (!absentText.isEmpty())
        QVERIFY2(!messagesJoined().contains(absentText), qPrintable(messagesJoined()));
}

void tst_ProcessRunner::programThatCannotStart_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("missing") << false;
    QTest::newRow("not executable") << true;
}

void tst_ProcessRunner::programThatCannotStart()
{
    QFETCH(bool, fileExists);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString program = dir.filePath(QStringLiteral("installer"));
    if (fileExists) {
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
    }

    startProcess(process("cpLibsCmd"), program, {QStringLiteral("-y")});

    QVERIFY2(messagesJoined().contains(QStringLiteral("startProcess  failed to start: \"%1\"").arg(program)),
             qPrintable(messagesJoined()));

    // The runner is ready for the next command right away.
    startProcess(process("cpLibsCmd"), QStringLiteral("sh"), {QStringLiteral("-c"), "exit 3"});
    QVERIFY(messagesJoined().contains(QStringLiteral("exitCode: 3")));
}

void tst_ProcessRunner::argumentsReachProgramOneEach()
{
    const QStringList arguments{"[%s]", "a b", "$(touch hacked)", ";", "'quoted'", "-rf", "*"};

    startProcess(process("cpLibsCmd"), QStringLiteral("printf"), arguments);

    QVERIFY2(
        g_messages.contains("slot_ProcessReadOutput  read: \"[a b][$(touch hacked)][;]['quoted'][-rf][*]\""),
        qPrintable(messagesJoined()));
    QVERIFY(!QFile::exists(QStringLiteral("hacked")));
}

void tst_ProcessRunner::questionReadsEndOfInput()
{
    // If the child's input stayed open, it would wait here for ever; the watchdog only turns such a hang
    // into a failure instead of a stuck test.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, process("cpLibsCmd"), &QProcess::kill);
    watchdog.start(10000);

    startProcess(process("cpLibsCmd"), QStringLiteral("sh"),
                 {QStringLiteral("-c"), "printf 'Continue? '; if read answer; then echo got "
                                        "\"$answer\"; else echo end of input; fi"});

    QVERIFY(watchdog.isActive());
    QVERIFY2(messagesJoined().contains("end of input"), qPrintable(messagesJoined()));
    QVERIFY(messagesJoined().contains("QProcess::NormalExit"));
}

void tst_ProcessRunner::windowStaysLiveDuringRun()
{
    // The first paint (fonts, style) is slow under emulation and is not what this test is about.
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    m_dialog->repaint();
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(20);

    startProcess(process("cpLibsCmd"), QStringLiteral("sleep"), {QStringLiteral("0.4")});

    QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("only %1 timer ticks while the child ran").arg(ticks)));
}

void tst_ProcessRunner::nullProcessReturnsAtOnce()
{
    startProcess(nullptr, QStringLiteral("sh"), {QStringLiteral("-c"), "exit 0"});

    QVERIFY2(g_messages.isEmpty(), qPrintable(messagesJoined()));
}

// A kernel install cut off half-way leaves a board that does not boot: the end of the update that owns
// the installer waits for the install's, and the install ends as it would have.
void tst_ProcessRunner::destructorWaitsForRunningInstall()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString rules = dir.filePath(QStringLiteral("rules.json"));
    QFile file(rules);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"([{"match": ["sh", "-c"], "sleepMs": 1500}])");
    file.close();
    qputenv("FAKE_SUDO_RULES", rules.toLocal8Bit());

    QPointer<CheckRunEnvThread> thread = m_dialog->updateRun().kernelInstaller();
    const QString package = dir.filePath(QStringLiteral("linux-image-legacy-rockchip-rk3588_2.deb"));
    thread->setFilePath(package);
    thread->setInstallCommand(KernelInstall::installCommand(package));
    std::optional<CommandOutcome> install;
    connect(
        thread, &QThread::finished, thread, [&install, &thread] { install = thread->installOutcome(); },
        Qt::DirectConnection);
    thread->startInstall();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isRunning(), 120000);
    m_dialog.reset();
    m_update.reset();

    QVERIFY(thread.isNull());
    QVERIFY(install);
    QVERIFY2(install->succeeded(), qPrintable(install->status()));
    qunsetenv("FAKE_SUDO_RULES");
}

QTEST_MAIN(tst_ProcessRunner)
#include "tst_processrunner.moc"
