#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A dialog that has had nothing to do for this long is one that a person at the board would see stuck.
constexpr int kDefaultIdleLimitSeconds = 5;
// The sandbox's set-up and the tool's start-up take seconds on a busy machine; a minute is one that cannot
// be waited out.
constexpr int kDefaultStartLimitSeconds = 60;

// How the findings are printed: lines for a person, one JSON document, compiler-style lines
// (FILE:LINE:COLUMN: SEVERITY: MESSAGE [CODE]) for editors and CI logs, or what a pipeline shows natively:
// SARIF for code scanning, JUnit XML for test reports.
enum class OutputFormat
{
    Text,
    Json,
    Gcc,
    Sarif,
    Junit
};

// The value of --from that previews every version a board can come from.
inline const QString kEveryVersion = QStringLiteral("all");

// What the release engineer asked for on the command line.
struct Options
{
    QString payloadDir;
    QString resultFile; // --result: a result file to start from, copied as it is
    // --from, given once or more: a result file is written with each "FromVersion" in turn; "all" stands
    // for every version the configuration tells apart (kEveryVersion)
    QStringList fromVersions;
    bool downloaded = true;
    OutputFormat format = OutputFormat::Text;
    bool verbose = false;
    bool failOnWarning = false; // --fail-on warning: warnings fail the run as errors do
    int maxStarts = 10;
    int idleLimitSeconds = kDefaultIdleLimitSeconds;
    int startLimitSeconds = kDefaultStartLimitSeconds;
    bool window = false;        // --window: each start's dialog on the display (DISPLAY), not drawn offscreen
    QString baselineFile;       // --baseline: findings accepted earlier, which fail nothing
    QString writeBaselineFile;  // --write-baseline: where this run's findings are written as accepted
    QString boardLibrariesFile; // --board-libraries: the board's libraries; empty: the reference board's
    QStringList sessionDesktops; // --session-desktop: the board's session; empty: not known
};

struct ParsedOptions
{
    std::optional<Options> options;
    QString error; // why the command line was refused, when options is empty
    bool helpAsked = false;
    bool versionAsked = false;
};

// Whether the run previews more than one version, each path through the plan once.
inline bool previewsSeveralVersions(const Options &options)
{
    return options.fromVersions.size() > 1 || options.fromVersions.contains(kEveryVersion);
}

ParsedOptions parseOptions(const QStringList &arguments);

// The usage line, for a command line that was refused.
QString usage();
// Every option, the exit codes and where the findings are explained.
QString help();
