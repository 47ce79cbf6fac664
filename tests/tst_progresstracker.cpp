/*
 * Tests the texts and numbers a ProgressTracker gives for an update's progress, without any window
 * or real command. Table rows hold short event strings, play() turns them into calls on a tracker
 * in the order written, and the test then compares what the tracker answers. The tracker carries
 * all state between events, so their order matters: a plan comes before the steps it names, and a
 * step's start before its commands and its end. Failure texts are checked with outcomes built by
 * hand, and the line for sections left due through a static call that needs no tracker.
 */
#include "commandrunner.h"
#include "failure.h"
#include "plannedsteps.h"
#include "progresstracker.h"
#include "steps.h"

#include <QTest>

// Qt Test keeps table cells by their meta type, so this is what lets failureLine_data have a
// column of Failure. The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Failure)

namespace {

// Builds the failure of a command that did start, so the wording tested depends on its words, exit
// code, output and time limit and not on a failed launch.
Failure commandFailure(const CommandWords &words, int exitCode, const QByteArray &output = QByteArray(),
                       int timeLimitSeconds = 0)
{
    CommandOutcome outcome;
    outcome.started = true;
    outcome.exitCode = exitCode;
    outcome.outputTail = output;
    // One argument sets both fields: 120 means ended by a limit of 120 s, while the default 0
    // means the command ended by itself with exitCode.
    outcome.timedOut = timeLimitSeconds > 0;
    outcome.timeLimitSeconds = timeLimitSeconds;
    return Failure::ofCommand(words, outcome);
}

// Events in the order the update reports them: "plan Kernel:1 Lib:500", "start Lib", "end Lib ok",
// "end Lib failed", "commands 312", "sync", "handover", "leftdue Lib 1/3 again", "nokernel".
void play(ProgressTracker &tracker, const QStringList &events)
{
    // Events add to whatever state the tracker already has, so a second call on the same tracker
    // continues the story; outcomeWithoutTheSwitch relies on this.
    for (const QString &event : events) {
        // Words are parted by exactly one space. A doubled space would give an empty word and
        // shift the arguments, which are read by position.
        const QStringList words = event.split(QLatin1Char(' '));
        if (words.first() == "plan") {
            // A step is written name:commands, as in "Lib:500". The rows add "@1" for the start it
            // belongs to, counted from 0, and "!" for a step an earlier start has completed.
            tracker.planned(stepsOf(words.mid(1)));
        } else if (words.first() == "prepare") {
            tracker.preparationStarted();
        } else if (words.first() == "start") {
            tracker.stepStarted(sectionOf(words.at(1)));
        } else if (words.first() == "end") {
            // Only the exact word "ok" is a success; any other third word, "failed" in the rows,
            // reports a failed step.
            tracker.stepEnded(sectionOf(words.at(1)), words.at(2) == "ok");
        } else if (words.first() == "commands") {
            // A word that is no number converts to 0, so a mistyped count plays no command at all
            // and shows up only as a wrong result in the row.
            for (int i = 0; i < words.at(1).toInt(); ++i) {
                tracker.commandStarted();
                // The same copy command stands for any counted command, whichever section is
                // running. The step it is taken from must hold at least one command, or first()
                // has nothing to return.
                tracker.commandEnded(Steps::copyUvcGadget(QStringLiteral("/a")).commands.first());
            }
        } else if (words.first() == "sync") {
            // A sync is reported with the same start and end calls as other commands. Only the
            // command handed over at the end tells the tracker to leave it out of the count.
            tracker.commandStarted();
            tracker.commandEnded(Steps::sync());
        } else if (words.first() == "handover") {
            tracker.handOver();
        } else if (words.first() == "leftdue") {
            // "leftdue Lib,AptGet 1/3 again", "leftdue - 3/3 givenup", "leftdue Lib 1/3 unrecorded"
            QList<SectionId> sections;
            // "-" leaves the list empty, which is how a row says that the preparation failed and
            // not a section. Without this check the dash would be looked up as a section name.
            if (words.at(1) != "-") {
                for (const QString &name : words.at(1).split(','))
                    sections << sectionOf(name);
            }
            // "1/3" is cut into attempt 1 and limit 3. The last word sets two flags: "again" gives
            // tries again and recorded, "givenup" gives no further try but recorded, "unrecorded"
            // gives neither.
            tracker.leftDue(sections, words.at(2).section('/', 0, 0).toInt(),
                            words.at(2).section('/', 1).toInt(), words.at(3) == "again",
                            words.at(3) != "unrecorded");
        } else if (words.first() == "nokernel") {
            tracker.kernelNotInstalled();
        } else {
            // A misspelled event ends the whole test program, since skipping it would let a row
            // pass without having tested what it says.
            qFatal("no event %s", qPrintable(event));
        }
    }
}

// The outcome's kind, for the table's rows.
QString kindName(ProgressTracker::Outcome::Kind kind)
{
    using Kind = ProgressTracker::Outcome::Kind;
    // There is no default case, so a compiler that checks switches over enumerations can point out
    // a kind added later without a name here.
    switch (kind) {
    case Kind::None:
        return "none";
    case Kind::Finished:
        return "finished";
    case Kind::RestartingToGoOn:
        return "restarting";
    case Kind::FailedWillRetry:
        return "retry";
    case Kind::GivenUp:
        return "givenup";
    case Kind::KernelNotInstalled:
        return "nokernel";
    }
    // Reached only by a value that has no case above; the empty name then matches none of the
    // expected strings.
    return {};
}

} // namespace

