/*
 * Turns the program's arguments into a LaunchRequest that says what this launch is to do, without
 * acting on it. parseCommandLine() sets Qt's options apart with splitQtOptions(), declares its own
 * options to a QCommandLineParser and lets findProblem() parse and check the rest; a problem ends
 * in a request to reject, with the usage text. Otherwise the action options are tried in a fixed
 * order, and without one the request is for the update itself. autoModeArguments() writes the
 * arguments that this parsing reads back as auto mode, from the same constant.
 */
#include "commandline.h"

#include "retry.h"
#include "timeexpression.h"

#include <QCommandLineParser>
#include <QCoreApplication>

const QString kProgramName = QStringLiteral("update_check");

namespace {

// Compared as text, so nothing but exactly this starts auto mode; "-r 01" is manual mode, like a
// missing -r.
const QString kAutoModeValue = QStringLiteral("1");

// The options the application object takes for itself: Qt's platform, window and style options, and
// those of the X11 platform. Qt reads them with one or two leading dashes.
const QStringList kQtOptionsWithValue{
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "title",         "icon",   "name",
    "visual",      "qmljsdebugger"};
// Matched against the whole option, so a switch with a value joined to it is not found here and
// goes on to the tool's own parser.
const QStringList kQtSwitches{"reverse", "testability", "widgetcount", "dograb", "nograb"};

struct SplitArguments
{
    QStringList qtOptions;
    QStringList own;
    QString problem; // a Qt option that lacks its value
};

QString withoutLeadingDashes(const QString &argument)
{
    // Two dashes are tested first, or "--style" would leave "-style" and miss the list. A plain
    // word gives an empty string, so a file named "title" is not taken for Qt's option.
    if (argument.startsWith(QLatin1String("--")))
        return argument.mid(2);
    if (argument.startsWith(QLatin1Char('-')))
        return argument.mid(1);
    return QString();
}

// Qt reads every option's value as the next argument ("-platform offscreen"), most of them only so; given
// joined by '=' ("-platform=offscreen") it is split here, so that both forms reach Qt the way it reads them.
SplitArguments splitQtOptions(const QStringList &arguments)
{
    SplitArguments split;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString option = withoutLeadingDashes(arguments.at(i));
        const QString name = option.section(QLatin1Char('='), 0, 0);
        if (kQtOptionsWithValue.contains(name)) {
            // Rewritten with one dash whichever form was given: "--platform=offscreen" becomes
            // "-platform" and "offscreen". Taking the sections from 1 to the end keeps further '='
            // signs, so "-stylesheet=a=b" passes on "a=b". A value in the next argument is taken
            // as it is, even when it begins with a dash, and the loop steps over it.
            split.qtOptions << QLatin1Char('-') + name;
            if (option.contains(QLatin1Char('=')))
                split.qtOptions << option.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size())
                split.qtOptions << arguments.at(++i);
            else
                split.problem = QCoreApplication::translate("CommandLine", "Missing value after '%1'.")
                                    .arg(arguments.at(i));
        } else if (kQtSwitches.contains(option)) {
            split.qtOptions << arguments.at(i);
        } else {
            split.own << arguments.at(i);
        }
    }
    return split;
}

// Two readings of the parser that this command line refuses. A one-letter option written with two dashes
// ("--r 1") never started auto mode. An option right after "-r" ("-r --help") would become its value and
// start the update in manual mode instead of answering; only a value joined to the switch ("-r=-1") can
// begin with a dash.
QString findMisreadOption(const QStringList &arguments)
{
    // This looks at the arguments before they are parsed, because the parser would accept both
    // forms and afterwards they could not be told from valid ones.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-r") || argument == QLatin1String("-R")) {
            // Even "-r -1" is refused here. A "-r" at the very end passes, and parse() then
            // reports the missing value.
            if (i + 1 < arguments.size() && arguments.at(i + 1).startsWith(QLatin1Char('-')))
                return QCoreApplication::translate("CommandLine", "Missing value after '%1'.").arg(argument);
            ++i; // its value
        } else if (argument.startsWith(QLatin1String("--")) &&
                   argument.section(QLatin1Char('='), 0, 0).size() == 3) {
            // Three characters before any '=' are the two dashes and one letter: "--r=1" is cut to
            // "--r" and refused, while "--retry" passes.
            return QCoreApplication::translate("CommandLine", "Unknown option '%1'.")
                .arg(argument.section(QLatin1Char('='), 0, 0));
        }
    }
    return QString();
}

