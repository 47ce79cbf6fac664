/*
 * Holds the update's JSON configuration, answers what its sections ask for and how long commands
 * may run, and gives it back as JSON. fromJson keeps the root as read, the sections' objects and
 * their parsed values. The marks change the last two together, and toJson lays the objects over
 * the untouched root, so keys this code does not know survive. Values that cannot be used are
 * passed over when read; unreadableLimits and oddValues put them into words.
 */
#include "updateconfig.h"

#include "timelimits.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A day: a limit beyond it is no limit a board would be waited for.
constexpr double kLongestTimeLimitSeconds = 24 * 60 * 60;

// The enumerator's value is the index into both section arrays, so it must stay below their size.
std::size_t indexOf(SectionId section)
{
    return std::size_t(section);
}

UpdateSection parseSection(const QJsonObject &object)
{
    UpdateSection section;
    // An absent key leaves the section's default. toBool accepts only a JSON boolean, so the
    // string "true" counts as false.
    if (object.contains(UpdateConfig::kNeedUpdateKey))
        section.needUpdate = object.value(UpdateConfig::kNeedUpdateKey).toBool(false);
    if (object.contains(UpdateConfig::kBeforeVersionKey)) {
        const QJsonValue beforeVersion = object.value(UpdateConfig::kBeforeVersionKey);
        section.beforeVersion = versionTextToInt(beforeVersion.toString());
        section.beforeVersionNumber = Version::parse(beforeVersion);
    }
    return section;
}

QString oddTimeLimitText(const QJsonValue &limit, const QString &section)
{
    const QString range = QString::number(qint64(kLongestTimeLimitSeconds));
    // The arg call with several arguments fills the places in one pass, so a "%2" inside the
    // quoted value stays as it is.
    if (section.isEmpty())
        return QCoreApplication::translate("UpdateConfig",
                                           "TimeLimitSeconds %1 at the top level is not a whole number of "
                                           "seconds from 1 to %2: it is not used.")
            .arg(jsonText(limit), range);
    return QCoreApplication::translate("UpdateConfig",
                                       "TimeLimitSeconds %1 of %2 is not a whole number of seconds from 1 "
                                       "to %3: it is not used.")
        .arg(jsonText(limit), section, range);
}

// `section` is empty for the top level.
QString oddTimeLimit(const QJsonObject &object, const QString &section)
{
    // An absent limit is not odd. The test is timeLimitOf itself, so the report agrees with what
    // the limits leave unused.
    const QJsonValue limit = object.value(UpdateConfig::kTimeLimitKey);
    if (limit.isUndefined() || UpdateConfig::timeLimitOf(limit))
        return {};
    return oddTimeLimitText(limit, section);
}

} // namespace

const QString UpdateConfig::kFileName = QStringLiteral("OTA_UpdateConfig.json");
const QString UpdateConfig::kLegacyVariantFileName = QStringLiteral("OTA_UpdateConfig_From107.json");
const QString UpdateConfig::kNeedUpdateKey = QStringLiteral("NeedUpdate");
const QString UpdateConfig::kBeforeVersionKey = QStringLiteral("BeforeVersion");
const QString UpdateConfig::kTimeLimitKey = QStringLiteral("TimeLimitSeconds");

