/*
 * Checks the update journal by recording events to a file in a temporary folder, reading them back
 * as JSON objects and comparing the two. The path given to Journal::open stays in force for later
 * Journal::record calls and for CommandRunner::run, which journals the commands it runs, so a test
 * opens the journal before it acts. Other tests write the file by hand first, to show how full,
 * damaged or cut-off journals are treated. The rest need no file: they check the conversion of
 * events to system journal fields, from older JSON lines, and of command output to a one-line
 * reason. Qt's messages are captured throughout, so that tests can count the warnings a journal
 * problem causes.
 */
#include "commandrunner.h"
#include "journal.h"
#include "systemjournal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Filled by captureMessage and emptied by init(), so a count taken in a test covers that test
// function or data row alone.
QStringList g_messages;

// Takes the place of the message handler in force, so messages are collected here and not printed.
// It appends without a lock: the one test that opens the journal on a second thread reads the list
// only after joining that thread.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

// A file that cannot be opened gives the same empty result as an empty file. processEnded relies
// on this for a process that is gone.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. A failed check in here returns from this helper only: the test
// is marked as failed, but its remaining lines still run.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Gone, or ended and only waiting to be reaped.
bool processEnded(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // state letter is found from the last one. In "4242 (sleep) Z 1" the last ')' is at index 11,
    // and index 13 holds the Z of a zombie.
    return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

// The entry itself, not what a link points to.
mode_t typeOf(const QString &path)
{
    struct stat status;
    // Only the file type bits are kept, so a change of permissions does not count as a change of
    // type. 0 means that there is no such entry or that it cannot be examined.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}
} // namespace

// Lets an Entry travel through QVariant, which QTest uses for the columns of its data tables.
Q_DECLARE_METATYPE(SystemJournal::Entry)

// The journal a service engineer reads after a failed or interrupted update.
class tst_Journal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void commandOutcomesAreJournaled_data();
    void commandOutcomesAreJournaled();
    void powerCutLeftoversAreSkipped();
    void largeJournalIsRotated();
    // Test functions run in the order declared here. This one leaves a folder at the ".1" path,
    // which QFile::remove does not delete, so largeJournalIsRotated, which writes a file there,
    // has to come before it.
    void rotationBlockedStillKeepsTheLimit();
    void unwritableJournalNeverStopsTheWork();
    void onlyARegularFileIsUsed_data();
    void onlyARegularFileIsUsed();
    void commandStartIsJournaled();
    void commandEndedAtItsTimeLimitWithWhatItStarted_data();
    void commandEndedAtItsTimeLimitWithWhatItStarted();
    void lastOutputLine_data();
    void lastOutputLine();
    void systemJournalEntries_data();
    void systemJournalEntries();
    void everyTypeHasANameAndAnIdOfItsOwn();
    void eventsReadAsTheyWereWritten();
    void eventsOfEarlierJournals_data();
    void eventsOfEarlierJournals();
    void damagedLinesAreCounted();

private:
    // One folder serves all test functions and is deleted with the test object. Files other than
    // the journal stay from one test to the next unless the test removes them.
    QTemporaryDir m_dir;
    QString m_path;
};

// QTest calls this before each test function and again before each data row, so rows do not see
// the journal lines of the row before.
void tst_Journal::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("update_check.journal"));
    QFile::remove(m_path);
    QFile::remove(m_path + QStringLiteral(".1"));
    g_messages.clear();
    qInstallMessageHandler(captureMessage);
}

void tst_Journal::commandOutcomesAreJournaled_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    // Tells whether the journal keeps the command's output. It doubles as the expected failure,
    // since output is kept just for the rows that do not succeed.
    QTest::addColumn<bool>("withOutput");
    QTest::newRow("success") << QStringList{"/bin/sh", "-c", "echo fine"} << "exit"
                             << "exitCode" << 0 << false;
    QTest::newRow("failure") << QStringList{"/bin/sh", "-c", "echo broken; exit 100"} << "exit"
                             << "exitCode" << 100 << true;
    // In the shell, $$ is its own process id, so it prints a line and then kills itself with
    // signal 9 instead of exiting.
    QTest::newRow("signal") << QStringList{"/bin/sh", "-c", "echo dying; kill -9 $$"} << "signal"
                            << "signal" << 9 << true;
    // A program that never ran has neither an exit code nor a signal. The empty field name makes
    // the test skip that comparison, and the 0 goes unused.
    QTest::newRow("not started") << QStringList{"/no/such/program", "a b"} << "not started" << QString() << 0
                                 << true;
}

