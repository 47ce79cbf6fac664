#include "updateconfig.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kNeedUpdateKey = QStringLiteral("NeedUpdate");
const QString kBeforeVersionKey = QStringLiteral("BeforeVersion");

std::size_t indexOf(SectionId section)
{
    return std::size_t(section);
}

UpdateSection parseSection(const QJsonObject &object)
{
    UpdateSection section;
    if (object.contains(kNeedUpdateKey))
        section.needUpdate = object.value(kNeedUpdateKey).toBool(false);
    if (object.contains(kBeforeVersionKey)) {
        const QJsonValue beforeVersion = object.value(kBeforeVersionKey);
        section.beforeVersion = versionTextToInt(beforeVersion.toString());
        section.beforeVersionNumber = Version::parse(beforeVersion);
    }
    return section;
}

} // namespace

const QString UpdateConfig::kFileName = QStringLiteral("OTA_UpdateConfig.json");
const QString UpdateConfig::kLegacyVariantFileName = QStringLiteral("OTA_UpdateConfig_From107.json");

QString sectionName(SectionId section)
{
    switch (section) {
    case SectionId::Kernel:
        return QStringLiteral("Kernel");
    case SectionId::AutoRun:
        return QStringLiteral("AutoRun");
    case SectionId::AptGet:
        return QStringLiteral("Apt_Get");
    case SectionId::Driver:
        return QStringLiteral("Driver");
    case SectionId::Lib:
        return QStringLiteral("Lib");
    }
    return {};
}

UpdateConfig UpdateConfig::fromJson(const QJsonObject &root)
{
    UpdateConfig config;
    config.m_root = root;
    for (SectionId section : kSectionsInRunOrder) {
        if (!root.contains(sectionName(section)))
            continue;
        config.m_objects[indexOf(section)] = root.value(sectionName(section)).toObject();
        config.m_sections[indexOf(section)] = parseSection(config.m_objects[indexOf(section)]);
    }
    return config;
}

QJsonObject UpdateConfig::toJson() const
{
    QJsonObject root = m_root;
    for (SectionId section : kSectionsInRunOrder)
        root.insert(sectionName(section), m_objects[indexOf(section)]);
    return root;
}

const UpdateSection &UpdateConfig::section(SectionId section) const
{
    return m_sections[indexOf(section)];
}

const QJsonObject &UpdateConfig::sectionObject(SectionId section) const
{
    return m_objects[indexOf(section)];
}

void UpdateConfig::markDone(SectionId section)
{
    m_objects[indexOf(section)].insert(kNeedUpdateKey, false);
    m_sections[indexOf(section)].needUpdate = false;
}

QStringList UpdateConfig::unreadableLimits() const
{
    QStringList explanations;
    for (SectionId section : kSectionsInRunOrder) {
        const QJsonObject &object = sectionObject(section);
        const QJsonValue limit = object.value(kBeforeVersionKey);
        if (object.value(kNeedUpdateKey).toBool(false) && !limit.isUndefined() && !Version::parse(limit))
            explanations << QStringLiteral("BeforeVersion %1 of %2 is no version: %2 is not due.")
                                .arg(jsonText(limit), sectionName(section));
    }
    return explanations;
}

QString jsonText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

int versionTextToInt(QString version)
{
    return version.remove(QLatin1Char('.')).toInt(nullptr, 10);
}
