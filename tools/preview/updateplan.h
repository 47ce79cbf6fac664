#pragma once

#include "finding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The result file the simulated board starts with, and where it came from.
struct StartingResult
{
    QByteArray text;    // as the board gets it
    QJsonObject object; // empty when the text is no JSON object
    bool isJson = true; // false: the tool takes the file for a damaged one
    QString origin;     // the file the engineer gave, or "--from" for one the preview wrote
    bool fromCommandLine = false;
    bool present = true; // false: the board has no result file at all, as one from an old version may

    static StartingResult fromFile(const QString &path);
    static StartingResult fromVersion(const QString &version, bool downloaded);
    static StartingResult none();
};

// What the tool will make of a payload and a result file, by the tool's own plan of a start: which way the
// first start takes and which configuration sections are due. The payload checks look only at the files
// that these steps use.
// The time limit a due section's commands run under: the configuration's, or each command's own default.
// The kernel's install is never ended at its limit; past it the tool only says that it takes longer.
struct SectionTimeLimit
{
    QString section;
    std::optional<int> configuredSeconds;
    int kernelInstallSeconds = 0; // for Kernel only
};

struct UpdatePlan
{
    bool downloaded = true;
    bool legacyPreparation = false;
    bool resultDamaged = false; // the tool runs nothing but the camera application
    QString configFile;         // the configuration the sections are read from, relative to the payload
    QStringList dueSections;    // in the tool's order
    QList<SectionTimeLimit> timeLimits; // of the due sections, in the same order
    QString doesNothingFrom; // the version on which sections marked due all stay undone; empty otherwise
    bool doesNothingExpected = false; // doesNothingFrom is made up at the highest BeforeVersion: an info
    Findings findings;                // the result file and the configuration: JSON, shape and versions
};

UpdatePlan planUpdate(const StartingResult &result, const QString &payloadDir);