void tst_Journal::commandOutcomesAreJournaled()
{
    QFETCH(QStringList, command);
    QFETCH(QString, outcome);
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(bool, withOutput);
    Journal::open(m_path);

    const CommandOutcome ran = CommandRunner::run(command);

    // A command that started is journaled twice: at its start, with its process id, and at its end.
    const QList<QJsonObject> events = Journal::readEvents(m_path);
    // A program that cannot be started has no process id to report, so its only event is the one
    // for its end.
    QCOMPARE(events.size(), ran.started ? 2 : 1);
    if (ran.started) {
        QCOMPARE(events.first().value("event"), QJsonValue("started"));
        QCOMPARE(events.first().value("command").toArray(), QJsonArray::fromStringList(command));
        QVERIFY(events.first().value("pid").toInteger() > 0);
        // This run was given no time limit, and the key is then left out altogether, not written
        // as 0 or null.
        QVERIFY(!events.first().contains("timeLimitSeconds"));
    }
    // The closing event comes last in both cases; for a command that did not start it is also the
    // first.
    const QJsonObject event = events.last();
    QCOMPARE(event.value("event"), QJsonValue("command"));
    QCOMPARE(event.value("command").toArray(), QJsonArray::fromStringList(command));
    QCOMPARE(event.value("outcome"), QJsonValue(outcome));
    if (!field.isEmpty())
        QCOMPARE(event.value(field), QJsonValue(value));
    QCOMPARE(event.contains("output"), withOutput);
    QVERIFY(event.value("durationMs").isDouble());
    QVERIFY(!event.value("time").toString().isEmpty());
    QCOMPARE(ran.succeeded(), !withOutput);
    if (withOutput && ran.started)
        QVERIFY(event.value("output").toString().endsWith("\n"));
}

void tst_Journal::powerCutLeftoversAreSkipped()
{
    // A whole line, NUL bytes where the file system had not written the data yet, a line cut off.
    writeAll(m_path, QByteArray(R"({"event":"log","text":"Start checking...","time":"t"})") + '\n' +
                         QByteArray(32, '\0') + R"({"event":"log","text":"Copy Li)");
    // The file now ends in the middle of a line. If the new event were put straight after "Copy
    // Li", both would form one unreadable line, so the event has to start on a line of its own.
    Journal::open(m_path);
    Journal::record(JournalEvent::Log{QStringLiteral("after the cut")});

    const QList<QJsonObject> events = Journal::readEvents(m_path);

    // The NUL bytes and the cut-off event share one line, which yields no event. What remains is
    // the whole line before it and the event recorded after it.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).value("text"), QJsonValue("Start checking..."));
    QCOMPARE(events.at(1).value("text"), QJsonValue("after the cut"));
}

void tst_Journal::largeJournalIsRotated()
{
    const QByteArray line = R"({"event":"log","text":"old","time":"t"})"
                            "\n";
    // The division rounds down, so one more line takes the file past the limit whatever its value.
    // This line is 40 bytes long with its line break: a limit of 1000 bytes would give 1000 / 40 +
    // 1 = 26 lines, or 1040 bytes.
    writeAll(m_path, line.repeated(int(Journal::kRotateAtBytes / line.size()) + 1));
    // An earlier rotated journal is already in place, so the byte comparison below also shows that
    // it is replaced, neither kept nor added to.
    writeAll(m_path + QStringLiteral(".1"), "oldest\n");
    const QByteArray before = readAll(m_path);

    Journal::open(m_path);
    Journal::record(JournalEvent::Log{QStringLiteral("new")});

    QCOMPARE(readAll(m_path + QStringLiteral(".1")), before);
    // The full journal moved away whole, so the new file holds just the event recorded after
    // opening.
    QCOMPARE(Journal::readEvents(m_path).size(), 1);

    // A journal under the limit is appended to.
    Journal::open(m_path);
    Journal::record(JournalEvent::Log{QStringLiteral("newer")});
    QCOMPARE(Journal::readEvents(m_path).size(), 2);
}

