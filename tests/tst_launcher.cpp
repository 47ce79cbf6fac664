/*
 * Checks how a command line becomes a LaunchRequest, what the help text looks like, how the
 * launcher opens the dialog, and which methods the classes show to Qt's meta-object system. The
 * command line tests are tables: a row's arguments go through CommandLine, which lays them out as
 * for main(), and parse() returns the request whose fields are compared. help() gets its text the
 * same way, so the expected messages are built from the tool's own help. The launcher test needs
 * real widgets and a running event loop; the meta-object test reads static data and creates no
 * object.
 */
#include "checkandrunwidget.h"
#include "checkrunenvdialog.h"
#include "checkrunenvthread.h"
#include "commandline.h"
#include "heldstart.h"
#include "updaterun.h"

#include <QApplication>
#include <QMetaMethod>
#include <QTest>

#include <algorithm>
#include <vector>

// Start-up: the command line, the hidden launcher that opens the dialog, and the classes' meta-objects.
class tst_Launcher : public QObject
{
    Q_OBJECT

private slots:
    void parseCommandLine_data();
    void parseCommandLine();
    void helpNamesEveryOption();
    void helpBreaksOnlyFullLines();
    void journalReaderCommandLine_data();
    void journalReaderCommandLine();
    void serviceCommandLine_data();
    void serviceCommandLine();
    void autoMode_data();
    void autoMode();
    void launcherStaysHiddenAndOpensDialog();
    void metaObjects_data();
    void metaObjects();
};

namespace {

using Action = LaunchRequest::Action;

// A command line as main() receives it, the program name first.
class CommandLine
{
public:
    // For the arguments -r and 1, count() is 3 and values() holds three strings and the closing
    // null pointer. The pointers lead into m_storage, so they must not be used after this object
    // is gone.
    explicit CommandLine(const QStringList &arguments)
    {
        m_storage.push_back(QByteArrayLiteral("update_check"));
        for (const QString &argument : arguments)
            m_storage.push_back(argument.toUtf8());
        // A loop of its own, after the last push_back() to m_storage: the pointers are taken when
        // the strings no longer change.
        for (const QByteArray &argument : m_storage)
            m_pointers.push_back(argument.constData());
        // The argument array of main() ends with a null pointer that its count leaves out; count()
        // therefore asks m_storage, not m_pointers.
        m_pointers.push_back(nullptr);
    }

    int count() const { return int(m_storage.size()); }
    const char *const *values() const { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<const char *> m_pointers;
};

// The argument strings are gone when this returns, so the request has to hold its own copies of
// whatever the tests read from it.
LaunchRequest parse(const QStringList &arguments)
{
    const CommandLine commandLine(arguments);
    return parseCommandLine(commandLine.count(), commandLine.values());
}

// Taken from the parser itself, so that the tests which expect the help inside a message do not
// repeat its wording.
QString help()
{
    return parse({"-h"}).message;
}

} // namespace

void tst_Launcher::parseCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("autoMode");
    // The bare sentence: the test puts the program name before it and the help after it.
    QTest::addColumn<QString>("problem");       // for a rejected command line
    QTest::addColumn<QStringList>("qtOptions"); // what the application object gets after the program name

    const QStringList none;
    QTest::newRow("no arguments") << none << Action::RunUpdate << false << QString() << none;
    QTest::newRow("-r 1") << QStringList{"-r", "1"} << Action::RunUpdate << true << QString() << none;
    QTest::newRow("-r1") << QStringList{"-r1"} << Action::RunUpdate << true << QString() << none;
    QTest::newRow("-r=1") << QStringList{"-r=1"} << Action::RunUpdate << true << QString() << none;
    QTest::newRow("-R 1") << QStringList{"-R", "1"} << Action::RunUpdate << true << QString() << none;
    // The switch accepts other values than 1, but they leave auto mode off: 2, 01 and the empty
    // string are no error.
    QTest::newRow("-r 2") << QStringList{"-r", "2"} << Action::RunUpdate << false << QString() << none;
    QTest::newRow("-r=01") << QStringList{"-r=01"} << Action::RunUpdate << false << QString() << none;
    QTest::newRow("-r empty") << QStringList{"-r", ""} << Action::RunUpdate << false << QString() << none;
    // Joined by =, a value may begin with a dash. Set apart, as in the row "option after -r", the
    // same beginning means that the value is missing.
    QTest::newRow("value joined that begins with a dash")
        << QStringList{"-r=-1"} << Action::RunUpdate << false << QString() << none;
    QTest::newRow("end of options alone")
        << QStringList{"--"} << Action::RunUpdate << false << QString() << none;

