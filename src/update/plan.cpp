#include "plan.h"

#include "job.h"
#include "legacypreparationjob.h"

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

bool needsLegacyPreparation(const OtaResultState &result)
{
    // The limit is inclusive: a board from 1.1.0 itself still needs the preparation, one from
    // 1.1.1 does not.
    const bool fromLegacyVersion =
        result.fromVersionNumber && Version::compare(*result.fromVersionNumber, kLastLegacyVersion) <= 0;
    return fromLegacyVersion && !result.legacyPrepared;
}

// The due sections' jobs in two parts: those that take effect at a boot, then the rest.
QList<PlanPart> updateParts(const QList<StartPlan::Section> &sections, const UpdatePaths &payload,
                            const UpdateConfig &config, bool autoMode)
{
    PlanPart first{PlanPart::Kind::RestartsFirst, {}, autoMode};
    PlanPart rest{PlanPart::Kind::Rest, {}, autoMode};
    for (const StartPlan::Section &section : sections) {
        if (!section.due())
            continue;
        const SectionKind &kind = sectionKind(section.id);
        (kind.restartsFirst ? first : rest).jobs << kind.planJob(payload, config);
    }
    return {first, rest};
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

const PlanPart *StartPlan::part(PlanPart::Kind kind) const
{
    for (const PlanPart &planned : parts) {
        if (planned.kind == kind)
            return &planned;
    }
    return nullptr;
}

QList<PlannedStep> StartPlan::progressSteps(int firstPart) const
{
    QList<PlannedStep> steps;
    int number = firstPart;
    for (const PlanPart &planned : parts) {
        if (planned.kind != PlanPart::Kind::RestartsFirst && planned.kind != PlanPart::Kind::Rest)
            continue;
        for (const std::shared_ptr<Job> &job : planned.jobs) {
            if (job->section())
                steps.append({*job->section(), job->plannedCommands(), number});
        }
        if (planned.restartsAfter && !planned.jobs.isEmpty())
            ++number;
    }
    return steps;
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

// A board prepared from an old version restarts before its update: the update's parts are those of the
// variant the preparation installs, numbered after it.
StartPlan planStart(const QJsonObject &result, bool resultRead, const std::optional<UpdateConfig> &config,
                    const UpdatePaths &payload, bool autoMode)
{
    StartPlan plan;
    plan.result = ResultFile::stateOf(result, resultRead);
    plan.legacyPreparation = needsLegacyPreparation(plan.result);
    if (plan.legacyPreparation)
        plan.configFile = UpdateConfig::kLegacyVariantFileName;
    const QString fromExplanation = fromVersionExplanation(result, plan.result);
    if (!fromExplanation.isEmpty())
        plan.explanations << fromExplanation;
    if (autoMode && ResultFile::saysRebootOwed(result))
        plan.parts << PlanPart{PlanPart::Kind::OwedRestart, {}, true};
    if (plan.legacyPreparation)
        plan.parts << PlanPart{
            PlanPart::Kind::Preparation, {std::make_shared<LegacyPreparationJob>(payload)}, true};
    if (plan.result.downloaded && config) {
        plan.sections = planSections(*config, plan.result.fromVersionNumber);
        plan.explanations += config->unreadableLimits();
    }
    if (config) {
        const QList<StartPlan::Section> sections =
            plan.legacyPreparation ? planSections(*config, plan.result.fromVersionNumber) : plan.sections;
        plan.parts += updateParts(sections, payload, *config, autoMode);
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