void tst_Journal::unwritableJournalNeverStopsTheWork()
{
    const QString folder = m_dir.filePath(QStringLiteral("read-only"));
    QVERIFY(QDir().mkpath(folder));
    // Without write permission on the folder no file can be created in it. Permission bits do not
    // hold back root, so the test needs an ordinary user.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    Journal::open(folder + QStringLiteral("/update_check.journal"));

    Journal::record(JournalEvent::Log{QStringLiteral("one")});
    const CommandOutcome ran = CommandRunner::run({QStringLiteral("true")});
    Journal::flushToDisk();

    QVERIFY(ran.succeeded());
    QVERIFY(!QFile::exists(folder + QStringLiteral("/update_check.journal")));
    // Opening, recording, running a command and flushing all meet the same problem, yet it is
    // reported a single time.
    QCOMPARE(g_messages.filter(QStringLiteral("Journal")).size(), 1);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_Journal::rotationBlockedStillKeepsTheLimit()
{
    const QByteArray line = R"({"event":"log","text":"old","time":"t"})"
                            "\n";
    writeAll(m_path, line.repeated(int(Journal::kRotateAtBytes / line.size()) + 1));
    const QString older = m_path + QStringLiteral(".1");
    QVERIFY(QDir().mkdir(older));
    // A folder now stands where the full journal would be moved to, and the file in it keeps it
    // from being removed as an empty folder.
    writeAll(older + QStringLiteral("/kept"), "kept");

    Journal::open(m_path);
    Journal::record(JournalEvent::Log{QStringLiteral("new")});

    const QList<QJsonObject> events = Journal::readEvents(m_path);
    // With nowhere to move the old lines, the journal drops them and starts again. Its first event
    // says why the earlier history is missing, and the recorded event follows.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).value("event"), QJsonValue("journalRestarted"));
    QVERIFY2(events.at(0).value("reason").toString().contains("update_check.journal.1 cannot be replaced"),
             qPrintable(events.at(0).value("reason").toString()));
    QCOMPARE(events.at(1).value("text"), QJsonValue("new"));
    // What blocks the rotation is left as it was: the limit is kept at the cost of the journal's
    // own old lines, not of someone else's file.
    QCOMPARE(readAll(older + QStringLiteral("/kept")), QByteArray("kept"));
    QVERIFY(Journal::problem().endsWith("started afresh"));
    QCOMPARE(g_messages.filter(QStringLiteral("Journal")).size(), 1);

    // Back under the limit, the journal is appended to, and nothing is amiss.
    Journal::open(m_path);
    Journal::record(JournalEvent::Log{QStringLiteral("newer")});
    QCOMPARE(Journal::readEvents(m_path).size(), 3);
    // The problem belongs to one opening of the journal: opening it again without trouble clears
    // the text.
    QCOMPARE(Journal::problem(), QString());
}

void tst_Journal::onlyARegularFileIsUsed_data()
{
    // The test acts on the wording of this column: "fifo" at the start makes a FIFO, and "link"
    // anywhere makes a symbolic link. A new row has to follow these words.
    QTest::addColumn<QString>("entry");
    // The beginning of the text expected from Journal::problem(); what follows it is not compared.
    QTest::addColumn<QString>("problem");

    QTest::newRow("FIFO") << "fifo"
                          << "is not a regular file";
    QTest::newRow("FIFO with a reader") << "fifo with a reader"
                                        << "is not a regular file";
    QTest::newRow("link to a file") << "link to a file"
                                    << "is a symbolic link";
    QTest::newRow("dangling link") << "dangling link"
                                   << "is a symbolic link";
    QTest::newRow("folder") << "folder"
                            << "is a folder";
}

void tst_Journal::onlyARegularFileIsUsed()
{
    QFETCH(QString, entry);
    QFETCH(QString, problem);
    const QByteArray name = QFile::encodeName(m_path);
    const QString target = m_dir.filePath(QStringLiteral("target"));
    // The row with a link to a file leaves its target behind, and the dangling link that comes
    // next must point to nothing.
    QFile::remove(target);
    int reader = -1;
    if (entry.startsWith("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    // With O_NONBLOCK the reading end opens at once, without a writer. While it is open, opening
    // the FIFO for writing would succeed, so in this row it takes a check of the entry's type, not
    // a failed open, to keep the journal out.
    if (entry == "fifo with a reader")
        QVERIFY((reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK)) >= 0);
    if (entry == "link to a file")
        writeAll(target, "kept\n");
    if (entry.contains("link"))
        QVERIFY(QFile::link(target, m_path));
    if (entry == "folder")
        QVERIFY(QDir().mkdir(m_path));
    // Noted before the journal is opened, to show afterwards that the entry was not replaced by a
    // regular file.
    const mode_t type = typeOf(m_path);

    // An open that waits for a FIFO's reader would hang the test program: it runs aside, and a reader
    // comes along if it has not returned in time, so that the test fails instead.
    auto opening = std::async(std::launch::async, [this] { Journal::open(m_path); });
    const bool returnedAtOnce = opening.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returnedAtOnce)
        ::close(::open(name.constData(), O_RDONLY | O_NONBLOCK));
    // Joins the second thread, so that opening is finished before this thread records anything or
    // looks at the captured messages.
    opening.get();
    Journal::record(JournalEvent::Log{QStringLiteral("one")});
    Journal::record(JournalEvent::CommandStarted{{QStringLiteral("true")}, 1, std::nullopt, {}});
    Journal::flushToDisk();

    QVERIFY2(returnedAtOnce, "opening the journal waited");
    QCOMPARE(typeOf(m_path), type);
    // Nothing may be written through a link: a dangling link must not bring its target into being,
    // and an existing target keeps its content.
    QCOMPARE(QFileInfo::exists(target), entry == "link to a file");
    if (entry == "link to a file")
        QCOMPARE(readAll(target), QByteArray("kept\n"));
    if (reader >= 0) {
        char byte = 0;
        // Reading gives 0 if no writer has the FIFO open and -1 if one has but has written
        // nothing. Only a result of 1 means that a byte of the journal arrived.
        QVERIFY2(::read(reader, &byte, 1) <= 0, "the journal was written into the FIFO");
        ::close(reader);
    }
    QVERIFY2(Journal::problem().startsWith(problem), qPrintable(Journal::problem()));
    QCOMPARE(g_messages.filter(QStringLiteral("Journal")).size(), 1);
    // One of these two calls fits the entry and the other fails without effect: remove() deletes a
    // FIFO or the link itself, rmdir() a folder. init() does not remove folders, so one left here
    // would block the tests that follow.
    QFile::remove(m_path);
    QDir().rmdir(m_path);
}

void tst_Journal::commandStartIsJournaled()
{
    Journal::open(m_path);
    const QStringList command{QStringLiteral("sudo"), QStringLiteral("dpkg"), QStringLiteral("-i"),
                              QStringLiteral("/opt/a b.deb")};

    // Recorded directly, without running anything, so the process id is a known number and the
    // argument with a space can be checked to come back as one argument.
    Journal::record(JournalEvent::CommandStarted{command, 4242, std::nullopt, {}});
    const CommandOutcome ran = CommandRunner::run({QStringLiteral("true")});

    const QList<QJsonObject> events = Journal::readEvents(m_path);
    // One event was recorded by hand, and the run of "true" adds its start and its end.
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.at(0).value("event"), QJsonValue("started"));
    QCOMPARE(events.at(0).value("command").toArray(), QJsonArray::fromStringList(command));
    QCOMPARE(events.at(0).value("pid"), QJsonValue(4242));
    QVERIFY(!events.at(0).value("time").toString().isEmpty());
    QCOMPARE(events.at(1).value("event"), QJsonValue("started"));
    QCOMPARE(events.at(2).value("event"), QJsonValue("command"));
    QVERIFY(ran.succeeded());
    QCOMPARE(Journal::problem(), QString());
}

