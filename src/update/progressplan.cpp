#include "progressplan.h"

#include <QJsonArray>

#include <algorithm>
#include <optional>

namespace {

bool holdsSection(const QList<PlannedStep> &steps, SectionId section)
{
    return std::any_of(steps.cbegin(), steps.cend(),
                       [section](const PlannedStep &step) { return step.section == section; });
}

const QString kFromVersionKey = QStringLiteral("FromVersion");
const QString kStepsKey = QStringLiteral("Steps");
const QString kSectionKey = QStringLiteral("Section");
const QString kCommandsKey = QStringLiteral("Commands");
const QString kPartKey = QStringLiteral("Part");

} // namespace

QList<PlannedStep> wholeUpdate(const QList<PlannedStep> &recorded, const StartPlan &plan, int firstPart)
{
    const QList<PlannedStep> dueNow = plan.progressSteps(firstPart);
    const auto firstDue =
        std::find_if(recorded.cbegin(), recorded.cend(),
                     [&dueNow](const PlannedStep &step) { return holdsSection(dueNow, step.section); });
    if (firstDue == recorded.cend())
        return dueNow;
    QList<PlannedStep> whole;
    for (PlannedStep step : recorded) {
        if (step.part < firstDue->part) {
            step.doneEarlier = true;
            whole << step;
        }
    }
    return whole + plan.progressSteps(firstDue->part);
}

namespace UpdatePartsRecord {

const QString kKey = QStringLiteral("UpdateParts");

QJsonObject toJson(const QList<PlannedStep> &steps, const QJsonValue &fromVersion)
{
    QJsonArray array;
    for (const PlannedStep &step : steps)
        array.append(QJsonObject{
            {kSectionKey, sectionName(step.section)}, {kCommandsKey, step.commands}, {kPartKey, step.part}});
    return {{kFromVersionKey, fromVersion}, {kStepsKey, array}};
}

QList<PlannedStep> read(const QJsonObject &result)
{
    const QJsonObject record = result.value(kKey).toObject();
    if (record.value(kFromVersionKey) != result.value(kFromVersionKey))
        return {};
    QList<PlannedStep> steps;
    for (const QJsonValue &value : record.value(kStepsKey).toArray()) {
        const QJsonObject entry = value.toObject();
        const std::optional<SectionId> section = sectionNamed(entry.value(kSectionKey).toString());
        const int commands = entry.value(kCommandsKey).toInt(-1);
        const int part = entry.value(kPartKey).toInt(-1);
        if (!section || commands < 0 || part < 0)
            return {};
        steps.append({*section, commands, part});
    }
    return steps;
}

} // namespace UpdatePartsRecord
