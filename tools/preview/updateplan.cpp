#include "updateplan.h"

#include "texts.h"
#include "version.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace PayloadFiles {
const QString kResult = QStringLiteral("OTAMessage.result");
const QString kConfig = QStringLiteral("OTA_UpdateConfig.json");
const QString kLegacyVariant = QStringLiteral("OTA_UpdateConfig_From107.json");
} // namespace PayloadFiles

namespace {

const QStringList kSectionOrder{QStringLiteral("Kernel"), QStringLiteral("AutoRun"),
                                QStringLiteral("Apt_Get"), QStringLiteral("Driver"), QStringLiteral("Lib")};
const QString kFromVersionKey = QStringLiteral("FromVersion");
const QString kLegacyPreparedKey = QStringLiteral("LegacyPrepared");
const QVersionNumber kLastLegacyVersion(1, 1, 0);
// A board whose updater wrote no version is taken for the oldest one, which the legacy preparation is for.
const QVersionNumber kOldestVersion(1, 0, 7);

bool legacyAlreadyPrepared(const QJsonObject &result)
{
    const QJsonValue fromVersion = result.value(kFromVersionKey);
    const QJsonValue prepared = result.value(kLegacyPreparedKey);
    if (prepared.isUndefined())
        return false;
    return fromVersion.isUndefined() ? prepared.isNull() : prepared == fromVersion;
}

// Fills the due sections from the configuration, or notes why none can be read.
void readSections(UpdatePlan &plan, const QString &payloadDir, const QVersionNumber &fromVersion)
{
    QFile file(payloadDir + QLatin1Char('/') + plan.configFile);
    if (!file.open(QIODevice::ReadOnly)) {
        plan.findings << warning(QStringLiteral("config-missing"), plan.configFile,
                                 QStringLiteral("no update configuration: no section will run"));
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        plan.findings << error(QStringLiteral("config-unreadable"), plan.configFile,
                               QStringLiteral("not a JSON object: no section will run"));
        return;
    }
    for (const QString &name : kSectionOrder) {
        const QJsonObject section = document.object().value(name).toObject();
        if (!section.value(QStringLiteral("NeedUpdate")).toBool())
            continue;
        const QJsonValue beforeValue = section.value(QStringLiteral("BeforeVersion"));
        const std::optional<QVersionNumber> before = Version::parse(beforeValue);
        if (!before) {
            plan.findings << error(
                QStringLiteral("version-not-comparable"), plan.configFile,
                QStringLiteral("%1: BeforeVersion %2 cannot be compared, so the section never runs")
                    .arg(name, Texts::compactJson(beforeValue)));
        } else if (Version::compare(fromVersion, *before) < 0) {
            plan.dueSections << name;
        } else {
            plan.findings << warning(
                QStringLiteral("section-not-due"), plan.configFile,
                QStringLiteral("%1 is marked due but does not run from version %2 (BeforeVersion %3)")
                    .arg(name, fromVersion.toString(), before->toString()));
        }
    }
}

} // namespace

UpdatePlan planUpdate(const QJsonObject &result, const QString &payloadDir)
{
    UpdatePlan plan;
    const QJsonValue downloaded = result.value(QStringLiteral("OTADownloaded"));
    plan.downloaded = downloaded.isUndefined() || downloaded.toBool();

    const QJsonValue fromValue = result.value(kFromVersionKey);
    std::optional<QVersionNumber> fromVersion = kOldestVersion;
    if (!fromValue.isUndefined()) {
        fromVersion = Version::parse(fromValue);
        if (!fromVersion) {
            plan.findings << error(QStringLiteral("version-not-comparable"), PayloadFiles::kResult,
                                   QStringLiteral("FromVersion %1 cannot be compared: neither the legacy "
                                                  "preparation nor any section runs")
                                       .arg(Texts::compactJson(fromValue)));
            return plan;
        }
    }
    plan.legacyPreparation =
        Version::compare(*fromVersion, kLastLegacyVersion) <= 0 && !legacyAlreadyPrepared(result);

    // The preparation installs its variant as the configuration, which the update then runs by.
    const bool variantInstalled = plan.legacyPreparation && QFileInfo::exists(payloadDir + QLatin1Char('/') +
                                                                              PayloadFiles::kLegacyVariant);
    plan.configFile = variantInstalled ? PayloadFiles::kLegacyVariant : PayloadFiles::kConfig;
    if (plan.downloaded)
        readSections(plan, payloadDir, *fromVersion);
    return plan;
}