const QString kJournal = QStringLiteral("journal");
const QString kStatus = QStringLiteral("status");
const QString kRetry = QStringLiteral("retry");

// The options that go only with --journal, and those that go with --status too.
const QStringList kJournalOptions{"last",  "start",   "failed",   "since",
                                  "until", "verbose", "no-color", "no-pager"};
const QStringList kReaderOptions{"json"};

QString numberProblem(const QCommandLineParser &parser, const QString &option)
{
    // toInt() gives 0 for a word and for a number too large for int, so both are refused together
    // with 0 and negative numbers. That leaves 0 free to mean "not given" in the request.
    bool isNumber = false;
    if (parser.isSet(option) && (parser.value(option).toInt(&isNumber) < 1 || !isNumber))
        return QCoreApplication::translate("CommandLine", "'--%1' takes a number of starts from 1 up.")
            .arg(option);
    return QString();
}

QString timeProblem(const QCommandLineParser &parser, const QString &option, const QDateTime &now)
{
    if (!parser.isSet(option))
        return QString();
    // Takes the caller's now, so that a relative time such as "-2h" is checked against the same
    // moment that timeOf() later uses.
    const TimeReading reading = parseTimeExpression(parser.value(option), now);
    if (reading.isValid())
        return QString();
    return QCoreApplication::translate("CommandLine", "'--%1' does not name a time: %2")
        .arg(option, reading.problem);
}

QString optionsProblem(const QCommandLineParser &parser)
{
    // Each option that is set adds 1, so two or more are refused. None at all is allowed, but then
    // the options in the two lists have nothing to belong to and the loops below refuse them.
    const int actions = int(parser.isSet(kJournal)) + int(parser.isSet(kStatus)) + int(parser.isSet(kRetry));
    if (actions > 1)
        return QCoreApplication::translate("CommandLine",
                                           "'--journal', '--status' and '--retry' go one at a time.");
    for (const QString &option : kJournalOptions) {
        if (parser.isSet(option) && !parser.isSet(kJournal))
            return QCoreApplication::translate("CommandLine", "'--%1' is an option of '--journal'.")
                .arg(option);
    }
    for (const QString &option : kReaderOptions) {
        if (parser.isSet(option) && !parser.isSet(kJournal) && !parser.isSet(kStatus))
            return QCoreApplication::translate("CommandLine",
                                               "'--%1' is an option of '--journal' and '--status'.")
                .arg(option);
    }
    return QString();
}

QString positionalProblem(const QCommandLineParser &parser)
{
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(kRetry)) {
        for (const QString &name : positional) {
            if (!Retry::isArmable(name))
                return QCoreApplication::translate(
                           "CommandLine",
                           "'--retry' takes the names of sections (Kernel, AutoRun, Apt_Get, Driver, Lib) "
                           "and LegacyPreparation, not '%1'.")
                    .arg(name);
        }
        return QString();
    }
    // The number of arguments allowed is also the index of the first one too many: "--journal a b"
    // allows 1, has 2, and the message names "b".
    const int allowed = parser.isSet(kJournal) || parser.isSet(kStatus) ? 1 : 0;
    if (positional.size() > allowed)
        return QCoreApplication::translate("CommandLine", "Unexpected argument '%1'.")
            .arg(positional.at(allowed));
    return QString();
}

