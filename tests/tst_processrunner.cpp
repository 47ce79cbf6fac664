/*
 * Checks how commands run as child processes end, and how much of their output is shown, for a
 * window's QProcess objects and for CommandRunner::run(). A fresh UpdateRun, and a
 * CheckRunEnvDialog built on it, serve each test; a test hands a command to the dialog's
 * startProcess() and looks at the results as soon as that returns. Qt messages are gathered in
 * g_messages by a handler, while text written straight to descriptor 2 is caught by
 * StandardErrorCapture. The dialog goes before the update it was built on, and the last test
 * destroys both while an install is running.
 */
#include "checkrunenvdialog.h"
#include "checkrunenvthread.h"
#include "commandrunner.h"
#include "heldstart.h"
#include "kernelinstall.h"
#include "updaterun.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {
// Shared by the handler and the tests. init() empties it, so a message left by one data row cannot
// satisfy the checks of the next.
QStringList g_messages;

// Type and context are dropped, so the tests match on text alone. Nothing is passed on to standard
// error, which keeps Qt messages out of what StandardErrorCapture measures.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

// What reaches the process's standard error itself (not the debug messages, which the handler takes), for
// as long as it lives.
class StandardErrorCapture
{
public:
    // Works on the descriptor rather than on the stderr stream, so that raw writes and children
    // that inherit descriptor 2 are caught too.
    StandardErrorCapture()
    {
        // Without a file m_saved stays -1: isCapturing() is then false, and release() leaves the
        // descriptors alone and returns no bytes.
        if (!m_file.open())
            return;
        // Text buffered before the capture belongs to the old target, so it is pushed out before
        // the descriptor changes.
        std::fflush(stderr);
        // The duplicate keeps the original target open, since dup2() closes what descriptor 2
        // referred to.
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    // Puts standard error back when a failed QVERIFY leaves the test before it calls release().
    ~StandardErrorCapture() { release(); }
    // A copy would restore and close the same saved descriptor a second time.
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    bool isCapturing() const { return m_saved >= 0; }
    // Can be asked while the capture is still running, which is how a test notices that output has
    // been shown.
    qint64 capturedSize() const { return m_file.size(); }

    // Ends the capture and returns its bytes. Later calls, the destructor's included, find m_saved
    // at -1 and change nothing; they return the same bytes again.
    QByteArray release()
    {
        if (m_saved < 0)
            return m_captured;
        // Flushed while descriptor 2 still leads to the file, or the last buffered text would miss
        // the capture.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        // The duplicated descriptor shares its offset with m_file, so the writes have left it at
        // the end of the file; reading from there would give nothing.
        m_file.seek(0);
        m_captured = m_file.readAll();
        return m_captured;
    }

private:
    QTemporaryFile m_file;
    // The original standard error while capturing, -1 before and after; this object owns it and
    // closes it in release().
    int m_saved = -1;
    QByteArray m_captured;
};

// The most memory the process has held at once, in KiB, since the peak was last reset.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // -1 stands for a peak that cannot be read; the caller accepts only values above 0.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmHWM:   12345 kB" loses its six-character label, is trimmed to "12345
        // kB" and yields 12345.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Writing 5 to clear_refs sets the peak back to what is resident now, so that a later reading
// shows only what was added since.
bool resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // QFile buffers the byte, so a refusal by the kernel shows only at the flush; its result is
    // therefore part of the answer.
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1 && clearRefs.flush();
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
    // QtTest runs a test once for each row its _data function adds, with init() and cleanup()
    // around every row.
    void runEndsWithChild_data();
    void runEndsWithChild();
    void programThatCannotStart_data();
    void programThatCannotStart();
    void argumentsReachProgramOneEach();
    void questionReadsEndOfInput();
    void windowStaysLiveDuringRun();
    void nullProcessReturnsAtOnce();
    void floodShownOnceAndBounded_data();
    void floodShownOnceAndBounded();
    void beginningFilledToItsBoundShowsNoMore_data();
    void beginningFilledToItsBoundShowsNoMore();
    void destructorWaitsForRunningInstall();

private:
    QString messagesJoined() const { return g_messages.join(QLatin1Char('\n')); }

