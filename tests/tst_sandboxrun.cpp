/*
 * Checks the runner by giving it a shell script where the tool would be and comparing the outcome
 * it reports. run_data lists the script, the text to stop at and the expected streams; run turns a
 * row into a SandboxRun::Launch and compares the fields of the Outcome. The reader of the sudo
 * record and the environment for the child are checked on their own, without starting a process.
 */
#include "sandboxrun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The runner of the tool on the simulated device, with a small shell command in the tool's place.
class tst_SandboxRun : public QObject
{
    Q_OBJECT

private slots:
    void readSudoLog_data();
    void readSudoLog();
    void run_data();
    void run();
    void environmentKeepsTheResultFileOnTheDevice();
};

void tst_SandboxRun::readSudoLog_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QList<QStringList>>("commands");
    QTest::newRow("one call a line") << QByteArray("[\"sync\"]\n[\"cp\",\"-rf\",\"a b\",\"/etc/.\"]\n")
                                     << QList<QStringList>{{"sync"}, {"cp", "-rf", "a b", "/etc/."}};
    // A reader may come while the fake is still writing. The incomplete last line is left out and
    // the complete one before it is kept, instead of the whole record being refused.
    QTest::newRow("a line cut while it is written")
        << QByteArray("[\"sync\"]\n[\"reboot\",\"-") << QList<QStringList>{{"sync"}};
    QTest::newRow("no call") << QByteArray() << QList<QStringList>{};
}

void tst_SandboxRun::readSudoLog()
{
    QFETCH(QByteArray, log);
    QFETCH(QList<QStringList>, commands);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QFile file(dir.filePath("sudo.log"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(log) == log.size());
    file.close();

    QCOMPARE(SandboxRun::readSudoLog(file.fileName()), commands);
}

// An empty stopAt lets the script run to its end. Rows that are stopped carry -1 as exit code,
// which run does not compare, since a stopped command has no exit code of its own.
void tst_SandboxRun::run_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<SandboxRun::Outcome::Ending>("ending");
    QTest::addColumn<QString>("standardOutput");
    QTest::addColumn<QString>("standardError");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onATerminal");
    QTest::newRow("ends by itself") << "echo out; echo err >&2; exit 3" << QString()
                                    << SandboxRun::Outcome::Ending::Exited << "out\n"
                                    << "err\n"
                                    << 3 << false;
    // Bounded by the test's watchdog, not by a clock: the command never ends by itself.
    QTest::newRow("stopped at what it printed")
        << "echo ready; exec sleep 3600"
        << "ready" << SandboxRun::Outcome::Ending::Stopped << "ready\n"
        << QString() << -1 << false;
    // The script reports on itself: the first test prints what standard output is, and "err" is
    // written only if standard error is no terminal. Getting "err\n" back thus shows a pipe there
    // in both rows.
    const QString whereTheOutputGoes =
        "if [ -t 1 ]; then echo terminal; else echo pipe; fi; [ -t 2 ] || echo err >&2";
    QTest::newRow("standard output on a pipe")
        << whereTheOutputGoes << QString() << SandboxRun::Outcome::Ending::Exited << "pipe\n"
        << "err\n"
        << 0 << false;
    // A terminal usually turns "\n" into "\r\n" on output. The row expects the plain "\n", so
    // callers see the same text as from a pipe.
    QTest::newRow("standard output on a terminal, standard error on a pipe")
        << whereTheOutputGoes << QString() << SandboxRun::Outcome::Ending::Exited << "terminal\n"
        << "err\n"
        << 0 << true;
    QTest::newRow("stopped at what reached the terminal")
        << "echo ready; exec sleep 3600"
        << "ready" << SandboxRun::Outcome::Ending::Stopped << "ready\n"
        << QString() << -1 << true;
}

void tst_SandboxRun::run()
{
    QFETCH(QString, script);
    QFETCH(QString, stopAt);
    QFETCH(SandboxRun::Outcome::Ending, ending);
    QFETCH(QString, standardOutput);
    QFETCH(QString, standardError);
    QFETCH(int, exitCode);
    QFETCH(bool, onATerminal);
    QTemporaryDir root;
    QVERIFY2(root.isValid(), qPrintable(root.errorString()));
    SandboxRun::Launch launch;
    launch.sandbox = QStringLiteral(SANDBOX_PROGRAM);
    launch.fakeSudo = QStringLiteral(FAKE_SUDO_EXECUTABLE);
    launch.root = root.path();
    launch.command = {QStringLiteral("sh"), QStringLiteral("-c"), script};
    launch.environment = SandboxRun::environment(root.filePath("sudo.log"), QString());
    // 600000 ms are ten minutes, longer than Qt Test's default of five for one test function, so
    // these limits are not what ends a row.
    launch.startLimitMs = 600000;
    launch.idleLimitMs = 600000;
    launch.standardOutputOnATerminal = onATerminal;
    // stopWhen stays unset for rows without a text. Calling contains with an empty string would be
    // true at once and stop the command straight away.
    if (!stopAt.isEmpty())
        launch.stopWhen = [stopAt](const QString &output) { return output.contains(stopAt); };

    const SandboxRun::Outcome outcome = SandboxRun::run(launch);

    QVERIFY(outcome.started);
    QCOMPARE(outcome.ending, ending);
    QCOMPARE(outcome.standardOutput, standardOutput);
    QCOMPARE(outcome.standardError, standardError);
    // The joined output has standard output first. That order holds here because the scripts print
    // to standard output before they print to standard error.
    QCOMPARE(outcome.output, standardOutput + standardError);
    if (ending == SandboxRun::Outcome::Ending::Exited)
        QCOMPARE(outcome.exitCode, exitCode);
}

// A result file named in the caller's shell, for a start outside the simulated device, never reaches one on
// it.
void tst_SandboxRun::environmentKeepsTheResultFileOnTheDevice()
{
    // Set in the test's own process, from which the environment is expected to be built. It is
    // taken away again before the checks, because a failing check returns at once and would leave
    // it set for whatever runs next.
    qputenv("UPDATE_CHECK_RESULT_FILE", "/elsewhere/OTAMessage.result");
    const QProcessEnvironment environment = SandboxRun::environment(QString(), QString());
    qunsetenv("UPDATE_CHECK_RESULT_FILE");

    QVERIFY(!environment.contains(QStringLiteral("UPDATE_CHECK_RESULT_FILE")));
    QCOMPARE(environment.value(QStringLiteral("QT_QPA_PLATFORM")), QStringLiteral("offscreen"));
}

QTEST_GUILESS_MAIN(tst_SandboxRun)
#include "tst_sandboxrun.moc"