    // Qt's options are separated from the tool's own and handed on in one form: a single dash, and
    // the value as an argument of its own.
    QTest::newRow("Qt option before the switch")
        << QStringList{"-platform", "offscreen", "-r", "1"} << Action::RunUpdate << true << QString()
        << QStringList{"-platform", "offscreen"};
    QTest::newRow("Qt option with two dashes") << QStringList{"--platform", "offscreen"} << Action::RunUpdate
                                               << false << QString() << QStringList{"-platform", "offscreen"};
    QTest::newRow("Qt option joined by =")
        << QStringList{"-r", "1", "-platform=offscreen"} << Action::RunUpdate << true << QString()
        << QStringList{"-platform", "offscreen"};
    // Traced: -style=fusion becomes two arguments, --qmljsdebugger=port:1234 loses a dash and is
    // split at the =, -reverse takes no value and stays single, and -r=1 is missing from the
    // result because it is the tool's own switch.
    QTest::newRow("Qt's display, style and switches")
        << QStringList{"-display",    ":1",   "-style=fusion",
                       "-reverse",    "-r=1", "--qmljsdebugger=port:1234",
                       "-stylesheet", "a.qss"}
        << Action::RunUpdate << true << QString()
        << QStringList{"-display",       ":1",        "-style",      "fusion", "-reverse",
                       "-qmljsdebugger", "port:1234", "-stylesheet", "a.qss"};
    QTest::newRow("QML debugger's value apart")
        << QStringList{"-qmljsdebugger", "port:1234"} << Action::RunUpdate << false << QString()
        << QStringList{"-qmljsdebugger", "port:1234"};
    // -title needs a value and takes the next argument whatever it looks like. So -r is the title
    // here, auto mode stays off, and 1 is left over as an argument that belongs to nothing.
    QTest::newRow("Qt option takes the switch as its value")
        << QStringList{"-title", "-r", "1"} << Action::Reject << false << "Unexpected argument '1'."
        << QStringList{"-title", "-r"};

    QTest::newRow("-h") << QStringList{"-h"} << Action::PrintHelp << false << QString() << none;
    QTest::newRow("--help") << QStringList{"--help"} << Action::PrintHelp << false << QString() << none;
    // The switch is valid and stands first, yet no update is started and auto mode is reported as
    // off.
    QTest::newRow("help wins over the switch")
        << QStringList{"-r", "1", "-h"} << Action::PrintHelp << false << QString() << none;
    QTest::newRow("help wins over the version")
        << QStringList{"--version", "--help"} << Action::PrintHelp << false << QString() << none;
    QTest::newRow("-v") << QStringList{"-v"} << Action::PrintVersion << false << QString() << none;
    // Qt's options are collected for a request that only prints, too, and the "Qt option without
    // value" row shows the same for a rejected line.
    QTest::newRow("--version with a Qt option")
        << QStringList{"--version", "-platform", "offscreen"} << Action::PrintVersion << false << QString()
        << QStringList{"-platform", "offscreen"};