    // Gives null for a name no child has; the name has to match the object name exactly.
    QProcess *process(const char *name) const { return m_dialog->findChild<QProcess *>(QLatin1String(name)); }
    // The tests read state, messages and timers right after this call, so they depend on it
    // returning only once the child has ended.
    void startProcess(QProcess *process, const QString &program, QList<QString> arguments)
    {
        m_dialog->startProcess(process, program, arguments);
    }

    // Declared before m_dialog, so that plain member destruction also takes the dialog down first.
    std::unique_ptr<UpdateRun> m_update;
    std::unique_ptr<CheckRunEnvDialog> m_dialog;
};

// Messages no longer reach the test log once this handler is in place, which is why the checks
// print messagesJoined() when they fail.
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

// Both pointers may already be empty, as after the install test; resetting them again does
// nothing.
void tst_ProcessRunner::cleanup()
{
    m_dialog.reset();
    m_update.reset();
}

// findChildren() lists children in the order they were added, so the comparison fixes the order of
// creation as well as the names. The kernel's installer is reached through the update instead, and
// has to exist without running.
void tst_ProcessRunner::processesAreNamedChildren()
{
    QStringList names;
    for (QProcess *process : m_dialog->findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly)) {
        QCOMPARE(process->parent(), m_dialog.get());
        names << process->objectName();
    }
    QCOMPARE(names, (QStringList{"getKernelVersioCmd", "uninstallKernelVersioCmd", "updateKernelVersioCmd",
                                 "cpDriverCmd", "cpLibsCmd", "aptInstallCmd", "cpCmd"}));
    QVERIFY(m_update->kernelInstaller());
    QVERIFY(!m_update->kernelInstaller()->isRunning());
}

// The expected texts are as QDebug prints them: a quoted string shows its line end as a backslash
// and an n, hence the doubled backslashes. An empty absentText means that nothing is forbidden.
void tst_ProcessRunner::runEndsWithChild_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expectedMessages");
    QTest::addColumn<QString>("absentText");

    QTest::newRow("silent success") << "exit 0"
                                    << QStringList{"slot_ProcessDownloadFinished  exitCode: 0  "
                                                   "QProcess::ExitStatus: QProcess::NormalExit"}
                                    << "slot_ProcessReadOutput";
    // Text the child writes to its standard error has to arrive through the same slot as its
    // ordinary output.
    QTest::newRow("standard error only")
        << "echo 'disk full' >&2" << QStringList{"slot_ProcessReadOutput  read: \"disk full\\n\""} << "";
    QTest::newRow("exit status 1") << "echo failing; exit 1"
                                   << QStringList{"slot_ProcessReadOutput  read: \"failing\\n\"",
                                                  "slot_ProcessDownloadFinished  exitCode: 1  "
                                                  "QProcess::ExitStatus: QProcess::NormalExit"}
                                   << "";
    // The shell kills itself, so the run ends without an exit status of its own and has to be
    // reported as a crash.
    QTest::newRow("killed by a signal")
        << "kill -9 $$" << QStringList{"QProcess::ExitStatus: QProcess::CrashExit"} << "";
    // The shell's printf turns \000 into a zero byte; what follows it must not appear in any
    // message.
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
    // Delivers what may still be queued, so that a late message is seen by both the wanted and the
    // unwanted text checks.
    QCoreApplication::processEvents();
    for (const QString &expected : expectedMessages)
        QVERIFY2(messagesJoined().contains(expected), qPrintable(messagesJoined()));
    // Every string contains the empty one, so without this condition the rows that forbid nothing
    // would fail.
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
    // QFile creates the file without execute permission. Its content is a valid script, so the
    // permission alone stops it from starting; the file is closed at the end of this block, before
    // the start is tried.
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
    // Neither the failed start nor its program has a status of 3, so the text can come only from
    // the second command.
    QVERIFY(messagesJoined().contains(QStringLiteral("exitCode: 3")));
}