// The window's words for the progress of a start, followed through what the update reports: its step line
// and bar, its lines while one command runs long, before a restart and at the hand-over, and a failure.
class tst_ProgressTracker : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first to fill the table, then calls the slot of the same
    // name once for each row. The two names must stay in step, or the test runs without its rows.
    void stepLineAndBar_data();
    void stepLineAndBar();
    void longCommandLine_data();
    void longCommandLine();
    void longCommandOutsideAnyStep();
    void waitingLine_data();
    void waitingLine();
    void endingLines_data();
    void endingLines();
    void outcomeWithoutTheSwitch();
    void mustStayOn_data();
    void mustStayOn();
    void failureLine_data();
    void failureLine();
    void leftDueLine_data();
    void leftDueLine();
};

void tst_ProgressTracker::stepLineAndBar_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");

    // The bar counts commands over the whole plan: 1 for Kernel and 500 for Lib make the total of
    // 501 used by most rows.
    const QString plan = QStringLiteral("plan Kernel:1 Lib:500");
    QTest::newRow("planned, nothing started") << QStringList{plan} << QString() << 0 << 501;
    QTest::newRow("one command: no count")
        << QStringList{plan, "start Kernel"} << "Step 1 of 2: Kernel" << 0 << 501;
    // The bar and the line count differently: the line shows Lib's own 312, the bar adds Kernel's
    // finished command and stands at 313.
    QTest::newRow("libraries counted")
        << QStringList{plan, "start Kernel", "end Kernel ok", "start Lib", "commands 312"}
        << "Step 2 of 2: Libraries (312 of 500)" << 313 << 501;
    QTest::newRow("syncs are not counted")
        << QStringList{plan, "start Lib", "commands 2", "sync", "sync", "commands 1"}
        << "Step 2 of 2: Libraries (3 of 500)" << 3 << 501;
    // 520 commands are held at the step's planned 500. The bar stays at 500 of 501 because
    // Kernel's share is still open, so an overrun in one step cannot eat into another's.
    QTest::newRow("never past the plan") << QStringList{plan, "start Lib", "commands 520"}
                                         << "Step 2 of 2: Libraries (500 of 500)" << 500 << 501;
    // Ending a step fills its share whether it succeeded or not: Kernel gives 1 with no command
    // run, Lib jumps from 10 to 500, together 501.
    QTest::newRow("a step ended early fills its share")
        << QStringList{plan,        "start Kernel", "end Kernel failed",
                       "start Lib", "commands 10",  "end Lib failed"}
        << "Step 2 of 2: Libraries (500 of 500)" << 501 << 501;
    // A plan of 0 commands still weighs 1, so the total is 6 + 1 = 7 and the bar can move when the
    // step ends. Its line carries no count.
    QTest::newRow("a step without commands takes one share")
        << QStringList{"plan AutoRun:6 Lib:0", "start AutoRun", "commands 6", "end AutoRun ok", "start Lib"}
        << "Step 2 of 2: Libraries" << 6 << 7;
    QTest::newRow("commands outside any step") << QStringList{plan, "commands 4"} << QString() << 0 << 501;
    // The line of the last step stays after its end, but the 4 late commands belong to no step and
    // leave the bar at Kernel's 1.
    QTest::newRow("commands after a step ended")
        << QStringList{plan, "start Kernel", "end Kernel ok", "commands 4"} << "Step 1 of 2: Kernel" << 1
        << 501;
    const QString whole = QStringLiteral("plan Kernel:1@0! Apt_Get:3@1 Lib:500@1");
    QTest::newRow("after the restart: the earlier start's step counts as done")
        << QStringList{whole} << QString() << 1 << 504;
    // Kernel's 1 from the earlier start, Apt_Get's 3 filled by its end and 100 libraries make 104
    // of 504. Lib is step 3 of 3 because the step count includes Kernel too.
    QTest::newRow("after the restart: the second part, its steps counted over the whole update")
        << QStringList{whole, "start Apt_Get", "end Apt_Get ok", "start Lib", "commands 100"}
        << "Part 2 of 2 · Step 3 of 3: Libraries (100 of 500)" << 104 << 504;
    QTest::newRow("before the restart: the first part")
        << QStringList{"plan Kernel:1@0 Lib:500@1", "start Kernel"} << "Part 1 of 2 · Step 1 of 2: Kernel"
        << 0 << 501;
    // The plan begins at start 1, which leaves start 0 to the preparation; with the highest start
    // 2 that makes three parts. The preparation's own commands do not move the bar.
    QTest::newRow("the legacy preparation: the first part, before any step")
        << QStringList{"plan Kernel:1@1 Lib:500@2", "prepare", "commands 3"}
        << "Part 1 of 3: Preparing the camera for the update" << 0 << 501;
    QTest::newRow("after the legacy preparation's restart, before the first step")
        << QStringList{"plan Kernel:1@1 Lib:500@2"} << QString() << 0 << 501;
}