    QTest::newRow("unknown option") << QStringList{"-x"} << Action::Reject << false << "Unknown option 'x'."
                                    << none;
    QTest::newRow("unknown long option")
        << QStringList{"--reboot"} << Action::Reject << false << "Unknown option 'reboot'." << none;
    QTest::newRow("-r without value")
        << QStringList{"-r"} << Action::Reject << false << "Missing value after '-r'." << none;
    QTest::newRow("extra argument after -r 1") << QStringList{"-r", "1", "extra"} << Action::Reject << false
                                               << "Unexpected argument 'extra'." << none;
    QTest::newRow("option after -r") << QStringList{"-r", "--x"} << Action::Reject << false
                                     << "Missing value after '-r'." << none;
    // This is no request for help: --help stands where the value belongs, and like --x and -v in
    // the rows beside it, it is not taken as one.
    QTest::newRow("help after -r") << QStringList{"-r", "--help"} << Action::Reject << false
                                   << "Missing value after '-r'." << none;
    QTest::newRow("version after -R")
        << QStringList{"-R", "-v"} << Action::Reject << false << "Missing value after '-R'." << none;
    // The option is handed on although its value is missing, so -platform stands alone in the last
    // column.
    QTest::newRow("Qt option without value")
        << QStringList{"-r", "1", "-platform"} << Action::Reject << false
        << "Missing value after '-platform'." << QStringList{"-platform"};
    // The line has two problems, the stray 1 and the switch without a value; the missing value is
    // the one reported.
    QTest::newRow("value before the switch")
        << QStringList{"1", "-r"} << Action::Reject << false << "Missing value after '-r'." << none;
    QTest::newRow("lone dash") << QStringList{"-"} << Action::Reject << false << "Unexpected argument '-'."
                               << none;
    QTest::newRow("switch after end of options")
        << QStringList{"--", "-r", "1"} << Action::Reject << false << "Unexpected argument '-r'." << none;
    // The switch exists with one dash only. The message keeps both dashes, unlike the one for
    // --reboot, since 'r' alone would read as if -r were unknown.
    QTest::newRow("--r 1") << QStringList{"--r", "1"} << Action::Reject << false << "Unknown option '--r'."
                           << none;
    QTest::newRow("--R=1") << QStringList{"--R=1"} << Action::Reject << false << "Unknown option '--R'."
                           << none;
    QTest::newRow("--h") << QStringList{"--h"} << Action::Reject << false << "Unknown option '--h'." << none;
    // Asking for help does not excuse a wrong argument; the user still gets the help, which
    // follows the problem in the message.
    QTest::newRow("error wins over help")
        << QStringList{"-h", "-x"} << Action::Reject << false << "Unknown option 'x'." << none;
    QTest::newRow("Qt option value alone")
        << QStringList{"offscreen"} << Action::Reject << false << "Unexpected argument 'offscreen'." << none;
}

void tst_Launcher::journalReaderCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem"); // empty: read the journal
    QTest::addColumn<QString>("path");
    // 0 when --last is not given. It cannot be mixed up with a given number, because --last 0 is
    // rejected.
    QTest::addColumn<int>("lastStarts");
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("verbose");

    QTest::newRow("the board's journal")
        << QStringList{"--journal"} << QString() << QString() << 0 << false << false;
    QTest::newRow("a copied journal") << QStringList{"--journal", "/tmp/copy/update_check.journal"}
                                      << QString() << "/tmp/copy/update_check.journal" << 0 << false << false;
    // Options may stand on either side of --journal. --last takes the 2, so j is the argument left
    // over and becomes the path.
    QTest::newRow("every option") << QStringList{"--verbose", "--journal", "--last", "2", "--json", "j"}
                                  << QString() << "j" << 2 << true << true;
    QTest::newRow("--last=1") << QStringList{"--journal", "--last=1"} << QString() << QString() << 1 << false
                              << false;
    // An option of the reader does not start the reader by itself: without --journal or --status
    // the line is rejected, not run as an update.
    QTest::newRow("--json alone") << QStringList{"--json"}
                                  << "'--json' is an option of '--journal' and '--status'." << QString() << 0
                                  << false << false;
    QTest::newRow("--last alone") << QStringList{"--last", "3"} << "'--last' is an option of '--journal'."
                                  << QString() << 0 << false << false;
    QTest::newRow("--last 0") << QStringList{"--journal", "--last", "0"}
                              << "'--last' takes a number of starts from 1 up." << QString() << 0 << false
                              << false;
    QTest::newRow("--last not a number")
        << QStringList{"--journal", "--last", "two"} << "'--last' takes a number of starts from 1 up."
        << QString() << 0 << false << false;
    // The first file is taken as the path, so the message names the second.
    QTest::newRow("two journals") << QStringList{"--journal", "a", "b"} << "Unexpected argument 'b'."
                                  << QString() << 0 << false << false;
    QTest::newRow("a file without --journal")
        << QStringList{"a"} << "Unexpected argument 'a'." << QString() << 0 << false << false;
}

// The reader is understood before any window, like the help: it needs no display and starts no update.
void tst_Launcher::journalReaderCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    QFETCH(QString, path);
    QFETCH(int, lastStarts);
    QFETCH(bool, json);
    QFETCH(bool, verbose);

    const LaunchRequest request = parse(arguments);

    if (!problem.isEmpty()) {
        QCOMPARE(request.action, Action::Reject);
        // The help follows the problem in the message, so only the beginning is compared.
        QVERIFY2(request.message.startsWith("update_check: " + problem), qPrintable(request.message));
        // The columns after problem are not compared for a rejected line; its row fills them
        // because each row needs a value for each column.
        return;
    }
    QCOMPARE(request.action, Action::ReadJournal);
    QCOMPARE(request.autoMode, false);
    QCOMPARE(request.journalPath, path);
    QCOMPARE(request.lastStarts, lastStarts);
    QCOMPARE(request.json, json);
    QCOMPARE(request.verbose, verbose);
}