void tst_Journal::commandEndedAtItsTimeLimitWithWhatItStarted_data()
{
    QTest::addColumn<QString>("script");
    // The command starts a child of its own and waits for it, as sudo does.
    QTest::newRow("ends at SIGTERM") << QStringLiteral("sleep 600 & echo $! > \"$0\"; wait");
    // The empty trap makes the shell ignore SIGTERM, and an ignored signal stays ignored in the
    // programs it starts. SIGTERM therefore ends neither the shell nor the sleep.
    QTest::newRow("ignores SIGTERM") << QStringLiteral(
        "trap '' TERM; sleep 600 & echo $! > \"$0\"; wait; wait");
}

void tst_Journal::commandEndedAtItsTimeLimitWithWhatItStarted()
{
    QFETCH(QString, script);
    Journal::open(m_path);
    const QString childPidFile = m_dir.filePath(QStringLiteral("child.pid"));
    // Otherwise the second row could read the process id that the first row left behind.
    QFile::remove(childPidFile);
    // With sh -c, the first argument after the script becomes $0. That is how the script learns
    // where to write its child's process id.
    const QStringList command{QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, childPidFile};

    // The limit is 1 second against a child that sleeps for 600, so the command cannot finish
    // first.
    const CommandOutcome ran = CommandRunner::run(command, nullptr, 1);

    QVERIFY(ran.started);
    QVERIFY(ran.timedOut);
    QVERIFY(!ran.succeeded());
    QCOMPARE(ran.status(), QStringLiteral("ended at its time limit of 1 s"));
    const qint64 child = readAll(childPidFile).trimmed().toLongLong();
    // A missing or empty file reads as 0. Without this check processEnded would find no
    // /proc/0/stat and report the child as ended, though nothing had been tested.
    QVERIFY(child > 0);
    // The child is not this program's own, so it may linger as a zombie until another process
    // reaps it; that counts as ended. The wait of 60 seconds is far shorter than the sleep, so the
    // child cannot pass by ending on its own.
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(child), 60000);
    const QList<QJsonObject> events = Journal::readEvents(m_path);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).value("event"), QJsonValue("started"));
    QCOMPARE(events.at(0).value("command").toArray(), QJsonArray::fromStringList(command));
    QCOMPARE(events.at(0).value("timeLimitSeconds"), QJsonValue(1));
    QCOMPARE(events.at(1).value("event"), QJsonValue("command"));
    QCOMPARE(events.at(1).value("outcome"), QJsonValue("timeLimit"));
    QCOMPARE(events.at(1).value("timeLimitSeconds"), QJsonValue(1));
}

