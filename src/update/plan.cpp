/*
 * Derives the plan of a start from the result file's state and the configuration. planStart
 * settles the legacy preparation first, then the explanations, and lists the sections only once
 * the update is downloaded. A FromVersion that is no version rules out the preparation and every
 * section alike, and the plan then carries an explanation.
 */
#include "plan.h"

#include <QCoreApplication>

const QVersionNumber kLastLegacyVersion(1, 1, 0);

namespace {

// The first obstacle in this order is the one reported: an unmarked section says NotMarked even if
// its limit is unreadable too. isDueFor is reached only when both versions exist.
StartPlan::Reason reasonFor(const UpdateSection &section, const std::optional<QVersionNumber> &fromVersion)
{
    if (!section.needUpdate)
        return StartPlan::Reason::NotMarked;
    if (!section.beforeVersionNumber)
        return StartPlan::Reason::LimitNoVersion;
    if (!fromVersion)
        return StartPlan::Reason::FromNoVersion;
    return section.isDueFor(fromVersion) ? StartPlan::Reason::Due : StartPlan::Reason::NotBeforeLimit;
}

} // namespace

QStringList StartPlan::dueSectionNames() const
{
    QStringList names;
    for (const Section &section : sections) {
        if (section.due())
            names << sectionName(section.id);
    }
    return names;
}

bool needsLegacyPreparation(const OtaResultState &result)
{
    // The limit is inclusive: a board from 1.1.0 itself still needs the preparation, one from
    // 1.1.1 does not.
    const bool fromLegacyVersion =
        result.fromVersionNumber && Version::compare(*result.fromVersionNumber, kLastLegacyVersion) <= 0;
    return fromLegacyVersion && !result.legacyPrepared;
}

QString fromVersionExplanation(const QJsonObject &result, const OtaResultState &state)
{
    if (state.fromVersionNumber)
        return {};
    return QCoreApplication::translate("StartPlan",
                                       "FromVersion %1 is no version: no preparation and no section is due "
                                       "for it.")
        .arg(jsonText(result.value(ResultFile::kFromVersionKey)));
}

QList<StartPlan::Section> planSections(const UpdateConfig &config,
                                       const std::optional<QVersionNumber> &fromVersion)
{
    QList<StartPlan::Section> sections;
    for (SectionId id : kSectionsInRunOrder)
        sections.append({id, reasonFor(config.section(id), fromVersion)});
    return sections;
}

StartPlan planStart(const QJsonObject &result, bool resultRead, const UpdateConfig &config)
{
    StartPlan plan;
    plan.result = ResultFile::stateOf(result, resultRead);
    plan.legacyPreparation = needsLegacyPreparation(plan.result);
    // Only the file name changes here; the sections below still come from the config passed in, so
    // the caller must have loaded the matching one.
    if (plan.legacyPreparation)
        plan.configFile = UpdateConfig::kLegacyVariantFileName;
    const QString fromExplanation = fromVersionExplanation(result, plan.result);
    if (!fromExplanation.isEmpty())
        plan.explanations << fromExplanation;
    // Without a download the sections stay empty and none is due, though legacyPreparation may
    // still be set.
    if (plan.result.downloaded) {
        plan.sections = planSections(config, plan.result.fromVersionNumber);
        plan.explanations += config.unreadableLimits();
    }
    return plan;
}

QString reasonText(StartPlan::Reason reason)
{
    switch (reason) {
    case StartPlan::Reason::Due:
        return QStringLiteral("due");
    case StartPlan::Reason::NotMarked:
        return QStringLiteral("NeedUpdate is not true");
    case StartPlan::Reason::LimitNoVersion:
        return QStringLiteral("its BeforeVersion is no version");
    case StartPlan::Reason::FromNoVersion:
        return QStringLiteral("FromVersion is no version");
    case StartPlan::Reason::NotBeforeLimit:
        return QStringLiteral("the board comes from its BeforeVersion or later");
    }
    // Reached only by a value outside the enumeration, since each reason returns above.
    return {};
}