void tst_Launcher::serviceCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    // May be just the beginning of the sentence, as in the rows for a misspelt section and for
    // --since, because the test compares with startsWith().
    QTest::addColumn<QString>("problem"); // empty: accepted
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("retryNames");

    QTest::newRow("--retry") << QStringList{"--retry"} << QString() << Action::Retry << QStringList();
    QTest::newRow("--retry with sections") << QStringList{"--retry", "Apt_Get", "Lib"} << QString()
                                           << Action::Retry << QStringList{"Apt_Get", "Lib"};
    QTest::newRow("--retry the preparation") << QStringList{"--retry", "LegacyPreparation"} << QString()
                                             << Action::Retry << QStringList{"LegacyPreparation"};
    // Names are matched with their case: Apt_Get is accepted above, apt_get rejects the whole
    // line, and no name is left in the request.
    QTest::newRow("--retry with a misspelt section")
        << QStringList{"--retry", "apt_get"} << "'--retry' takes the names of sections" << Action::Reject
        << QStringList();
    // Each of the three is an action, and a request holds a single one, so neither is preferred
    // and the line is rejected.
    QTest::newRow("--retry with --journal")
        << QStringList{"--retry", "--journal"} << "'--journal', '--status' and '--retry' go one at a time."
        << Action::Reject << QStringList();
    QTest::newRow("--status") << QStringList{"--status"} << QString() << Action::PrintStatus << QStringList();
    QTest::newRow("--status --json") << QStringList{"--status", "--json"} << QString() << Action::PrintStatus
                                     << QStringList();
    // --json goes with both commands, as the row above shows, but --last goes with the journal
    // alone.
    QTest::newRow("--status --last") << QStringList{"--status", "--last", "1"}
                                     << "'--last' is an option of '--journal'." << Action::Reject
                                     << QStringList();
    QTest::newRow("--failed alone") << QStringList{"--failed"} << "'--failed' is an option of '--journal'."
                                    << Action::Reject << QStringList();
    QTest::newRow("--since not a time")
        << QStringList{"--journal", "--since", "teatime"}
        << "'--since' does not name a time: " << Action::Reject << QStringList();
    QTest::newRow("--start 0") << QStringList{"--journal", "--start", "0"}
                               << "'--start' takes a number of starts from 1 up." << Action::Reject
                               << QStringList();
    QTest::newRow("--no-pager alone")
        << QStringList{"--no-pager"} << "'--no-pager' is an option of '--journal'." << Action::Reject
        << QStringList();
}

// The service engineer's commands are understood before any window, like the reader.
void tst_Launcher::serviceCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    QFETCH(Action, action);
    QFETCH(QStringList, retryNames);

    const LaunchRequest request = parse(arguments);

    QCOMPARE(request.action, action);
    if (!problem.isEmpty())
        QVERIFY2(request.message.startsWith("update_check: " + problem), qPrintable(request.message));
    // Compared for rejected lines too: they must not carry sections to retry.
    QCOMPARE(request.retryNames, retryNames);
}

void tst_Launcher::parseCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(bool, autoMode);
    QFETCH(QString, problem);
    QFETCH(QStringList, qtOptions);

    const LaunchRequest request = parse(arguments);

    QCOMPARE(request.action, action);
    QCOMPARE(request.autoMode, autoMode);
    // The program name stays first, as the application object expects, and after it come Qt's
    // options alone. A switch of the tool that slipped through would show up here.
    QCOMPARE(request.applicationArguments, QStringList{"update_check"} + qtOptions);
    // There is no default, so a compiler that checks switches over enumerations can point here
    // when an action is added.
    switch (action) {
    case Action::RunUpdate:
    case Action::ReadJournal:
    case Action::PrintStatus:
    case Action::Retry:
        QCOMPARE(request.message, QString());
        break;
    case Action::PrintHelp:
        QCOMPARE(request.message, help());
        break;
    case Action::PrintVersion:
        // UPDATE_CHECK_VERSION has to be a string literal, because it is joined with its
        // neighbours at compile time.
        QCOMPARE(request.message, QStringLiteral("update_check " UPDATE_CHECK_VERSION "\n"));
        break;
    case Action::Reject:
        // The whole text is compared, with the blank line between problem and help.
        QCOMPARE(request.message, "update_check: " + problem + "\n\n" + help());
        break;
    }
}