std::optional<int> UpdateConfig::timeLimitOf(const QJsonValue &value)
{
    const double seconds = value.toDouble(-1);
    // The range is tested before the cast, since a double too large for qint64 has no defined
    // conversion. 86400 passes; 0, 86401, 1.5 and the string "120" do not.
    if (!value.isDouble() || seconds < 1 || seconds > kLongestTimeLimitSeconds || seconds != qint64(seconds))
        return std::nullopt;
    return int(seconds);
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

// A section that is not an object is never due, so never changed: it is written back as it was read.
QJsonObject UpdateConfig::toJson() const
{
    QJsonObject root = m_root;
    for (SectionId section : kSectionsInRunOrder) {
        const QJsonValue read = m_root.value(sectionName(section));
        // A section absent from the root is written too, as an empty object unless a mark has put
        // something in it.
        if (read.isUndefined() || read.isObject())
            root.insert(sectionName(section), m_objects[indexOf(section)]);
    }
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
    // Both copies change together: toJson writes the object, and section() answers from the parsed
    // value.
    m_objects[indexOf(section)].insert(UpdateConfig::kNeedUpdateKey, false);
    m_sections[indexOf(section)].needUpdate = false;
}

bool UpdateConfig::markToRun(SectionId section)
{
    const QJsonValue read = m_root.value(sectionName(section));
    // toJson writes such a value back as it was read, so a mark on it would be lost. An absent
    // section can be marked and gains its object that way.
    if (!read.isUndefined() && !read.isObject())
        return false;
    m_objects[indexOf(section)].insert(UpdateConfig::kNeedUpdateKey, true);
    m_sections[indexOf(section)].needUpdate = true;
    return true;
}

QStringList UpdateConfig::unreadableLimits() const
{
    QStringList explanations;
    for (SectionId section : kSectionsInRunOrder) {
        const QJsonObject &object = sectionObject(section);
        const QJsonValue limit = object.value(UpdateConfig::kBeforeVersionKey);
        // Only a section that asks for the update is reported. The object read here is the one the
        // marks change, so markDone silences the report.
        if (object.value(UpdateConfig::kNeedUpdateKey).toBool(false) && !limit.isUndefined() &&
            !Version::parse(limit))
            explanations << QCoreApplication::translate(
                                "UpdateConfig", "BeforeVersion %1 of %2 is no version: %2 is not due.")
                                .arg(jsonText(limit), sectionName(section));
    }
    return explanations;
}

QStringList UpdateConfig::oddValues() const
{
    QStringList explanations;
    const QString topLevelLimit = oddTimeLimit(m_root, QString());
    if (!topLevelLimit.isEmpty())
        explanations << topLevelLimit;
    for (SectionId section : kSectionsInRunOrder) {
        const QString name = sectionName(section);
        // Taken from the root and not from the section's object, so the answer describes the
        // configuration as read, even after a mark.
        const QJsonValue read = m_root.value(name);
        if (read.isUndefined())
            continue;
        if (!read.isObject()) {
            explanations << QCoreApplication::translate(
                                "UpdateConfig",
                                "%1 is not an object (%2): %1 is not due, and it is kept as it is.")
                                .arg(name, jsonText(read));
            continue;
        }
        const QJsonValue needUpdate = read.toObject().value(UpdateConfig::kNeedUpdateKey);
        if (!needUpdate.isUndefined() && !needUpdate.isBool())
            explanations << QCoreApplication::translate(
                                "UpdateConfig",
                                "NeedUpdate %1 of %2 is neither true nor false: %2 is not due.")
                                .arg(jsonText(needUpdate), name);
        const QString sectionLimit = oddTimeLimit(read.toObject(), name);
        if (!sectionLimit.isEmpty())
            explanations << sectionLimit;
    }
    return explanations;
}

std::optional<int> UpdateConfig::timeLimitSeconds(SectionId section) const
{
    // The section's own limit comes first, then the top level's, then none. With 900 in the
    // section and 600 at the top the answer is 900; with the string "900" in the section it is
    // 600.
    if (const std::optional<int> own = timeLimitOf(sectionObject(section).value(kTimeLimitKey)))
        return own;
    return generalTimeLimitSeconds();
}

std::optional<int> UpdateConfig::generalTimeLimitSeconds() const
{
    return timeLimitOf(m_root.value(kTimeLimitKey));
}

int UpdateConfig::kernelInstallOverdueSeconds() const
{
    return timeLimitSeconds(SectionId::Kernel).value_or(TimeLimits::kKernelInstallSeconds);
}

QString jsonText(const QJsonValue &value)
{
    // QJsonDocument takes an array or an object but no bare value, so the value is wrapped in an
    // array and the two brackets are cut off: [true] becomes true.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

int versionTextToInt(QString version)
{
    // The dots are dropped and the digits read as one number: "1.0.7" gives 107. Text that is no
    // number gives 0.
    return version.remove(QLatin1Char('.')).toInt(nullptr, 10);
}