void tst_Journal::lastOutputLine_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("line");
    QTest::newRow("nothing") << QByteArray() << QString();
    // Neither the empty line nor the one holding only spaces counts as the last line.
    QTest::newRow("blank lines after it")
        << QByteArray("Reading...\nE: Unable to locate package x\n\n  \n") << "E: Unable to locate package x";
    QTest::newRow("no line break") << QByteArray("  one line  ") << "one line";
    // A line is held to 200 characters including the mark of the cut: 199 letters and the
    // ellipsis. The next row shows that exactly 200 letters pass uncut.
    QTest::newRow("long") << QByteArray(300, 'a') << QString(199, 'a') + QChar(0x2026);
    QTest::newRow("just long enough") << QByteArray(200, 'b') << QString(200, 'b');
}

// The reason a failure gives in the result file and the journal.
void tst_Journal::lastOutputLine()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, line);
    QCOMPARE(CommandRunner::lastOutputLine(output), line);
}

void tst_Journal::systemJournalEntries_data()
{
    QTest::addColumn<SystemJournal::Entry>("entry");
    // Fields that must be among those sent, in any order. A row names those it is about, not the
    // complete set.
    QTest::addColumn<QStringList>("fields");

    CommandOutcome apt;
    apt.command = QStringList{"sudo", "apt-get", "-y", "install", "x"};
    apt.started = true;
    apt.exitCode = 100;
    JournalEvent::Failure failure{"Failed: sudo apt-get -y install x (exit 100)", QStringLiteral("Apt_Get"),
                                  JournalEvent::Failure::Kind::Command,
                                  JournalEvent::Failure::Command{apt, "installing the system package x",
                                                                 "exit 100",
                                                                 "E: Unable to locate package x"}};
    // A failure that carries a command also sends the command's exit status, command line and last
    // output line as fields of their own. Priority 3 is the syslog level for errors.
    QTest::newRow("failure") << Journal::entryOf(failure)
                             << QStringList{"MESSAGE=Failed: sudo apt-get -y install x (exit 100)",
                                            "MESSAGE_ID=c641dfdc18834eb3819924f4d57bebcc",
                                            "PRIORITY=3",
                                            "SYSLOG_IDENTIFIER=update_check",
                                            "UPDATE_CHECK_EVENT=failure",
                                            "UPDATE_CHECK_SECTION=Apt_Get",
                                            "UPDATE_CHECK_EXIT_STATUS=100",
                                            "UPDATE_CHECK_COMMAND=sudo apt-get -y install x",
                                            "UPDATE_CHECK_LAST_OUTPUT_LINE=E: Unable to locate package x"};
    CommandOutcome copy;
    copy.command = QStringList{"sudo", "cp", "-rf", "/a b", "/etc/."};
    copy.started = true;
    // With this set, exitCode holds the signal's number, so the 9 below is sent as
    // UPDATE_CHECK_SIGNAL and described as "signal 9", not as an exit.
    copy.killedBySignal = true;
    copy.exitCode = 9;
    copy.outputTail = "x";
    // The argument with a space is quoted in the message, so that its bounds can be seen. A failed
    // command has priority 4, a warning, while the failure event above has 3.
    QTest::newRow("command") << Journal::entryOf(JournalEvent::CommandEnded{copy, {}})
                             << QStringList{"MESSAGE=sudo cp -rf '/a b' /etc/.: signal 9",
                                            "PRIORITY=4",
                                            "MESSAGE_ID=dc444001595c4165bddc35e3d30e6bcc",
                                            "UPDATE_CHECK_EVENT=command",
                                            "UPDATE_CHECK_SIGNAL=9",
                                            "UPDATE_CHECK_OUTCOME=signal"};
    QTest::newRow("hand-over") << Journal::entryOf(JournalEvent::Handover{JournalEvent::HandoverTo::Reboot})
                               << QStringList{"MESSAGE=Hand-over: reboot", "PRIORITY=6",
                                              "MESSAGE_ID=3ed67dfe9e3f48d8abc7522c5a13c931",
                                              "UPDATE_CHECK_HANDOVER=reboot"};
    // An empty list of sections is written as "none", so the message does not end in a blank.
    QTest::newRow("sections") << Journal::entryOf(JournalEvent::SectionsSummary{
                                     {"Kernel"}, {"Lib"}, {}, std::nullopt, std::nullopt, std::nullopt})
                              << QStringList{"MESSAGE=Sections done: Kernel; failed: Lib; left: none"};
    // The window's text comes first in the message, with the English in brackets after it. The
    // JSON keys stand in alphabetical order because QJsonObject keeps them sorted.
    QTest::newRow("a line of the window in German")
        << Journal::entryOf(JournalEvent::Log::of("Nicht fertig: Systempakete.", "Not completed: Apt_Get."))
        << QStringList{"MESSAGE=Nicht fertig: Systempakete. [English: Not completed: Apt_Get.]",
                       "UPDATE_CHECK_EVENT=log",
                       R"(UPDATE_CHECK_JSON={"english":"Not completed: Apt_Get.","event":"log",)"
                       R"("text":"Nicht fertig: Systempakete."})"};
    // English that equals the window's text is dropped from both the message and the JSON, so
    // nothing is said twice. The next row shows the same for empty English.
    QTest::newRow("a line the window showed in the engineer's words")
        << Journal::entryOf(JournalEvent::Log::of("Failed: sudo sync (exit 1)", "Failed: sudo sync (exit 1)"))
        << QStringList{"MESSAGE=Failed: sudo sync (exit 1)",
                       R"json(UPDATE_CHECK_JSON={"event":"log","text":"Failed: sudo sync (exit 1)"})json"};
    QTest::newRow("a line of the window alone")
        << Journal::entryOf(JournalEvent::Log::of("Start checking...", QString()))
        << QStringList{"MESSAGE=Start checking...",
                       R"(UPDATE_CHECK_JSON={"event":"log","text":"Start checking..."})"};
    // An event without a sentence of its own is told by its type name and its remaining fields as
    // JSON; the "event" key is left out there, as the name already says it.
    QTest::newRow("no words of its own")
        << Journal::entryOf(JournalEvent::Removed{"/a/OTAMessage.result.Ab12Cd"})
        << QStringList{R"(MESSAGE=removed {"file":"/a/OTAMessage.result.Ab12Cd"})"};
}