void tst_Launcher::helpNamesEveryOption()
{
    const QStringList lines = help().split(QLatin1Char('\n'));

    QCOMPARE(lines.first(), QStringLiteral("Usage: update_check [options]"));
    // These are beginnings of lines, so an option mentioned in another one's description does not
    // count. The two blanks at the end close the name: a line for a longer name that begins with
    // --json would not match.
    for (const char *option : {"  -r, -R <value>  1: auto mode", "  -h, --help  ", "  -v, --version  ",
                               "  --journal  ", "  --status  ", "  --retry  ", "  --last <N>  ",
                               "  --start <N>  ", "  --failed  ", "  --since <TIME>  ", "  --until <TIME>  ",
                               "  --json  ", "  --verbose  ", "  --no-color  ", "  --no-pager  "}) {
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&](const QString &line) { return line.startsWith(QLatin1String(option)); }),
                 option);
    }
    QVERIFY(help().contains(QLatin1String("Qt's own options (-platform, -display, -style")));
    QVERIFY(help().endsWith(QLatin1Char('\n')));
}

// The parser wraps each option's text to the width of a terminal; a line break written into the text
// itself would end a line in mid-sentence, long before the width.
void tst_Launcher::helpBreaksOnlyFullLines()
{
    constexpr int kHelpWidth = 79;
    const QStringList lines = help().split(QLatin1Char('\n'));
    const qsizetype options = lines.indexOf(QStringLiteral("Options:"));
    // indexOf() gives -1 when no line is exactly "Options:", and the loop below would then start
    // at the usage line.
    QVERIFY(options > 0);

    // Compares each line with the one after it and stops at the blank line that ends the list. The
    // size is tested first, so at(i + 1) stays within the text.
    for (qsizetype i = options + 1; i + 1 < lines.size() && !lines.at(i + 1).isEmpty(); ++i) {
        const QString next = lines.at(i + 1);
        // An option's own line begins with two blanks, continued text with at least three. A new
        // option starts a new line however short the line before it is.
        if (!next.startsWith(QLatin1String("   ")))
            continue; // the next option
        const QString nextWord = next.trimmed().section(QLatin1Char(' '), 0, 0);
        // The next word must not have fitted. After a line of 70 characters a word of 10 may wrap,
        // since 70 + 1 + 10 is 81; after a line of 60 the sum is 71, so the break came too early
        // and the test fails.
        QVERIFY2(
            lines.at(i).size() + 1 + nextWord.size() > kHelpWidth,
            qPrintable(QStringLiteral("a break with room for \"%1\" after: %2").arg(nextWord, lines.at(i))));
    }
}

// isAutoModeCommandLine() answers yes or no and cannot report a problem, so a line that is
// rejected or asks for help has to give false, even with a valid -r 1 in it.
void tst_Launcher::autoMode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("expected");

    QTest::newRow("no arguments") << QStringList{} << false;
    QTest::newRow("one argument") << QStringList{"-r"} << false;
    QTest::newRow("-r 1") << QStringList{"-r", "1"} << true;
    QTest::newRow("-R 1") << QStringList{"-R", "1"} << true;
    QTest::newRow("-R1") << QStringList{"-R1"} << true;
    QTest::newRow("-R=1") << QStringList{"-R=1"} << true;
    // The value is compared as text, neither read as a number nor trimmed: 01, 1x and a 1 with a
    // blank on either side all fail.
    QTest::newRow("-r 01") << QStringList{"-r", "01"} << false;
    QTest::newRow("-r true") << QStringList{"-r", "true"} << false;
    QTest::newRow("-r 1x") << QStringList{"-r", "1x"} << false;
    QTest::newRow("-r '1 '") << QStringList{"-r", "1 "} << false;
    QTest::newRow("-r ' 1'") << QStringList{"-r", " 1"} << false;
    QTest::newRow("third argument rejects the command line") << QStringList{"-r", "1", "extra"} << false;
    QTest::newRow("-x 1") << QStringList{"-x", "1"} << false;
    QTest::newRow("value before switch") << QStringList{"1", "-r"} << false;
    QTest::newRow("-r given after an unknown option") << QStringList{"-x", "-r", "1"} << false;
    QTest::newRow("--r 1") << QStringList{"--r", "1"} << false;
    QTest::newRow("help asked") << QStringList{"-r", "1", "--help"} << false;
    QTest::newRow("with Qt's platform option") << QStringList{"-platform", "offscreen", "-r", "1"} << true;
}

