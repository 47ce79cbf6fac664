/*
 * Turns the command line into an Options value, or into the reason it is refused. The option
 * objects below are built once, before main, and serve both to declare the options to the parser
 * and to ask it for their values. parseOptions looks at the syntax first, then at which options go
 * together, then at the values and paths, and leaves through refused at the first problem. Later
 * checks rely on fields filled earlier, so their order matters. The options are handed over after
 * the last check has passed, which is how main tells success from refusal.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

const QCommandLineOption kApp(QStringLiteral("app"), QStringLiteral("The payload: the application folder."),
                              QStringLiteral("PAYLOAD_DIR"));
const QCommandLineOption kResult(QStringLiteral("result"), QStringLiteral("The result file to start from."),
                                 QStringLiteral("RESULT_FILE"));
const QCommandLineOption kFrom(QStringLiteral("from"),
                               QStringLiteral("The version the board comes from, or all."),
                               QStringLiteral("VERSION|all"));
// Never read for a value: it states the default aloud, and parseOptions looks at it just to refuse
// it without --from or beside --not-downloaded.
const QCommandLineOption kDownloaded(QStringLiteral("downloaded"),
                                     QStringLiteral("With --from: the update is downloaded (default)."));
const QCommandLineOption kNotDownloaded(QStringLiteral("not-downloaded"),
                                        QStringLiteral("With --from: no update is waiting."));
const QCommandLineOption kJson(QStringLiteral("json"), QStringLiteral("Print one JSON document."));
// Because of the default, value() gives "text" when the option is absent; isSet() is needed to
// tell that from a --format text that was typed.
const QCommandLineOption kFormat(QStringLiteral("format"), QStringLiteral("text, json, gcc, sarif or junit."),
                                 QStringLiteral("text|json|gcc|sarif|junit"), QStringLiteral("text"));
const QCommandLineOption kBaseline(QStringLiteral("baseline"),
                                   QStringLiteral("Findings accepted earlier, which fail nothing."),
                                   QStringLiteral("FILE"));
const QCommandLineOption kWriteBaseline(QStringLiteral("write-baseline"),
                                        QStringLiteral("Write this run's findings as accepted."),
                                        QStringLiteral("FILE"));
const QCommandLineOption kBoardLibraries(QStringLiteral("board-libraries"),
                                         QStringLiteral("The board's libraries, one file name a line."),
                                         QStringLiteral("FILE"));
const QCommandLineOption
    kSessionDesktop(QStringLiteral("session-desktop"),
                    QStringLiteral("The board's session, as XDG_CURRENT_DESKTOP names it."),
                    QStringLiteral("NAME[:NAME]"));
const QCommandLineOption kVerbose(QStringLiteral("verbose"),
                                  QStringLiteral("Also print each start in full."));
const QCommandLineOption kFailOn(QStringLiteral("fail-on"),
                                 QStringLiteral("Exit 1 on errors (default) or on warnings too."),
                                 QStringLiteral("error|warning"), QStringLiteral("error"));
// The short -v belongs to the version, so --verbose has its long form alone.
const QCommandLineOption kVersion(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                  QStringLiteral("Show the version."));
// The help text spells out this default of 10 by hand, so a change here needs one there.
const QCommandLineOption kMaxStarts(QStringLiteral("max-starts"),
                                    QStringLiteral("Starts of the tool before the run counts as a loop."),
                                    QStringLiteral("N"), QStringLiteral("10"));
// The default is given as text, like a typed value, and passes through the same number check in
// parseOptions. The description and help() take it from the same constant, so they cannot disagree
// with it.
const QCommandLineOption kIdleLimit(
    QStringLiteral("idle-limit"),
    QStringLiteral("Seconds after the tool's last journal event or command before a start counts as staying "
                   "open (default %1).")
        .arg(kDefaultIdleLimitSeconds),
    QStringLiteral("SECONDS"), QString::number(kDefaultIdleLimitSeconds));
const QCommandLineOption kStartLimit(
    QStringLiteral("start-limit"),
    QStringLiteral("Seconds from the launch of a start to the tool's first journal event or command before "
                   "it counts as not started (default %1).")
        .arg(kDefaultStartLimitSeconds),
    QStringLiteral("SECONDS"), QString::number(kDefaultStartLimitSeconds));
const QCommandLineOption kWindow(QStringLiteral("window"),
                                 QStringLiteral("Show each start's dialog on the display."));
const QCommandLineOption kHelp(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                               QStringLiteral("Show this help."));

// Leaves `options` unset, which main answers by printing the reason and the usage and ending with
// the status for a bad command line.
ParsedOptions refused(const QString &why)
{
    ParsedOptions parsed;
    parsed.error = why;
    return parsed;
}

} // namespace

// Ends with a line break because main prints it as the last thing after an error, and help() puts
// its own text straight after it.
QString usage()
{
    return QStringLiteral(
        "usage: update_check-preview --app PAYLOAD_DIR (--result RESULT_FILE |\n"
        "       --from VERSION|all [--from VERSION]... [--downloaded | --not-downloaded])\n"
        "       [--format text|json|gcc|sarif|junit | --json] [--verbose] [--fail-on error|warning]\n"
        "       [--baseline FILE] [--write-baseline FILE] [--board-libraries FILE]\n"
        "       [--session-desktop NAME[:NAME]] [--max-starts N] [--idle-limit SECONDS]\n"
        "       [--start-limit SECONDS] [--window]\n"
        "       update_check-preview --help | --version\n");
}

QString help()
{
    // The arg() calls bind to the second literal before the + joins the two, so the usage text is
    // not searched for place markers. Each call fills the lowest marker left: the idle limit goes
    // to %1, the start limit to %2. Swapping the calls would swap the numbers.
    return usage() +
           QStringLiteral(
               "\n"
               "Checks an update payload and runs the real tool on a simulated board, start after start,\n"
               "until it hands over. Nothing reaches this machine.\n"
               "\n"
               "  --app PAYLOAD_DIR       the payload: the application folder as the board gets it\n"
               "  --result RESULT_FILE    the result file the board starts with, used as it is\n"
               "  --from VERSION          or a result file saying the board comes from VERSION; given\n"
               "                          again, each version in turn, a finding said once with the\n"
               "                          versions it holds for\n"
               "  --from all              every path through the configuration: the legacy preparation\n"
               "                          (1.0.7, 1.1.0, no result file) and a version below and at each\n"
               "                          BeforeVersion, each path previewed once\n"
               "  --downloaded            with --from: an update is waiting (the default)\n"
               "  --not-downloaded        with --from: no update is waiting\n"
               "  --format FORMAT         how to print: text, lines to read (default); json, one JSON\n"
               "                          document (its schema version in \"schemaVersion\"); gcc,\n"
               "                          FILE:LINE:COLUMN: SEVERITY: MESSAGE [CODE] lines, as compilers\n"
               "                          print them; sarif, a SARIF 2.1.0 log for code scanning; junit,\n"
               "                          JUnit XML, a test case for each check and file\n"
               "  --json                  the same as --format json\n"
               "  --verbose               also print each start: its step plan, log, commands, state\n"
               "                          changes and journal\n"
               "  --fail-on error|warning exit 1 on errors (default), or on warnings too\n"
               "  --baseline FILE         findings accepted earlier (by code, file and key) fail nothing;\n"
               "                          an accepted finding no longer made is told as an info\n"
               "  --write-baseline FILE   write this run's errors and warnings to FILE as accepted\n"
               "  --board-libraries FILE  the libraries of the boards, one file name a line (default: the\n"
               "                          reference board's)\n"
               "  --session-desktop NAMES the boards' desktop session, as XDG_CURRENT_DESKTOP names it,\n"
               "                          for the autostart's OnlyShowIn and NotShowIn\n"
               "  --max-starts N          starts before the run counts as a loop (default 10)\n"
               "  --idle-limit SECONDS    a start still running this long after the tool's last journal\n"
               "                          event or command stays open on the board (default %1)\n"
               "  --start-limit SECONDS   the sandbox's set-up and the tool's start-up up to its first\n"
               "                          journal event or command (default %2)\n"
               "  --window                show each start's dialog on the display (DISPLAY), as on the\n"
               "                          board, instead of drawing it offscreen\n"
               "  -h, --help              show this help\n"
               "  -v, --version           show the version\n"
               "\n"
               "Exit status: 0 no finding at the --fail-on level, 1 findings at that level (or the payload\n"
               "could not be copied), 2 a command line refused, 3 the sandbox cannot start here.\n"
               "\n"
               "Each finding has a stable code, a severity (error, warning, info), the file, the key (a "
               "JSON\n"
               "pointer) and the line and column where the file has them. The codes and the JSON document\n"
               "are explained in the release engineer's guide, docs/release-guide.md, under \"Findings\"\n"
               "and \"The JSON form\".\n")
               .arg(kDefaultIdleLimitSeconds)
               .arg(kDefaultStartLimitSeconds);
}

ParsedOptions parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOptions({kApp, kResult, kFrom, kDownloaded, kNotDownloaded, kJson, kFormat, kVerbose, kFailOn,
                       kBaseline, kWriteBaseline, kBoardLibraries, kSessionDesktop, kMaxStarts, kIdleLimit,
                       kStartLimit, kWindow, kHelp, kVersion});
    // parse() reports a problem through its return value, where process() would print and end the
    // program itself. An unknown option or a missing value is refused here, even when --help
    // stands beside it.
    if (!parser.parse(arguments))
        return refused(parser.errorText());
    // Answered before the required options are looked at, so that --help works without --app.
    // Given with --version, help wins.
    if (parser.isSet(kHelp)) {
        ParsedOptions parsed;
        parsed.helpAsked = true;
        return parsed;
    }
    if (parser.isSet(kVersion)) {
        ParsedOptions parsed;
        parsed.versionAsked = true;
        return parsed;
    }
    // Every argument belongs to an option; a folder given without --app in front of it ends here,
    // named in the message.
    if (!parser.positionalArguments().isEmpty())
        return refused(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    if (!parser.isSet(kApp))
        return refused(QStringLiteral("--app is required"));
    // Equal means both given or neither given; just one of the two passes.
    if (parser.isSet(kResult) == parser.isSet(kFrom))
        return refused(QStringLiteral("give one of --result and --from"));
    if ((parser.isSet(kDownloaded) || parser.isSet(kNotDownloaded)) && !parser.isSet(kFrom))
        return refused(QStringLiteral("--downloaded and --not-downloaded go with --from"));
    if (parser.isSet(kDownloaded) && parser.isSet(kNotDownloaded))
        return refused(QStringLiteral("give --downloaded or --not-downloaded, not both"));

    Options options;
    options.payloadDir = parser.value(kApp);
    options.resultFile = parser.value(kResult);
    // Stays empty with --result, which is how startingResult in main knows to read the result file
    // instead of making one from a version.
    options.fromVersions = parser.values(kFrom);
    // "all" passes when it is the one value. Beside 1.0.7, or given twice, it is refused.
    if (options.fromVersions.size() > 1 && options.fromVersions.contains(kEveryVersion))
        return refused(QStringLiteral("--from all takes in every version; give no other --from"));

    // Also true with --result, where it has no effect: startingResult uses it just for a version.
    options.downloaded = !parser.isSet(kNotDownloaded);
    const QString format = parser.value(kFormat);
    // The isSet() test on --format lets --json stand alone, although the format then reads "text"
    // by default. --json --format json passes as a repetition, and --json --format text is
    // refused.
    if (parser.isSet(kJson) && parser.isSet(kFormat) && format != QLatin1String("json"))
        return refused(QStringLiteral("--json and --format %1 contradict each other").arg(format));
    // The flag is tested before the text, since --json alone leaves the format reading "text". For
    // text itself no branch assigns anything, so the field keeps its initial value.
    if (parser.isSet(kJson) || format == QLatin1String("json"))
        options.format = OutputFormat::Json;
    else if (format == QLatin1String("gcc"))
        options.format = OutputFormat::Gcc;
    else if (format == QLatin1String("sarif"))
        options.format = OutputFormat::Sarif;
    else if (format == QLatin1String("junit"))
        options.format = OutputFormat::Junit;
    else if (format != QLatin1String("text"))
        return refused(QStringLiteral("--format takes text, json, gcc, sarif or junit"));
    options.verbose = parser.isSet(kVerbose);
    const QString failOn = parser.value(kFailOn);
    // The comparison is exact, so "Warning" is refused; past this point a value other than
    // "warning" can only be "error".
    if (failOn != QLatin1String("error") && failOn != QLatin1String("warning"))
        return refused(QStringLiteral("--fail-on takes error or warning"));
    options.failOnWarning = failOn == QLatin1String("warning");
    bool isNumber = false;
    // toInt() sets the flag anew at each call, so one variable serves all three numbers. "2.5",
    // "ten" and a number too large for an int clear it; "0" and "-3" are numbers but fail the
    // lower bound. With 0 allowed, the loops over the starts in main would not run the tool once.
    options.maxStarts = parser.value(kMaxStarts).toInt(&isNumber);
    if (!isNumber || options.maxStarts < 1)
        return refused(QStringLiteral("--max-starts takes a number of 1 or more"));
    options.idleLimitSeconds = parser.value(kIdleLimit).toInt(&isNumber);
    if (!isNumber || options.idleLimitSeconds < 1)
        return refused(QStringLiteral("--idle-limit takes a number of seconds, 1 or more"));
    options.startLimitSeconds = parser.value(kStartLimit).toInt(&isNumber);
    if (!isNumber || options.startLimitSeconds < 1)
        return refused(QStringLiteral("--start-limit takes a number of seconds, 1 or more"));
    options.window = parser.isSet(kWindow);
    // Reads the versions through `options`, so it has to come after fromVersions is filled.
    if (options.window && previewsSeveralVersions(options))
        return refused(QStringLiteral("--window shows one board: give one --from"));
    // Holds for a DISPLAY set to nothing as well as for one not set.
    if (options.window && qEnvironmentVariableIsEmpty("DISPLAY"))
        return refused(QStringLiteral("--window needs a display, and DISPLAY is not set"));
    // A wrong path is refused here, before main makes a sandbox or starts a run. A relative path
    // is taken from the current folder, and an empty one counts as no folder.
    if (!QFileInfo(options.payloadDir).isDir())
        return refused(QStringLiteral("no payload folder at %1").arg(options.payloadDir));
    // Without the isSet() test each run with --from would be refused, since its result file is the
    // empty path, which is no file.
    if (parser.isSet(kResult) && !QFileInfo(options.resultFile).isFile())
        return refused(QStringLiteral("no result file at %1").arg(options.resultFile));
    options.baselineFile = parser.value(kBaseline);
    // main takes an empty baselineFile to mean that no baseline was asked for. An empty name typed
    // after --baseline is refused here, so it cannot pass for that.
    if (parser.isSet(kBaseline) && !QFileInfo(options.baselineFile).isFile())
        return refused(QStringLiteral("no baseline at %1").arg(options.baselineFile));
    options.writeBaselineFile = parser.value(kWriteBaseline);
    // The file need not exist yet, so its presence is not checked. An empty name has to be
    // refused, because finishRun takes it as not asked for and would write nothing without a word.
    if (parser.isSet(kWriteBaseline) && options.writeBaselineFile.isEmpty())
        return refused(QStringLiteral("--write-baseline takes a file"));
    // Left empty when the option is absent, which makes boardLibraries in main read the built-in
    // list.
    options.boardLibrariesFile = parser.value(kBoardLibraries);
    if (parser.isSet(kBoardLibraries) && !QFileInfo(options.boardLibrariesFile).isFile())
        return refused(
            QStringLiteral("no list of the board's libraries at %1").arg(options.boardLibrariesFile));
    // "A:B" gives A and B, and "A::B" gives the same, as empty parts are dropped. Without the
    // option the list is empty, which is allowed; the check below refuses an empty list just when
    // the option was typed, as with ":" alone.
    options.sessionDesktops = parser.value(kSessionDesktop).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parser.isSet(kSessionDesktop) && options.sessionDesktops.isEmpty())
        return refused(QStringLiteral("--session-desktop takes a desktop's name"));

    ParsedOptions parsed;
    // The one place where `options` gets a value; a new check has to stand above it to have a say.
    parsed.options = options;
    return parsed;
}