void tst_ProgressTracker::stepLineAndBar()
{
    QFETCH(QStringList, events);
    QFETCH(QString, line);
    QFETCH(int, done);
    QFETCH(int, total);

    // A fresh tracker for each row keeps rows independent. The values are read after the last
    // event, so a row checks the end state and not the steps on the way.
    ProgressTracker tracker;
    play(tracker, events);
    QCOMPARE(tracker.stepLine(), line);
    QCOMPARE(tracker.done(), done);
    QCOMPARE(tracker.total(), total);
}

void tst_ProgressTracker::longCommandLine_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("line");

    QTest::newRow("just started") << qint64(400) << "Step 1 of 2: Kernel (running for 0:00)";
    // Part seconds are cut off, not rounded: 42999 ms shows 0:42. In the next row 125000 ms is 125
    // s and shows 2:05, with seconds always in two digits.
    QTest::newRow("seconds") << qint64(42999) << "Step 1 of 2: Kernel (running for 0:42)";
    QTest::newRow("minutes") << qint64(125000) << "Step 1 of 2: Kernel (running for 2:05)";
}

void tst_ProgressTracker::longCommandLine()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, line);

    ProgressTracker tracker;
    play(tracker, {"plan Kernel:1 Lib:500", "start Kernel"});
    QCOMPARE(tracker.longCommandLine(elapsedMs), line);
}

// A section's work run alone, as the tests of the sections do, has no step to name.
void tst_ProgressTracker::longCommandOutsideAnyStep()
{
    ProgressTracker tracker;
    play(tracker, {"plan Kernel:1"});
    QCOMPARE(tracker.longCommandLine(3000), QString());
}

void tst_ProgressTracker::waitingLine_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("line");

    // Inside a step, the command's words follow the section name in lower case, and the time takes
    // the place of the count. Outside a step, as in the next row, the same words open the line and
    // get a capital letter.
    QTest::newRow("in a step") << QStringList{"plan AutoRun:6 Apt_Get:3", "start AutoRun", "end AutoRun ok",
                                              "start Apt_Get"}
                               << "Step 2 of 2: System packages: installing the system package librga2 "
                                  "(running for 1:05)";
    QTest::newRow("between the steps")
        << QStringList{"plan Apt_Get:3"} << "Installing the system package librga2 (running for 1:05)";
}

void tst_ProgressTracker::waitingLine()
{
    QFETCH(QStringList, events);
    QFETCH(QString, line);

    ProgressTracker tracker;
    play(tracker, events);
    // The words come from the first command of the real package steps, so the rows' "librga2"
    // depends on the order of the packages there; moving another package to the front changes the
    // expected lines.
    const QString what = Steps::installDistributionPackages().first().commands.first().words.doing();
    // 65999 ms is cut to 65 s, which gives the 1:05 in both rows.
    QCOMPARE(tracker.waitingLine(what, 65999), line);
}

