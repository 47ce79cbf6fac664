#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>

const QString kProgramName = QStringLiteral("update_check");

namespace {

const QString kAutoModeValue = QStringLiteral("1");

// The options the application object takes for itself: Qt's platform, window and style options, and
// those of the X11 platform. Qt reads them with one or two leading dashes.
const QStringList kQtOptionsWithValue{
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "title",         "icon",   "name",
    "visual",      "qmljsdebugger"};
const QStringList kQtSwitches{"reverse", "testability", "widgetcount", "dograb", "nograb"};

struct SplitArguments
{
    QStringList qtOptions;
    QStringList own;
    QString problem; // a Qt option that lacks its value
};

QString withoutLeadingDashes(const QString &argument)
{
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
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-r") || argument == QLatin1String("-R")) {
            if (i + 1 < arguments.size() && arguments.at(i + 1).startsWith(QLatin1Char('-')))
                return QCoreApplication::translate("CommandLine", "Missing value after '%1'.").arg(argument);
            ++i; // its value
        } else if (argument.startsWith(QLatin1String("--")) &&
                   argument.section(QLatin1Char('='), 0, 0).size() == 3) {
            return QCoreApplication::translate("CommandLine", "Unknown option '%1'.")
                .arg(argument.section(QLatin1Char('='), 0, 0));
        }
    }
    return QString();
}

QString findProblem(QCommandLineParser &parser, const SplitArguments &split)
{
    if (!split.problem.isEmpty())
        return split.problem;
    const QString misreadOption = findMisreadOption(split.own);
    if (!misreadOption.isEmpty())
        return misreadOption;
    if (!parser.parse(QStringList{kProgramName} + split.own))
        return parser.errorText();
    const QStringList positional = parser.positionalArguments();
    const int allowed = parser.isSet(QStringLiteral("journal")) ? 1 : 0;
    if (positional.size() > allowed)
        return QCoreApplication::translate("CommandLine", "Unexpected argument '%1'.")
            .arg(positional.at(allowed));
    for (const QString &readerOption :
         {QStringLiteral("last"), QStringLiteral("json"), QStringLiteral("verbose")}) {
        if (parser.isSet(readerOption) && !parser.isSet(QStringLiteral("journal")))
            return QCoreApplication::translate("CommandLine", "'--%1' is an option of '--journal'.")
                .arg(readerOption);
    }
    bool isNumber = false;
    if (parser.isSet(QStringLiteral("last")) &&
        (parser.value(QStringLiteral("last")).toInt(&isNumber) < 1 || !isNumber))
        return QCoreApplication::translate("CommandLine", "'--last' takes a number of starts from 1 up.");
    return QString();
}

// Without an application object the parser does not know the program's name for its first line.
QString usage(const QCommandLineParser &parser)
{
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
    const QCommandLineOption journal(
        QStringLiteral("journal"),
        QCoreApplication::translate(
            "CommandLine",
            "Tells what happened in each start, from the journal FILE (the one beside the result "
            "file when none is given, with its older part), and what the next start will do. "
            "Runs no command and changes nothing."));
    const QCommandLineOption last(
        QStringLiteral("last"),
        QCoreApplication::translate("CommandLine", "With --journal: only the last N starts."),
        QStringLiteral("N"));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QCoreApplication::translate("CommandLine", "With --journal: the same summary as JSON."));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QCoreApplication::translate("CommandLine",
                                    "With --journal: every command of each start, not only their count."));
    parser.addOptions({autoMode, help, version, journal, last, json, verbose});
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QCoreApplication::translate("CommandLine",
                                    "With --journal: a journal to read, copied off a board, say."),
        QStringLiteral("[FILE]"));

    LaunchRequest request;
    request.applicationArguments = QStringList{argc > 0 ? QString::fromLocal8Bit(argv[0]) : kProgramName};
    request.applicationArguments += split.qtOptions;
    const QString problem = findProblem(parser, split);
    if (!problem.isEmpty()) {
        request.action = LaunchRequest::Action::Reject;
        request.message = QStringLiteral("%1: %2\n\n").arg(kProgramName, problem) + usage(parser);
    } else if (parser.isSet(help)) {
        request.action = LaunchRequest::Action::PrintHelp;
        request.message = usage(parser);
    } else if (parser.isSet(journal)) {
        request.action = LaunchRequest::Action::ReadJournal;
        request.journalPath = parser.positionalArguments().value(0);
        request.lastStarts = parser.value(last).toInt();
        request.json = parser.isSet(json);
        request.verbose = parser.isSet(verbose);
    } else if (parser.isSet(version)) {
        request.action = LaunchRequest::Action::PrintVersion;
        request.message = QStringLiteral("%1 %2\n").arg(kProgramName, QStringLiteral(UPDATE_CHECK_VERSION));
    } else {
        request.autoMode = parser.value(autoMode) == kAutoModeValue;
    }
    return request;
}

QStringList autoModeArguments()
{
    return {QStringLiteral("-r"), kAutoModeValue};
}

bool isAutoModeCommandLine(int argc, const char *const *argv)
{
    const LaunchRequest request = parseCommandLine(argc, argv);
    return request.action == LaunchRequest::Action::RunUpdate && request.autoMode;
}
