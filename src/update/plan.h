#pragma once

#include "resultfile.h"
#include "updateconfig.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a start of the tool will do and why, from the result file and the configuration alone, as plain
// data: the tool follows it, and a preview of an update payload reads it.
struct StartPlan
{
    enum class Reason
    {
        Due,
        NotMarked,      // NeedUpdate is not true
        LimitNoVersion, // BeforeVersion is no version
        FromNoVersion,  // the result file's FromVersion is no version
        NotBeforeLimit  // the device came from the limit or a later version
    };

    struct Section
    {
        SectionId id;
        Reason reason;

        bool due() const { return reason == Reason::Due; }
    };

    OtaResultState result;
    // The board came from 1.1.0 or earlier and this update has not been prepared for yet.
    bool legacyPreparation = false;
    // The file, in the application directory, that the sections are read from at this start.
    QString configFile = UpdateConfig::kFileName;
    // In the order the update runs them; read from the configuration given, only when `result.downloaded`.
    QList<Section> sections;
    // Why a version cannot be compared, in the words of the log view.
    QStringList explanations;

    QStringList dueSectionNames() const;
};

// The last version whose boards need the legacy preparation before any update.
extern const QVersionNumber kLastLegacyVersion;

bool needsLegacyPreparation(const OtaResultState &result);

// The explanation of a from-version that is no version, empty when it is one.
QString fromVersionExplanation(const QJsonObject &result, const OtaResultState &state);

QList<StartPlan::Section> planSections(const UpdateConfig &config,
                                       const std::optional<QVersionNumber> &fromVersion);

// `config` is the configuration the update would read: after a legacy preparation, the variant that the
// preparation installs.
StartPlan planStart(const QJsonObject &result, bool resultRead, const UpdateConfig &config);

QString reasonText(StartPlan::Reason reason);