// Each event as journald gets it: in words, with its type's id, the fields a log shipper filters on and the
// event whole.
void tst_Journal::systemJournalEntries()
{
    QFETCH(SystemJournal::Entry, entry);
    QFETCH(QStringList, fields);

    QStringList sent;
    for (const QByteArray &field : SystemJournal::fieldsOf(entry))
        sent << QString::fromUtf8(field);

    for (const QString &field : fields)
        QVERIFY2(sent.contains(field), qPrintable(field + "\nnot in:\n" + sent.join('\n')));
    QVERIFY(sent.contains("SYSLOG_IDENTIFIER=update_check"));
    QVERIFY(sent.contains("UPDATE_CHECK_JSON=" + QJsonDocument(entry.event).toJson(QJsonDocument::Compact)));
}

// journalctl finds an event's entries by its MESSAGE_ID: 128 bits, as 32 lowercase hex digits, never shared.
void tst_Journal::everyTypeHasANameAndAnIdOfItsOwn()
{
    QStringList names;
    QStringList ids;
    // Unpacks the tuple of all event types and adds the name and id of each to the lists, so a
    // type added to AllTypes is checked without a change here.
    std::apply(
        [&](const auto &...type) { ((names << QString(type.type.name), ids << type.type.messageId), ...); },
        JournalEvent::AllTypes());
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
    for (const QString &messageId : std::as_const(ids))
        QVERIFY2(id.match(messageId).hasMatch(), qPrintable(messageId));
    // A set drops duplicates: two types with the same name would make it one smaller than the
    // list.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
}