void tst_ProgressTracker::endingLines_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("restart"); // "kind: text | next" before a restart
    QTest::addColumn<QString>("launch");  // the same before the camera application starts

    // This ending brings its own " | " because it is the whole second half of an outcome. The two
    // below start with a plain space, since they are added behind a sentence already in that half.
    const QString launchNow = " | The camera application starts now.";
    const QString restartSoon = " The camera restarts in a few seconds.";
    const QString launchSoon = " The camera application starts in a few seconds.";
    // An outcome with neither text nor next step comes out as "none:  | ", with two spaces,
    // because the separators are written around empty strings.
    QTest::newRow("no plan: the preparation")
        << QStringList{"prepare", "commands 3"}
        << "restarting: \u21BB The camera is prepared for the update. | It restarts now to finish it."
        << "none:  | ";
    // The two columns ask about the same state. Before a restart the text names what this start
    // installed, while before the launch it names the steps that have not ended, here AutoRun and
    // Lib.
    QTest::newRow("kernel installed, in an update of one start")
        << QStringList{"plan Kernel:1 AutoRun:6 Lib:500", "start Kernel", "end Kernel ok"}
        << "finished: \u2714 Update finished (installed: Kernel). | The camera restarts now; then the camera "
           "application starts."
        << "retry: \u26A0 Update not finished: Start-up files, Libraries still due." + launchNow;
    QTest::newRow("everything")
        << QStringList{"plan Apt_Get:3 Lib:8", "start Apt_Get", "end Apt_Get ok", "start Lib", "end Lib ok"}
        << "finished: \u2714 Update finished (installed: System packages, Libraries). | The camera restarts "
           "now; then the camera application starts."
        << "finished: \u2714 Update finished." + launchNow;
    // Unlike the row with one start, Apt_Get and Lib are planned for start 1, so the restart is
    // reported as a step on the way and its next line names them.
    QTest::newRow("kernel installed, the next start goes on")
        << QStringList{"plan Kernel:1@0 Apt_Get:3@1 Lib:500@1", "start Kernel", "end Kernel ok"}
        << "restarting: \u21BB Installed: Kernel. | The camera restarts now and goes on with: System "
           "packages, "
           "Libraries."
        << "retry: \u26A0 Update not finished: System packages, Libraries still due." + launchNow;
    QTest::newRow("the last start: what an earlier start installed is neither named nor due")
        << QStringList{"plan Kernel:1@0! Lib:8@1", "start Lib", "end Lib ok"}
        << "finished: \u2714 Update finished (installed: Libraries). | The camera restarts now; then the "
           "camera application starts."
        << "finished: \u2714 Update finished." + launchNow;
    QTest::newRow("the legacy preparation says what follows")
        << QStringList{"plan Kernel:1@1 Lib:8@2", "prepare", "commands 3"}
        << "restarting: \u21BB The camera is prepared for the update. | It restarts now; after the restart: "
           "Kernel, Libraries."
        << "retry: \u26A0 Update not finished: Kernel, Libraries still due." + launchNow;
    // A start that installed something but failed a step does not claim to finish.
    QTest::newRow("a failed step, tried again")
        << QStringList{"plan Driver:3 Lib:8", "start Driver",   "end Driver ok",
                       "start Lib",           "end Lib failed", "leftdue Lib 1/3 again"}
        << "retry: \u26A0 Not finished: Libraries (attempt 1 of 3). | The camera tries again at the next "
           "start." +
               restartSoon
        << "retry: \u26A0 Not finished: Libraries (attempt 1 of 3). | The camera tries again at the next "
           "start." +
               launchSoon;
    QTest::newRow("given up")
        << QStringList{"plan Lib:8", "start Lib", "end Lib failed", "leftdue Lib 3/3 givenup"}
        << "givenup: \u2298 Not finished: Libraries. The camera has given up after 3 attempts. | Ask for "
           "service." +
               restartSoon
        << "givenup: \u2298 Not finished: Libraries. The camera has given up after 3 attempts. | Ask for "
           "service." +
               launchSoon;
    // The missing record decides over the attempt count: at attempt 1 of 3 the kind is already
    // givenup, and the text gives the reason in place of the number of attempts.
    QTest::newRow("not recorded") << QStringList{"plan Lib:8", "start Lib", "end Lib failed",
                                                 "leftdue Lib 1/3 unrecorded"}
                                  << "givenup: \u2298 Not finished: Libraries. The camera could not record "
                                     "what was done. | It will not "
                                     "try again; ask for service." +
                                         restartSoon
                                  << "givenup: \u2298 Not finished: Libraries. The camera could not record "
                                     "what was done. | It will not "
                                     "try again; ask for service." +
                                         launchSoon;
    // The empty section list makes the text name the preparation. Kernel, planned for the next
    // start, is not listed as unfinished.
    QTest::newRow("the legacy preparation failed")
        << QStringList{"plan Kernel:1@1", "prepare", "commands 3", "leftdue - 1/3 again"}
        << "retry: \u26A0 Not finished: Preparing the camera for the update (attempt 1 of 3). | The camera "
           "tries again at the next start." +
               restartSoon
        << "retry: \u26A0 Not finished: Preparing the camera for the update (attempt 1 of 3). | The camera "
           "tries again at the next start." +
               launchSoon;
    QTest::newRow("a restart an earlier start owed")
        << QStringList{}
        << "restarting: \u21BB The restart that an earlier start left for later. | The camera restarts now."
        << "none:  | ";
    // One text for both columns: once the kernel is reported as not installed, it no longer
    // matters what was to come next, and Lib, which never started, is not mentioned.
    const QString noKernel =
        "nokernel: \u2716 The kernel could not be installed. | Do not switch off the camera; "
        "ask for service. You can close this window.";
    QTest::newRow("the kernel not installed")
        << QStringList{"plan Kernel:1 Lib:8", "start Kernel", "end Kernel failed", "nokernel"} << noKernel
        << noKernel;
}