QString findProblem(QCommandLineParser &parser, const SplitArguments &split, const QDateTime &now)
{
    // The order matters. The split's problem and the misread options are looked for first, since
    // parse() would take "--r 1" without complaint. parse() records the options and does not end
    // the process; isSet() and value() can answer for this command line only after it.
    if (!split.problem.isEmpty())
        return split.problem;
    const QString misreadOption = findMisreadOption(split.own);
    if (!misreadOption.isEmpty())
        return misreadOption;
    // The parser skips the first argument as the program's name, so one has to stand before the
    // options.
    if (!parser.parse(QStringList{kProgramName} + split.own))
        return parser.errorText();
    // The list is built before the loop starts, so all six checks run even when the first finds a
    // problem; none may rely on an earlier one having passed. The first message in this order is
    // the one shown.
    for (const QString &problem :
         {optionsProblem(parser), positionalProblem(parser), numberProblem(parser, QStringLiteral("last")),
          numberProblem(parser, QStringLiteral("start")), timeProblem(parser, QStringLiteral("since"), now),
          timeProblem(parser, QStringLiteral("until"), now)}) {
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

std::optional<QDateTime> timeOf(const QCommandLineParser &parser, const QString &option, const QDateTime &now)
{
    if (!parser.isSet(option))
        return std::nullopt;
    // Called after findProblem() found nothing, so the text is known to read as a time.
    return parseTimeExpression(parser.value(option), now).time;
}

// Without an application object the parser does not know the program's name for its first line.
QString usage(const QCommandLineParser &parser)
{
    // The whole first line of the parser's text is replaced, and with it the [FILE] and
    // [SECTION...] it would show; both are still described in the list of arguments below it.
    const QString help = parser.helpText();
    return QCoreApplication::translate("CommandLine", "Usage: %1 [options]").arg(kProgramName) +
           help.mid(help.indexOf(QLatin1Char('\n')));
}

} // namespace

LaunchRequest parseCommandLine(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Must come before the parser sees the arguments: it does not know Qt's options and would
    // reject them.
    const SplitArguments split = splitQtOptions(arguments);

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine", "After an update of the camera application, brings the board into line, then\n"
                       "reboots it or starts the application.\n"
                       "Qt's own options (-platform, -display, -style and the like) are accepted too."));
    const QCommandLineOption autoMode(
        {QStringLiteral("r"), QStringLiteral("R")},
        QCoreApplication::translate(
            "CommandLine",
            "1: auto mode, as the autostart entry starts the program; it ends by itself when its "
            "work is done. Any other value: manual mode, the dialog stays open."),
        QCoreApplication::translate("CommandLine", "value"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QCoreApplication::translate("CommandLine", "Shows this help and ends."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QCoreApplication::translate("CommandLine", "Shows the version and ends."));
    // Takes no value of its own, since the parser would then insist on one; the FILE is a
    // positional argument and can be left out.
    const QCommandLineOption journal(
        QStringLiteral("journal"),
        QCoreApplication::translate(
            "CommandLine",
            "Tells what happened in each start, from the journal FILE (the one beside the result "
            "file when none is given, with its older part), and what the next start will do. "
            "Runs no command and changes nothing."));
    const QCommandLineOption status(
        kStatus, QCoreApplication::translate(
                     "CommandLine",
                     "Prints the board's state as one line of key=value pairs (state, the sections due and "
                     "given up, the attempt, an owed restart, the version the board came from, the latest "
                     "failure), for inventory scripts. Runs no command and changes nothing."));
    const QCommandLineOption retry(
        kRetry,
        QCoreApplication::translate(
            "CommandLine",
            "Arms the given SECTIONs (all that were given up, without names) for the next start, once "
            "the cause of their failure is mended, and says what that start will do. Run it as the "
            "desktop user the tool runs as; it refuses while a start runs."));
    const QCommandLineOption last(
        QStringLiteral("last"),
        QCoreApplication::translate("CommandLine", "With --journal: only the last N starts."),
        QStringLiteral("N"));
    const QCommandLineOption start(
        QStringLiteral("start"), QCoreApplication::translate("CommandLine", "With --journal: only start N."),
        QStringLiteral("N"));
    const QCommandLineOption failed(
        QStringLiteral("failed"),
        QCoreApplication::translate("CommandLine",
                                    "With --journal: only the starts in which something failed."));
    const QCommandLineOption since(
        QStringLiteral("since"),
        QCoreApplication::translate(
            "CommandLine", "With --journal: only the starts from TIME on (2024-03-30, \"2024-03-30 "
                           "14:05\", 14:05, today, yesterday, -2h, -30min, as journalctl takes it)."),
        QStringLiteral("TIME"));
    const QCommandLineOption until(
        QStringLiteral("until"),
        QCoreApplication::translate("CommandLine", "With --journal: only the starts up to TIME."),
        QStringLiteral("TIME"));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QCoreApplication::translate("CommandLine", "With --journal or --status: the same as JSON."));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QCoreApplication::translate("CommandLine",
                                    "With --journal: every command of each start, not only their count."));
    const QCommandLineOption noColor(
        QStringLiteral("no-color"),
        QCoreApplication::translate("CommandLine", "With --journal: no colour, even on a terminal."));
    const QCommandLineOption noPager(
        QStringLiteral("no-pager"),
        QCoreApplication::translate("CommandLine", "With --journal: no pager, even on a terminal."));
    parser.addOptions({autoMode, help, version, journal, status, retry, last, start, failed, since, until,
                       json, verbose, noColor, noPager});
    // These two entries only feed the help text. The parser does not check positional arguments
    // against them, so positionalProblem() does.
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QCoreApplication::translate(
            "CommandLine", "With --journal or --status: a journal to read, copied off a board, say."),
        QStringLiteral("[FILE]"));
    parser.addPositionalArgument(
        QStringLiteral("SECTION"),
        QCoreApplication::translate(
            "CommandLine", "With --retry: Kernel, AutoRun, Apt_Get, Driver, Lib or LegacyPreparation."),
        QStringLiteral("[SECTION...]"));

    LaunchRequest request;
    // The program's name stands first, as in any argument vector, and Qt's options follow; the
    // tool's own options stay out.
    request.applicationArguments = QStringList{argc > 0 ? QString::fromLocal8Bit(argv[0]) : kProgramName};
    request.applicationArguments += split.qtOptions;
    const QDateTime now = QDateTime::currentDateTime();
    const QString problem = findProblem(parser, split, now);
    // Tested first, because with a problem the parser may not have parsed anything yet. From there
    // the order is the precedence: "--help" wins over "--journal", and "--journal" over
    // "--version". But "--help --last 3" is refused, as the checks come before the help.
    if (!problem.isEmpty()) {
        request.action = LaunchRequest::Action::Reject;
        request.message = QStringLiteral("%1: %2\n\n").arg(kProgramName, problem) + usage(parser);
    } else if (parser.isSet(help)) {
        request.action = LaunchRequest::Action::PrintHelp;
        request.message = usage(parser);
    } else if (parser.isSet(retry)) {
        request.action = LaunchRequest::Action::Retry;
        request.retryNames = parser.positionalArguments();
    } else if (parser.isSet(journal) || parser.isSet(status)) {
        request.action =
            parser.isSet(journal) ? LaunchRequest::Action::ReadJournal : LaunchRequest::Action::PrintStatus;
        request.journalPath = parser.positionalArguments().value(0);
        // An option that was not given has an empty value, which toInt() reads as 0.
        request.lastStarts = parser.value(last).toInt();
        request.startNumber = parser.value(start).toInt();
        request.failedOnly = parser.isSet(failed);
        request.since = timeOf(parser, QStringLiteral("since"), now);
        request.until = timeOf(parser, QStringLiteral("until"), now);
        request.json = parser.isSet(json);
        request.verbose = parser.isSet(verbose);
        request.noColor = parser.isSet(noColor);
        request.noPager = parser.isSet(noPager);
    } else if (parser.isSet(version)) {
        request.action = LaunchRequest::Action::PrintVersion;
        request.message = QStringLiteral("%1 %2\n").arg(kProgramName, QStringLiteral(UPDATE_CHECK_VERSION));
    } else {
        // The action stays at the default of LaunchRequest. Without -r the value is empty, so the
        // mode is manual.
        request.autoMode = parser.value(autoMode) == kAutoModeValue;
    }
    return request;
}

// The value is an argument of its own and does not begin with a dash, so findMisreadOption() lets
// the pair pass.
QStringList autoModeArguments()
{
    return {QStringLiteral("-r"), kAutoModeValue};
}

// Reads the whole command line instead of looking for "-r 1", so one that is refused or asks for
// something else does not count: "-r 1 --help" gives false.
bool isAutoModeCommandLine(int argc, const char *const *argv)
{
    const LaunchRequest request = parseCommandLine(argc, argv);
    return request.action == LaunchRequest::Action::RunUpdate && request.autoMode;
}
