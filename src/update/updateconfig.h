#pragma once

#include "sections.h"
#include "version.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// One section of the update configuration. It is due when needUpdate is set and the device came from a
// version strictly lower than beforeVersionNumber.
struct UpdateSection
{
    bool needUpdate = false;
    // The limit as the file's text reads with its dots removed; nothing is decided by it.
    int beforeVersion = 111;
    // The limit compared number by number; nothing when the file's text is no version.
    std::optional<QVersionNumber> beforeVersionNumber = QVersionNumber(1, 1, 1);

    bool isDueFor(const std::optional<QVersionNumber> &fromVersion) const
    {
        return needUpdate && fromVersion && beforeVersionNumber &&
               Version::compare(*fromVersion, *beforeVersionNumber) < 0;
    }
};

// The update configuration file: its root object, which keeps keys the tool does not know, and the five
// section objects with what the tool reads from them.
class UpdateConfig
{
public:
    static const QString kFileName;
    // The configuration that the preparation of a board from an old version installs in its place.
    static const QString kLegacyVariantFileName;
    // The keys of a section that the tool reads.
    static const QString kNeedUpdateKey;
    static const QString kBeforeVersionKey;
    // In a section, the time limit of each command of its work; at the top level, of the others.
    static const QString kTimeLimitKey;

    // A "TimeLimitSeconds" value as the tool takes it: a whole number of seconds from 1 to a day.
    static std::optional<int> timeLimitOf(const QJsonValue &value);

    // Sections the object lacks keep their defaults: nothing due.
    static UpdateConfig fromJson(const QJsonObject &root);
    // The root with the five section objects as they stand now.
    QJsonObject toJson() const;

    const UpdateSection &section(SectionId section) const;
    const QJsonObject &sectionObject(SectionId section) const;
    // Recorded as done: NeedUpdate false, so that no later start runs the section again.
    void markDone(SectionId section);
    // Wanted again, as `update_check --retry` asks: NeedUpdate true. A section that is not an object is
    // left as it is: false then.
    bool markToRun(SectionId section);

    // The explanation of every section that is marked due but whose limit is no version.
    QStringList unreadableLimits() const;
    // The explanation of every other value the tool cannot take as meant: a "NeedUpdate" that is not true
    // or false, a section that is not an object (kept as it is when saved), a "TimeLimitSeconds" that is
    // not a whole number of seconds.
    QStringList oddValues() const;

    // The section's own "TimeLimitSeconds", else the one at the top level; nothing when neither is usable.
    std::optional<int> timeLimitSeconds(SectionId section) const;
    // The top level's "TimeLimitSeconds", for the commands outside the sections' work.
    std::optional<int> generalTimeLimitSeconds() const;
    // When the kernel's install, which is never ended, is said to take longer than expected.
    int kernelInstallOverdueSeconds() const;

private:
    QJsonObject m_root;
    std::array<QJsonObject, kSectionsInRunOrder.size()> m_objects;
    std::array<UpdateSection, kSectionsInRunOrder.size()> m_sections;
};

// A value from a state file as it stands there, for the messages that explain it.
QString jsonText(const QJsonValue &value);

// The version rule of the files' texts: the dots removed, the rest read as a decimal number (0 if it is
// none).
int versionTextToInt(QString version);