void tst_ProcessRunner::argumentsReachProgramOneEach()
{
    // printf repeats its format for each argument left over, so each of the six gets its own
    // brackets. An "a b" split on the way would print [a][b] instead of [a b].
    const QStringList arguments{"[%s]", "a b", "$(touch hacked)", ";", "'quoted'", "-rf", "*"};

    startProcess(process("cpLibsCmd"), QStringLiteral("printf"), arguments);

    // Looks for one whole message equal to this text, not for a part of one, so extra or missing
    // characters fail too.
    QVERIFY2(
        g_messages.contains("slot_ProcessReadOutput  read: \"[a b][$(touch hacked)][;]['quoted'][-rf][*]\""),
        qPrintable(messagesJoined()));
    // The file would turn up in the working directory if a shell had expanded $(touch hacked).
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

    // A single-shot timer goes inactive when it fires, so an active one proves that the child
    // ended without being killed.
    QVERIFY(watchdog.isActive());
    QVERIFY2(messagesJoined().contains("end of input"), qPrintable(messagesJoined()));
    QVERIFY(messagesJoined().contains("QProcess::NormalExit"));
}

// The timer can tick only if startProcess() lets the event loop run while it waits.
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

    // 0.4 seconds at 20 ms leave room for about 20 ticks; asking for 5 tolerates a slow machine
    // yet still fails a wait that blocks.
    QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("only %1 timer ticks while the child ran").arg(ticks)));
}

// Neither a failed start nor an end may be reported, so the list of messages has to stay empty.
void tst_ProcessRunner::nullProcessReturnsAtOnce()
{
    startProcess(nullptr, QStringLiteral("sh"), {QStringLiteral("-c"), "exit 0"});

    QVERIFY2(g_messages.isEmpty(), qPrintable(messagesJoined()));
}

void tst_ProcessRunner::floodShownOnceAndBounded_data()
{
    QTest::addColumn<bool>("windowLooks");
    QTest::newRow("on a window's process, whose slot looks at each read") << true;
    QTest::newRow("on the runner's own process") << false;
}

