#include "updateplan.h"

#include "plan.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <optional>

namespace {

QString payloadPath(const QString &payloadDir, const QString &file)
{
    return payloadDir + QLatin1Char('/') + file;
}

// The preparation installs its variant as the configuration, which the update then runs by. Without the
// variant the preparation fails at every start up to its last attempt; then the update runs by the
// configuration itself.
QString configFileUsed(const StartPlan &start, const QString &payloadDir)
{
    return QFileInfo::exists(payloadPath(payloadDir, start.configFile)) ? start.configFile
                                                                        : UpdateConfig::kFileName;
}

// The configuration, or nothing with the reason noted.
std::optional<UpdateConfig> readConfig(UpdatePlan &plan, const QString &payloadDir)
{
    QFile file(payloadPath(payloadDir, plan.configFile));
    if (!file.open(QIODevice::ReadOnly)) {
        plan.findings << warning(QStringLiteral("config-missing"), plan.configFile,
                                 QStringLiteral("no update configuration: no section will run"));
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        plan.findings << error(QStringLiteral("config-unreadable"), plan.configFile,
                               QStringLiteral("not a JSON object: no section will run"));
        return std::nullopt;
    }
    return UpdateConfig::fromJson(document.object());
}

void noteSections(UpdatePlan &plan, const UpdateConfig &config, const StartPlan &start)
{
    for (const QString &explanation : config.unreadableLimits())
        plan.findings << error(QStringLiteral("version-not-comparable"), plan.configFile, explanation);
    for (const StartPlan::Section &section : planSections(config, start.result.fromVersionNumber)) {
        if (section.due())
            plan.dueSections << sectionName(section.id);
        else if (section.reason == StartPlan::Reason::NotBeforeLimit)
            plan.findings << warning(
                QStringLiteral("section-not-due"), plan.configFile,
                QStringLiteral("%1 is marked due but does not run from version %2 (BeforeVersion %3)")
                    .arg(sectionName(section.id), start.result.fromVersionNumber->toString(),
                         config.section(section.id).beforeVersionNumber->toString()));
    }
}

} // namespace

UpdatePlan planUpdate(const QJsonObject &result, const QString &payloadDir)
{
    // The result file alone decides the way of the start and the configuration it reads.
    const StartPlan start = planStart(result, true, UpdateConfig());
    UpdatePlan plan;
    plan.downloaded = start.result.downloaded;
    plan.legacyPreparation = start.legacyPreparation;
    plan.configFile = configFileUsed(start, payloadDir);

    const QString fromExplanation = fromVersionExplanation(result, start.result);
    if (!fromExplanation.isEmpty()) {
        plan.findings << error(QStringLiteral("version-not-comparable"), ResultFile::kFileName,
                               fromExplanation);
        return plan;
    }
    if (!plan.downloaded)
        return plan;
    if (const std::optional<UpdateConfig> config = readConfig(plan, payloadDir))
        noteSections(plan, *config, start);
    return plan;
}