void tst_Launcher::autoMode()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, expected);

    const CommandLine commandLine(arguments);
    QCOMPARE(isAutoModeCommandLine(commandLine.count(), commandLine.values()), expected);
}

void tst_Launcher::launcherStaysHiddenAndOpensDialog()
{
    // Declared before the launcher and so destroyed after it. The true given here has to come back
    // as autoMode() of the dialog's run below.
    UpdateRun update(true);
    CheckAndRunWidget launcher(update);
    launcher.hide();
    QCOMPARE(launcher.objectName(), QStringLiteral("CheckAndRunWidget"));
    QCOMPARE(launcher.size(), QSize(800, 600));
    // The one top-level widget is the launcher: its constructor has not opened the dialog yet,
    // that happens once events are handled.
    QVERIFY(QApplication::topLevelWidgets().size() == 1);

    CheckRunEnvDialog *dialog = nullptr;
    // The launcher is among the widgets too, so the cast picks out the dialog. The assignment in
    // the condition leaves the pointer null when a cast fails, so a result of true means that
    // dialog can be used.
    const auto findDialog = [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if ((dialog = qobject_cast<CheckRunEnvDialog *>(widget)))
                return true;
        }
        return false;
    };
    // Handles events between its checks, which gives the launcher the chance to open the dialog.
    // It goes on as soon as the dialog is found; 120000 ms is the upper limit, not a fixed wait.
    QTRY_VERIFY_WITH_TIMEOUT(findDialog(), 120000);
    // Hold the dialog's own start-up flow back: this test is about the launcher.
    holdStartBack(*dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->parent());
    QVERIFY(dialog->update().autoMode());
    QVERIFY(!launcher.isVisible());
    // The dialog has no parent that would delete it, so the test does, while the run it works on
    // still exists.
    delete dialog;
}

void tst_Launcher::metaObjects_data()
{
    QTest::addColumn<const QMetaObject *>("metaObject");
    // In the order of the meta-object, where moc puts signals before slots.
    QTest::addColumn<QStringList>("methods");

    QTest::newRow("launcher") << &CheckAndRunWidget::staticMetaObject << QStringList{"protected slot_exit()"};
    // A signature holds parameter types without names, so the names follow it after a blank.
    // Renaming exitCode in the class would fail this row although the signature stays the same.
    QTest::newRow("dialog") << &CheckRunEnvDialog::staticMetaObject
                            << QStringList{"public signal_exit()", "protected slot_ProcessReadOutput()",
                                           "protected slot_ProcessDownloadFinished(int,QProcess::ExitStatus) "
                                           "exitCode,exitStatus",
                                           "protected slot_Accept()", "protected slot_Reject()"};
    // An empty list demands that the class adds no signal, slot or invokable method.
    QTest::newRow("installer thread") << &CheckRunEnvThread::staticMetaObject << QStringList{};
}

void tst_Launcher::metaObjects()
{
    QFETCH(const QMetaObject *, metaObject);
    QFETCH(QStringList, methods);

    QStringList declared;
    // methodCount() includes the inherited methods and methodOffset() is the index of the class's
    // first own one, so what the base classes declare is left out.
    for (int i = metaObject->methodOffset(); i < metaObject->methodCount(); ++i) {
        const QMetaMethod method = metaObject->method(i);
        // Access is told in two kinds: whatever is not public is written as protected.
        QString text = (method.access() == QMetaMethod::Public ? "public " : "protected ") +
                       QString::fromLatin1(method.methodSignature());
        if (!method.parameterNames().isEmpty())
            text += ' ' + QString::fromLatin1(method.parameterNames().join(','));
        declared << text;
    }
    // The lists must agree in content and order, so a method added, renamed or moved in one of the
    // classes needs its row changed as well.
    QCOMPARE(declared, methods);
    // The count includes inherited properties and the offset is their number, so equal values mean
    // that the class declares none itself.
    QCOMPARE(metaObject->propertyCount(), metaObject->propertyOffset());
}

// Creates a QApplication, which the widgets of the launcher test need; the application object of
// QTEST_GUILESS_MAIN would not do.
QTEST_MAIN(tst_Launcher)
#include "tst_launcher.moc"