void tst_ProgressTracker::endingLines()
{
    QFETCH(QStringList, events);
    QFETCH(QString, restart);
    QFETCH(QString, launch);

    ProgressTracker tracker;
    play(tracker, events);
    // Both questions go to the same tracker one after the other, so asking for an outcome must not
    // change its state, or the second comparison would fail.
    const auto said = [&](ProgressTracker::Next next) {
        const ProgressTracker::Outcome outcome = tracker.outcome(next);
        return kindName(outcome.kind) + ": " + outcome.text + " | " + outcome.next;
    };
    QCOMPARE(said(ProgressTracker::Next::Restart), restart);
    QCOMPARE(said(ProgressTracker::Next::CameraApplication), launch);
}

void tst_ProgressTracker::outcomeWithoutTheSwitch()
{
    ProgressTracker tracker;
    play(tracker, {"plan Lib:8", "start Lib", "end Lib ok"});
    const ProgressTracker::Outcome finished = tracker.outcome(ProgressTracker::Next::StaysOpen);
    QCOMPARE(finished.text, "\u2714 Update finished.");
    QCOMPARE(finished.next, "Restart the camera to complete the update.");
    QVERIFY(!finished.mustBeRead());
    // Played on the tracker that has just reported a finished update: sections left due outweigh
    // the successful end of Lib, and the outcome then has to be read.
    play(tracker, {"leftdue Lib 2/3 again"});
    QVERIFY(tracker.outcome(ProgressTracker::Next::StaysOpen).mustBeRead());
}

void tst_ProgressTracker::mustStayOn_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("stayOn");

    QTest::newRow("nothing run yet") << QStringList{"plan Lib:8"} << false;
    // The start of the step is enough, so the warning stands before the first command is reported.
    // The row "the preparation, without a plan" shows the reverse: a command is enough without any
    // step.
    QTest::newRow("the kernel's step started, no command reported yet")
        << QStringList{"plan Kernel:1", "start Kernel"} << true;
    QTest::newRow("a command ran") << QStringList{"plan Lib:8", "start Lib", "commands 1"} << true;
    QTest::newRow("the preparation, without a plan") << QStringList{"commands 1"} << true;
    QTest::newRow("handed over") << QStringList{"commands 1", "handover"} << false;
    // The hand-over is final: a command reported after it does not bring the warning back.
    QTest::newRow("the camera application's start after the hand-over")
        << QStringList{"commands 1", "handover", "commands 1"} << false;
}

void tst_ProgressTracker::mustStayOn()
{
    QFETCH(QStringList, events);
    QFETCH(bool, stayOn);

    ProgressTracker tracker;
    play(tracker, events);
    QCOMPARE(tracker.mustStayOn(), stayOn);
}