// Some 47 MB of numbered lines: the tool shows their beginning (in the slot's messages where the window
// looks at the reads, else on standard error) and, once the command has ended, their end on standard
// error after the line that says how much was left out. No line is shown twice, and the tool never holds
// more than the tail of them.
void tst_ProcessRunner::floodShownOnceAndBounded()
{
    QFETCH(bool, windowLooks);
    const QStringList command{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("seq 1 6000000")};
    // The reset comes before the first reading; otherwise a higher peak from an earlier test could
    // hide what this run adds.
    QVERIFY2(resetPeakResident(), "the peak of the memory held cannot be reset");
    const qint64 peakBefore = peakResidentKiB();
    QVERIFY(peakBefore > 0);
    StandardErrorCapture capture;
    QVERIFY(capture.isCapturing());

    // Filled only on the runner's own process, since startProcess() hands no outcome back here.
    CommandOutcome outcome;
    if (windowLooks)
        startProcess(process("cpLibsCmd"), command.first(), command.mid(1));
    else
        outcome = CommandRunner::run(command);
    // Read before release() loads the captured file, so that this reading does not count as
    // growth.
    const qint64 grownKiB = peakResidentKiB() - peakBefore;
    const QByteArray standardError = capture.release();

    // The output is 46,888,896 bytes, well above 32 MiB (33,554,432), so holding all of it would
    // break this limit.
    QVERIFY2(grownKiB < 32 * 1024, qPrintable(QStringLiteral("the peak grew by %1 KiB").arg(grownKiB)));
    const QStringList shownBySlot = g_messages.filter(QStringLiteral("slot_ProcessReadOutput"));
    const qsizetype slotText = shownBySlot.join(QString()).size();
    if (windowLooks) {
        // Each message may add up to 100 characters around its text; the text itself may take
        // twice the bound, as if it were all line ends.
        QVERIFY(!shownBySlot.isEmpty());
        QVERIFY2(
            shownBySlot.first().startsWith(QStringLiteral("slot_ProcessReadOutput  read: \"1\\n2\\n3\\n")),
            qPrintable(shownBySlot.first().left(200)));
        // Each line end shows as two characters in the quoted text.
        QVERIFY2(slotText < 2 * CommandRunner::kShownBeginningBytes + 100 * shownBySlot.size(),
                 qPrintable(QString::number(slotText)));
        // The second pattern finds the beginning anywhere in the text, not just at its start, so
        // showing it both by the slot and here fails.
        QVERIFY2(!standardError.startsWith("1\n2\n3\n") && !standardError.contains("\n1\n2\n3\n"),
                 standardError.left(200).constData());
    } else {
        QVERIFY2(shownBySlot.isEmpty(), qPrintable(shownBySlot.join('\n').left(200)));
        QVERIFY2(standardError.startsWith("1\n2\n3\n"), standardError.left(200).constData());
        QVERIFY(outcome.outputTail.endsWith("5999999\n6000000\n"));
        // So much output has to fill the tail completely, so its size is the bound itself and not
        // merely below it.
        QCOMPARE(outcome.outputTail.size(), CommandRunner::kOutputTailBytes);
    }
    // The beginning counts only where the runner prints it; the extra 200 bytes leave room for the
    // line about what was left out.
    const qsizetype mostPrinted =
        (windowLooks ? 0 : CommandRunner::kShownBeginningBytes) + CommandRunner::kOutputTailBytes + 200;
    QVERIFY2(standardError.size() <= mostPrinted, qPrintable(QString::number(standardError.size())));
    QVERIFY2(standardError.contains(" bytes of the output left out, of: sh -c 'seq 1 6000000'\n"),
             standardError.left(200).constData());
    QVERIFY(standardError.endsWith("5999999\n6000000\n"));
    // A second match would mean that the end was shown while it came and then printed again.
    QCOMPARE(standardError.count("\n5999999\n"), 1);
}

// Uses the same two rows, so both ways of showing output are tested at the bound.
void tst_ProcessRunner::beginningFilledToItsBoundShowsNoMore_data()
{
    floodShownOnceAndBounded_data();
}

