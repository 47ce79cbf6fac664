#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the release engineer asked for on the command line.
struct Options
{
    QString payloadDir;
    QString resultFile;  // --result: a result file to start from, copied as it is
    QString fromVersion; // --from: a result file is written with this "FromVersion"
    bool downloaded = true;
    bool json = false;
    int maxStarts = 10;
};

struct ParsedOptions
{
    std::optional<Options> options;
    QString error; // why the command line was refused, when options is empty
    bool helpAsked = false;
};

ParsedOptions parseOptions(const QStringList &arguments);

QString usage();
