#include "options.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

const QCommandLineOption kApp(QStringLiteral("app"), QStringLiteral("The payload: the application folder."),
                              QStringLiteral("PAYLOAD_DIR"));
const QCommandLineOption kResult(QStringLiteral("result"), QStringLiteral("The result file to start from."),
                                 QStringLiteral("RESULT_FILE"));
const QCommandLineOption kFrom(QStringLiteral("from"), QStringLiteral("The version the board comes from."),
                               QStringLiteral("VERSION"));
const QCommandLineOption kDownloaded(QStringLiteral("downloaded"),
                                     QStringLiteral("With --from: the update is downloaded (default)."));
const QCommandLineOption kNotDownloaded(QStringLiteral("not-downloaded"),
                                        QStringLiteral("With --from: no update is waiting."));
const QCommandLineOption kJson(QStringLiteral("json"), QStringLiteral("Print one JSON document."));
const QCommandLineOption kMaxStarts(QStringLiteral("max-starts"),
                                    QStringLiteral("Starts of the tool before the run counts as a loop."),
                                    QStringLiteral("N"), QStringLiteral("10"));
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
const QCommandLineOption kHelp(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                               QStringLiteral("Show this help."));

ParsedOptions refused(const QString &why)
{
    ParsedOptions parsed;
    parsed.error = why;
    return parsed;
}

} // namespace

QString usage()
{
    return QStringLiteral(
               "usage: update_check-preview --app PAYLOAD_DIR (--result RESULT_FILE | --from VERSION\n"
               "       [--downloaded | --not-downloaded]) [--json] [--max-starts N]\n"
               "       [--idle-limit SECONDS] [--start-limit SECONDS]\n"
               "\n"
               "A start of the tool that is still running --idle-limit seconds (default %1) after its last\n"
               "journal event or command stays open on the board (finding stays-open). The sandbox's set-up\n"
               "and the tool's start-up, up to its first journal event or command, are bounded apart by\n"
               "--start-limit (default %2 s; finding tool-did-not-start).\n")
        .arg(kDefaultIdleLimitSeconds)
        .arg(kDefaultStartLimitSeconds);
}

ParsedOptions parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOptions({kApp, kResult, kFrom, kDownloaded, kNotDownloaded, kJson, kMaxStarts, kIdleLimit,
                       kStartLimit, kHelp});
    if (!parser.parse(arguments))
        return refused(parser.errorText());
    if (parser.isSet(kHelp)) {
        ParsedOptions parsed;
        parsed.helpAsked = true;
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty())
        return refused(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    if (!parser.isSet(kApp))
        return refused(QStringLiteral("--app is required"));
    if (parser.isSet(kResult) == parser.isSet(kFrom))
        return refused(QStringLiteral("give one of --result and --from"));
    if ((parser.isSet(kDownloaded) || parser.isSet(kNotDownloaded)) && !parser.isSet(kFrom))
        return refused(QStringLiteral("--downloaded and --not-downloaded go with --from"));
    if (parser.isSet(kDownloaded) && parser.isSet(kNotDownloaded))
        return refused(QStringLiteral("give --downloaded or --not-downloaded, not both"));

    Options options;
    options.payloadDir = parser.value(kApp);
    options.resultFile = parser.value(kResult);
    options.fromVersion = parser.value(kFrom);
    options.downloaded = !parser.isSet(kNotDownloaded);
    options.json = parser.isSet(kJson);
    bool isNumber = false;
    options.maxStarts = parser.value(kMaxStarts).toInt(&isNumber);
    if (!isNumber || options.maxStarts < 1)
        return refused(QStringLiteral("--max-starts takes a number of 1 or more"));
    options.idleLimitSeconds = parser.value(kIdleLimit).toInt(&isNumber);
    if (!isNumber || options.idleLimitSeconds < 1)
        return refused(QStringLiteral("--idle-limit takes a number of seconds, 1 or more"));
    options.startLimitSeconds = parser.value(kStartLimit).toInt(&isNumber);
    if (!isNumber || options.startLimitSeconds < 1)
        return refused(QStringLiteral("--start-limit takes a number of seconds, 1 or more"));
    if (!QFileInfo(options.payloadDir).isDir())
        return refused(QStringLiteral("no payload folder at %1").arg(options.payloadDir));
    if (parser.isSet(kResult) && !QFileInfo(options.resultFile).isFile())
        return refused(QStringLiteral("no result file at %1").arg(options.resultFile));

    ParsedOptions parsed;
    parsed.options = options;
    return parsed;
}