// What a reader gets back from the file is what the writer recorded, field for field.
void tst_Journal::eventsReadAsTheyWereWritten()
{
    Journal::open(m_path);
    CommandOutcome timedOut;
    timedOut.command = QStringList{"sudo", "apt-get", "-y", "install", "librga2"};
    timedOut.started = true;
    timedOut.timedOut = true;
    timedOut.timeLimitSeconds = 20;
    timedOut.durationMs = 20004;
    timedOut.outputTail = "Unpacking...\n";
    // The braces hold the event's tags, beginning with isSync and then the section.
    const JournalEvent::CommandEnded command{timedOut, {false, QStringLiteral("Apt_Get"), std::nullopt}};
    const JournalEvent::Failure refusal{"Refused: not a regular file: /a/Lib/x", QStringLiteral("Lib"),
                                        JournalEvent::Failure::Kind::Refusal, std::nullopt};
    const JournalEvent::Plan plan{
        "OTA_UpdateConfig.json",
        {{"Kernel", true, std::nullopt}, {"Lib", false, QStringLiteral("NeedUpdate is not true")}},
        1,
        QList<JournalEvent::Plan::Part>{{{"Kernel"}, true}}};
    Journal::record(command);
    Journal::record(refusal);
    Journal::record(plan);

    const QList<QJsonObject> events = Journal::readEvents(m_path);
    QCOMPARE(events.size(), 3);
    const auto readCommand = JournalEvent::fromJson<JournalEvent::CommandEnded>(events.at(0));
    QVERIFY(readCommand);
    // The JSON comparison covers whatever toJson writes. A value it left out would be absent on
    // both sides and go unnoticed, so some members are also checked directly.
    QCOMPARE(JournalEvent::toJson(*readCommand), JournalEvent::toJson(command));
    QVERIFY(readCommand->outcome.timedOut);
    QCOMPARE(readCommand->outcome.outputTail, QByteArray("Unpacking...\n"));
    QCOMPARE(readCommand->tags.section, std::optional<QString>("Apt_Get"));
    // Reading an event as another type gives no value, so a caller can try types without looking
    // at the event's name first.
    QVERIFY(!JournalEvent::fromJson<JournalEvent::Failure>(events.at(0)));
    const auto readRefusal = JournalEvent::fromJson<JournalEvent::Failure>(events.at(1));
    QVERIFY(readRefusal);
    QCOMPARE(JournalEvent::toJson(*readRefusal), JournalEvent::toJson(refusal));
    QCOMPARE(readRefusal->kind, JournalEvent::Failure::Kind::Refusal);
    const auto readPlan = JournalEvent::fromJson<JournalEvent::Plan>(events.at(2));
    QVERIFY(readPlan);
    QCOMPARE(JournalEvent::toJson(*readPlan), JournalEvent::toJson(plan));
    // Lib is in the plan too, but with its due flag false and a reason, so it is not listed.
    QCOMPARE(readPlan->dueSections(), QStringList{"Kernel"});
}

