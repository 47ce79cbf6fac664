#include "resultfile.h"

#include "updateconfig.h"
#include "version.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace ResultFile {

namespace {
const QString kLegacyPreparedKey = QStringLiteral("LegacyPrepared");
const QString kLegacyFailedKey = QStringLiteral("LegacyFailed");
const QString kFailedSectionsKey = QStringLiteral("FailedSections");
const QString kCountKey = QStringLiteral("Count");
const QString kKernelNotInstalledKey = QStringLiteral("KernelNotInstalled");
const QString kKernelPackageKey = QStringLiteral("KernelPackage");
const QString kFailedItemsKey = QStringLiteral("FailedItems");
const QString kRebootOwedKey = QStringLiteral("RebootOwed");
} // namespace

const QString kPath = QStringLiteral("/usr/local/Pellavo/OTAMessage.result");
const QString kFileName = QStringLiteral("OTAMessage.result");
const QString kDownloadedKey = QStringLiteral("OTADownloaded");
const QString kFromVersionKey = QStringLiteral("FromVersion");
const QString kLegacyAttemptsKey = QStringLiteral("LegacyAttempts");
const QString kUpdateAttemptsKey = QStringLiteral("UpdateAttempts");

OtaResultState stateOf(const QJsonObject &result, bool read)
{
    OtaResultState state;
    if (!read)
        return state;
    state.read = true;
    if (result.contains(kDownloadedKey))
        state.downloaded = result.value(kDownloadedKey).toBool(false);
    if (result.contains(kFromVersionKey)) {
        state.fromVersion = versionTextToInt(result.value(kFromVersionKey).toString());
        state.fromVersionNumber = Version::parse(result.value(kFromVersionKey));
    }
    if (result.contains(kLegacyPreparedKey))
        state.legacyPrepared = result.value(kLegacyPreparedKey) == reportedFromVersion(result);
    return state;
}

QStringList oddValues(const QJsonObject &result)
{
    const QJsonValue downloaded = result.value(kDownloadedKey);
    if (downloaded.isUndefined() || downloaded.isBool())
        return {};
    return {QCoreApplication::translate(
                "ResultFile", "OTADownloaded %1 is neither true nor false: no update is run for it.")
                .arg(jsonText(downloaded))};
}

QJsonValue reportedFromVersion(const QJsonObject &result)
{
    const QJsonValue fromVersion = result.value(kFromVersionKey);
    return fromVersion.isUndefined() ? QJsonValue(QJsonValue::Null) : fromVersion;
}

int failedAttemptsSoFar(const QJsonObject &result, const QString &key)
{
    const QJsonObject attempts = result.value(key).toObject();
    if (attempts.value(kFromVersionKey) != reportedFromVersion(result))
        return 0;
    return attempts.value(kCountKey).toInt(0);
}

QJsonObject withAttempts(const QJsonObject &result, const QString &key, int count)
{
    QJsonObject counted = result;
    counted.insert(key, QJsonObject{{kFromVersionKey, reportedFromVersion(result)}, {kCountKey, count}});
    return counted;
}

QJsonObject finished(const QJsonObject &result)
{
    QJsonObject handled = result;
    handled.insert(kDownloadedKey, false);
    return handled;
}

QJsonObject legacyPrepared(const QJsonObject &result, bool failed)
{
    QJsonObject recorded = failed ? withAttempts(result, kLegacyAttemptsKey, kMaxFailedAttempts) : result;
    recorded.insert(kLegacyPreparedKey, reportedFromVersion(result));
    if (failed)
        recorded.insert(kLegacyFailedKey, true);
    return recorded;
}

QJsonObject afterUpdate(const QJsonObject &result, const QStringList &failedSections, int failedAttempts,
                        bool configSaved)
{
    if (failedSections.isEmpty() && configSaved)
        return finished(result);
    QJsonObject recorded = result;
    if (!failedSections.isEmpty())
        recorded = withAttempts(result, kUpdateAttemptsKey, failedAttempts);
    if (!configSaved || failedAttempts >= kMaxFailedAttempts) {
        recorded.insert(kDownloadedKey, false);
        if (!failedSections.isEmpty())
            recorded.insert(kFailedSectionsKey, QJsonArray::fromStringList(failedSections));
    }
    return recorded;
}

QJsonObject kernelNotInstalled(const QJsonObject &result, const QString &packagePath)
{
    QJsonObject recorded = result;
    recorded.insert(kDownloadedKey, true);
    recorded.insert(kKernelNotInstalledKey, true);
    recorded.insert(kKernelPackageKey, packagePath);
    return recorded;
}

QJsonObject kernelInstalled(const QJsonObject &result)
{
    QJsonObject recorded = result;
    recorded.remove(kKernelNotInstalledKey);
    recorded.remove(kKernelPackageKey);
    return recorded;
}

QJsonObject withFailedItems(const QJsonObject &result, const QStringList &items)
{
    QJsonObject recorded = result;
    if (items.isEmpty())
        recorded.remove(kFailedItemsKey);
    else
        recorded.insert(kFailedItemsKey, QJsonArray::fromStringList(items));
    return recorded;
}

bool saysKernelNotInstalled(const QJsonObject &result)
{
    return result.value(kKernelNotInstalledKey).toBool(false);
}

QString kernelPackage(const QJsonObject &result)
{
    return result.value(kKernelPackageKey).toString();
}

QStringList givenUpSections(const QJsonObject &result)
{
    QStringList sections;
    for (const QJsonValue &section : result.value(kFailedSectionsKey).toArray())
        sections << section.toString();
    return sections;
}

bool saysLegacyGivenUp(const QJsonObject &result)
{
    return result.value(kLegacyFailedKey) == QJsonValue(true) &&
           result.value(kLegacyPreparedKey) == reportedFromVersion(result);
}

QJsonObject rearmed(const QJsonObject &result, bool legacyPreparation)
{
    QJsonObject armed = result;
    armed.insert(kDownloadedKey, true);
    armed.remove(kUpdateAttemptsKey);
    armed.remove(kFailedSectionsKey);
    if (legacyPreparation) {
        armed.remove(kLegacyPreparedKey);
        armed.remove(kLegacyFailedKey);
        armed.remove(kLegacyAttemptsKey);
    }
    return armed;
}

QJsonObject withRebootOwed(const QJsonObject &result, bool owed)
{
    QJsonObject recorded = result;
    if (owed)
        recorded.insert(kRebootOwedKey, true);
    else
        recorded.remove(kRebootOwedKey);
    return recorded;
}

bool saysRebootOwed(const QJsonObject &result)
{
    return result.value(kRebootOwedKey) == QJsonValue(true);
}

} // namespace ResultFile