void tst_ProgressTracker::failureLine_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("line");

    // Taken from the second package step, whose first command must be the one for avahi-daemon, as
    // the first row expects that name in its line.
    const CommandWords install = Steps::installDistributionPackages().at(1).commands.first().words;
    const CommandWords copy = CommandWords::copyLibrary("libmpp.so");
    QTest::newRow("a package apt does not know")
        << "Apt_Get"
        << commandFailure(install, 100,
                          "Reading package lists...\nE: Unable to locate package avahi-daemon\n")
        << "System packages: avahi-daemon could not be installed (the package was not found).";
    // Known words in the output decide before the exit code: "No space left on device" gives the
    // reason, and status 1 is not shown. The next row has no such words and falls back to "error
    // 3".
    QTest::newRow("a full disk")
        << "Lib"
        << commandFailure(copy, 1, "cp: error writing '/usr/lib/libmpp.so': No space left on device\n")
        << "Libraries: the library libmpp.so could not be copied (the camera's storage is "
           "full).";
    QTest::newRow("no known words: the status")
        << "Lib" << commandFailure(copy, 3, "odd\n")
        << "Libraries: the library libmpp.so could not be copied (error 3).";
    // The exit code -1 is not shown, because a command stopped by its limit is explained by the
    // limit's 120 s.
    QTest::newRow("its time limit") << "Lib" << commandFailure(copy, -1, QByteArray(), 120)
                                    << "Libraries: the library libmpp.so could not be copied (it did not end "
                                       "within 120 s).";
    QTest::newRow("no command: the words the update gives")
        << "Lib"
        << Failure::failed(Failure::Kind::Condition, "the %1 folder is missing: %2", {"Lib", "/x/Lib"})
        << "Libraries: the Lib folder is missing: /x/Lib";
    // This text is complete as given, with its own full stop, and only the section name is put
    // before it; the row above instead has %1 and %2 filled from its list.
    QTest::newRow("no room for the new files")
        << "Lib"
        << Failure::failedInWords(
               Failure::Kind::Condition,
               "not enough free space for the new files in /usr/lib/aarch64-linux-gnu: 163840 "
               "bytes free, 2097152 bytes needed (a margin of 1048576 bytes included); nothing "
               "is changed.")
        << "Libraries: not enough free space for the new files in /usr/lib/aarch64-linux-gnu: 163840 bytes "
           "free, 2097152 bytes needed (a margin of 1048576 bytes included); nothing is changed.";
    QTest::newRow("a payload folder that leads out of the payload")
        << "Lib" << Failure::refused("the link leads out of the payload: %1 -> %2", {"/x/Lib", "/y"})
        << "Libraries: Refused: the link leads out of the payload: /x/Lib -> /y";
    QTest::newRow("a command without words: not shown")
        << "Lib" << commandFailure(CommandWords(), 1) << "Libraries: a command did not succeed.";
}

void tst_ProgressTracker::failureLine()
{
    QFETCH(QString, section);
    QFETCH(Failure, failure);
    QFETCH(QString, line);

    ProgressTracker tracker;
    // Both sections are in the plan so that any row can start its own. The row uses the event
    // name, such as "Apt_Get", while the expected line holds the shown name, "System packages".
    play(tracker, {"plan Apt_Get:3 Lib:8", "start " + section});
    QCOMPARE(tracker.failureLine(failure), line);
}

void tst_ProgressTracker::leftDueLine_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<bool>("triesAgain");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("line");

    QTest::newRow("first attempt")
        << 1 << true << true
        << "Not finished: System packages, Libraries. The camera will try again at "
           "the next start (attempt 1 of 3).";
    QTest::newRow("the last attempt") << 3 << false << true
                                      << "Not finished: System packages, Libraries. The camera will not try "
                                         "again after 3 attempts.";
    // With nothing recorded the attempt number is left out even though attempts remain, and the
    // reason for stopping takes its place.
    QTest::newRow("not recorded")
        << 1 << false << false
        << "Not finished: System packages, Libraries. The camera will not try again: "
           "it could not record what was done.";
}

void tst_ProgressTracker::leftDueLine()
{
    QFETCH(int, attempt);
    QFETCH(bool, triesAgain);
    QFETCH(bool, recorded);
    QFETCH(QString, line);
    // Called on the class, without a plan or a started step: the line depends on these arguments
    // alone. The limit is fixed at 3, which the rows repeat in their texts.
    QCOMPARE(
        ProgressTracker::leftDueLine({SectionId::AptGet, SectionId::Lib}, attempt, 3, triesAgain, recorded),
        line);
}

// Runs the tests with a core application only, so no display is needed; the tracker has to stay
// free of widgets for this to work. The include after it brings in the meta-object code that a
// Q_OBJECT class defined in a source file needs.
QTEST_GUILESS_MAIN(tst_ProgressTracker)
#include "tst_progresstracker.moc"