// The output's first read ends exactly at the beginning's bound, and only once it has been shown does the
// command print more: none of the rest is shown as it comes, and its end follows the line that says how
// much was left out.
void tst_ProcessRunner::beginningFilledToItsBoundShowsNoMore()
{
    QFETCH(bool, windowLooks);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    // Creating this file is the signal the command polls for; its content plays no part.
    const QString released = dir.filePath(QStringLiteral("released"));
    const qsizetype bound = CommandRunner::kShownBeginningBytes;
    // One byte short of the bound in letters, plus the line end that echo adds, makes exactly
    // kShownBeginningBytes.
    const QByteArray beginning = QByteArray(bound - 1, 'a') + '\n';
    // The command gives up waiting after a minute, so that a release that never comes fails the test.
    const QStringList command{
        QStringLiteral("sh"), QStringLiteral("-c"),
        QStringLiteral(
            "head -c %1 /dev/zero | tr '\\0' a; echo; i=0; until [ -e '%2' ] || [ $i -ge 6000 ]; do "
            "sleep 0.01; i=$((i + 1)); done; seq 1 2000")
            .arg(bound - 1)
            .arg(released)};
    StandardErrorCapture capture;
    QVERIFY(capture.isCapturing());
    // Shown text lands in a different place for each row: in the slot's messages, or in the
    // captured file, whose size can be watched as it grows.
    const auto beginningShown = [&] {
        if (!windowLooks)
            return capture.capturedSize() >= bound;
        return g_messages.filter(QStringLiteral("slot_ProcessReadOutput")).join(QString()).count('a') >=
               bound - 1;
    };
    // Fires from the event loop that runs while the command is waited for. Should that loop stand
    // still, the file is not created and the command gives up after 6000 waits of 0.01 s.
    QTimer release;
    connect(&release, &QTimer::timeout, this, [&] {
        if (!beginningShown())
            return;
        QFile file(released);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Stopped only once the file exists, so a timer still active after the run shows that the
        // release did not happen.
        release.stop();
    });
    release.start(10);

    if (windowLooks)
        startProcess(process("cpLibsCmd"), command.first(), command.mid(1));
    else
        CommandRunner::run(command);
    const QByteArray standardError = capture.release();

    QVERIFY2(!release.isActive(), "the command was not released: the beginning was never shown");
    QString shownBySlot;
    // Includes the opening quote; dropping this prefix and the closing quote from each message
    // leaves the bare text, so pieces from several reads join without gaps.
    const QString prefix = QStringLiteral("slot_ProcessReadOutput  read: \"");
    for (const QString &message : g_messages.filter(prefix))
        shownBySlot += message.mid(prefix.size()).chopped(1);
    // The line end counts as two characters here because the message shows it escaped. On the
    // runner's own process the slot shows nothing.
    QCOMPARE(shownBySlot, windowLooks ? QString(bound - 1, 'a') + QStringLiteral("\\n") : QString());
    // After the line about the left-out bytes only lines of digits may follow up to the end. A
    // tail that starts inside a number still matches.
    const QRegularExpression expected(
        QStringLiteral("^%1update_check: \\d+ bytes of the output left out, of: sh -c [^\n]*\n(\\d+\n)+$")
            .arg(windowLooks ? QString() : QString::fromLatin1(beginning)));
    QVERIFY2(expected.match(QString::fromLatin1(standardError)).hasMatch(),
             standardError.right(300).constData());
    QVERIFY(standardError.endsWith("1999\n2000\n"));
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
    // Closed before the install starts, so that the rules are on disk and not in QFile's buffer.
    file.close();
    qputenv("FAKE_SUDO_RULES", rules.toLocal8Bit());

    // Turns null when the thread object is destroyed, which the test checks at the end without
    // touching freed memory.
    QPointer<CheckRunEnvThread> thread = m_update->kernelInstaller();
    const QString package = dir.filePath(QStringLiteral("linux-image-legacy-rockchip-rk3588_2.deb"));
    thread->setFilePath(package);
    thread->setInstallCommand(KernelInstall::installCommand(package));
    // Stays empty if the thread never reports its end, which tells a missing end from a failed
    // install.
    std::optional<CommandOutcome> install;
    // A direct connection runs the lambda at once, in the thread that emits finished(). A queued
    // call would wait for this thread's event loop, and the object would be gone before it came.
    connect(
        thread, &QThread::finished, thread, [&install, &thread] { install = thread->installOutcome(); },
        Qt::DirectConnection);
    thread->startInstall();
    // Polls until the thread runs; destroying the update before that would not test the wait for a
    // running install.
    QTRY_VERIFY_WITH_TIMEOUT(thread->isRunning(), 120000);
    // The dialog goes first, as in cleanup(); the update's destruction is then the step that has
    // to wait for the install.
    m_dialog.reset();
    m_update.reset();

    QVERIFY(thread.isNull());
    QVERIFY(install);
    QVERIFY2(install->succeeded(), qPrintable(install->status()));
    qunsetenv("FAKE_SUDO_RULES");
}

QTEST_MAIN(tst_ProcessRunner)
#include "tst_processrunner.moc"