// Lines as the tool wrote them before its events had kinds and tags: read as they were meant.
void tst_Journal::eventsOfEarlierJournals_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("isSync");
    // Empty for the rows that hold a command event; the test uses this to choose which type to
    // read.
    QTest::addColumn<QString>("failureKind");

    // The line has no mark for a sync, so that has to be recognised from the command itself, here
    // wrapped in a shell call.
    QTest::newRow("a sync") << QByteArray(R"j({"command":["/bin/sh","-c","sudo sync"],"durationMs":3,)j"
                                          R"j("event":"command","exitCode":0,"outcome":"exit"})j")
                            << true << QString();
    QTest::newRow("another command") << QByteArray(
                                            R"j({"command":["sudo","ln","-sf","a","b"],"durationMs":3,)j"
                                            R"j("event":"command","exitCode":0,"outcome":"exit"})j")
                                     << false << QString();
    // The line names no kind. The details of a command in it make it a command's failure; the next
    // row has none and is read as a condition.
    QTest::newRow("a command's failure")
        << QByteArray(
               R"j({"command":["sudo","apt-get","-y","install","x"],"event":"failure","exitCode":100,)j"
               R"j("lastOutputLine":"E: x","outcome":"exit","section":"Apt_Get","status":"exit 100",)j"
               R"j("text":"Failed: sudo apt-get -y install x (exit 100)","what":"installing x"})j")
        << false << "command";
    QTest::newRow("another failure")
        << QByteArray(
               R"j({"event":"failure","section":"Lib","text":"Failed: the Lib folder is missing: /a/Lib"})j")
        << false << "condition";
}

void tst_Journal::eventsOfEarlierJournals()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, isSync);
    QFETCH(QString, failureKind);
    const QJsonObject event = QJsonDocument::fromJson(line).object();

    if (failureKind.isEmpty()) {
        const auto command = JournalEvent::fromJson<JournalEvent::CommandEnded>(event);
        QVERIFY(command);
        QCOMPARE(command->tags.isSync, isSync);
        QVERIFY(command->outcome.succeeded());
        return;
    }
    const auto failure = JournalEvent::fromJson<JournalEvent::Failure>(event);
    QVERIFY(failure);
    QCOMPARE(JournalEvent::failureKindName(failure->kind), failureKind);
    // The command part is filled for a command's failure alone, so code that uses it has to look
    // at whether it is there.
    QCOMPARE(failure->command.has_value(), failureKind == "command");
    if (failure->command)
        QCOMPARE(failure->command->lastOutputLine, QStringLiteral("E: x"));
}

void tst_Journal::damagedLinesAreCounted()
{
    // Between two good events stand an empty line, text that is not JSON and an array, which is
    // valid JSON but no event. NUL bytes without a line break end the file.
    writeAll(m_path, QByteArray(R"({"event":"log","text":"one","time":"t"})") + "\n\n" + "not json\n" +
                         R"(["an array"])" + "\n" + R"({"event":"log","text":"two","time":"t"})" + "\n" +
                         QByteArray(16, '\0'));

    const Journal::Reading reading = Journal::read(m_path);

    QCOMPARE(reading.events.size(), 2);
    // The text, the array and the NUL bytes count as damaged; the empty line does not.
    QCOMPARE(reading.damagedLines, 3);
}

// Provides a main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_Journal)
#include "tst_journal.moc"
