/*
 * Compares a parsed configuration with the expected shape and returns the differences as a list of
 * problems, changing nothing. check() goes through the root's keys first, then the top-level time
 * limit, then each section in run order, where checkSection() looks at the key names before the
 * values. Unknown names go through nearestName(), whose edit distance supplies the suggestion and
 * helps decide whether a section meant to run is affected. An empty list means that no rule here
 * was broken.
 */
#include "configshape.h"

#include "version.h"

#include <algorithm>
#include <vector>

namespace ConfigShape {

namespace {

// Letters changed, left out, added, or two neighbours swapped, each counted as one; case does not count.
int editDistance(const QString &left, const QString &right)
{
    // With case folded, "needupdate" is at distance 0 from "NeedUpdate", yet it is still a wrong
    // key, because the callers look keys up exactly.
    const QString a = left.toCaseFolded();
    const QString b = right.toCaseFolded();
    const qsizetype rows = a.size() + 1;
    const qsizetype columns = b.size() + 1;
    std::vector<int> d(std::size_t(rows * columns));
    // at(i, j) is the distance between the first i letters of a and the first j of b; the extra
    // row and column stand for the empty beginnings.
    auto at = [&](qsizetype i, qsizetype j) -> int & { return d[std::size_t(i * columns + j)]; };
    for (qsizetype i = 0; i < rows; ++i)
        at(i, 0) = int(i);
    for (qsizetype j = 0; j < columns; ++j)
        at(0, j) = int(j);
    for (qsizetype i = 1; i < rows; ++i) {
        for (qsizetype j = 1; j < columns; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            // The three choices are to drop a letter of a, to add one of b, or to keep or replace
            // the current pair.
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            // Two swapped neighbours cost one step instead of two replacements: for "Lbi" and
            // "Lib", at(3, 3) becomes at(1, 1) + 1 = 1. The bounds on i and j keep the indexes two
            // back inside the words.
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    return at(rows - 1, columns - 1);
}

QString pointerTo(const QString &section, const QString &key = QString())
{
    // "~" has to be escaped before "/": "a/b" becomes "a~1b", while the other order would escape
    // the new tilde too and give "a~01b".
    auto escaped = [](QString token) {
        return token.replace(QLatin1Char('~'), QStringLiteral("~0"))
            .replace(QLatin1Char('/'), QStringLiteral("~1"));
    };
    QString pointer = QLatin1Char('/') + escaped(section);
    // Null, the default, means the section itself; an empty but non-null key still adds its slash.
    if (!key.isNull())
        pointer += QLatin1Char('/') + escaped(key);
    return pointer;
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString didYouMean(const QString &suggestion)
{
    return suggestion.isEmpty() ? QString() : QStringLiteral("; did you mean %1?").arg(quoted(suggestion));
}

QStringList sectionNames()
{
    QStringList names;
    for (SectionId id : kSectionsInRunOrder)
        names << sectionName(id);
    return names;
}

void checkValues(const QJsonObject &object, SectionId id, QList<Problem> &problems)
{
    const QString name = sectionName(id);
    const QJsonValue needUpdate = object.value(UpdateConfig::kNeedUpdateKey);
    // A missing NeedUpdate, or one that is not a boolean, counts as false here, so a bad
    // BeforeVersion beside it is not flagged as affecting a due section.
    const bool marked = needUpdate.toBool(false);
    if (!needUpdate.isUndefined() && !needUpdate.isBool())
        problems.append({Problem::Kind::WrongType,
                         pointerTo(name, UpdateConfig::kNeedUpdateKey),
                         {},
                         id,
                         true,
                         QStringLiteral("NeedUpdate of %1 is %2, which the tool reads as false: %1 is never "
                                        "due; write true or false without quotes")
                             .arg(name, jsonText(needUpdate))});
    const QJsonValue limit = object.value(UpdateConfig::kBeforeVersionKey);
    // Leaving BeforeVersion out is allowed and reported nowhere.
    if (limit.isUndefined())
        return;
    // The type is tested first, so a bare number such as 1.1 is a WrongType and only a text can be
    // NotAVersion.
    if (!limit.isString())
        problems.append({Problem::Kind::WrongType,
                         pointerTo(name, UpdateConfig::kBeforeVersionKey),
                         {},
                         id,
                         marked,
                         QStringLiteral("BeforeVersion of %1 is %2, not a text: %1 is not due; write the "
                                        "version in quotes, as \"1.1.5\"")
                             .arg(name, jsonText(limit))});
    else if (!Version::parse(limit))
        problems.append({Problem::Kind::NotAVersion,
                         pointerTo(name, UpdateConfig::kBeforeVersionKey),
                         {},
                         id,
                         marked,
                         QStringLiteral("BeforeVersion of %1 is %2, which is no version (numbers joined by "
                                        "dots, as \"1.1.5\" or \"1.2.0-rc1\"): %1 is not due")
                             .arg(name, jsonText(limit))});
}

// A limit the tool cannot use is passed over: the commands keep their defaults.
void checkTimeLimit(const QJsonObject &object, const QString &pointer, const QString &whose,
                    std::optional<SectionId> id, QList<Problem> &problems)
{
    const QJsonValue limit = object.value(UpdateConfig::kTimeLimitKey);
    // timeLimitOf() decides what is usable; the range appears here only in the message, which must
    // follow if that rule changes.
    if (limit.isUndefined() || UpdateConfig::timeLimitOf(limit))
        return;
    problems.append({Problem::Kind::WrongType,
                     pointer,
                     {},
                     id,
                     false,
                     QStringLiteral("TimeLimitSeconds of %1 is %2, which the tool does not use: its commands "
                                    "keep their own limits; write a whole number of seconds from 1 to 86400")
                         .arg(whose, jsonText(limit))});
}

void checkSection(const QJsonObject &root, SectionId id, QList<Problem> &problems)
{
    const QString name = sectionName(id);
    const QJsonValue value = root.value(name);
    // The caller makes sure the key exists, since an absent one would be reported here as a value
    // that is not an object.
    if (!value.isObject()) {
        problems.append({Problem::Kind::SectionNotObject,
                         pointerTo(name),
                         {},
                         id,
                         true,
                         QStringLiteral("%1 is %2, not an object: nothing in it is read and %1 is never due")
                             .arg(name, jsonText(value))});
        return;
    }
    const QJsonObject object = value.toObject();
    const QStringList known{UpdateConfig::kNeedUpdateKey, UpdateConfig::kBeforeVersionKey,
                            UpdateConfig::kTimeLimitKey};
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (known.contains(it.key()))
            continue;
        const QString suggestion = nearestName(it.key(), known);
        // A misspelt key matters only while the right one is absent. If both are there, the
        // suggestion is still made, but without a consequence.
        const bool meantNeedUpdate =
            suggestion == UpdateConfig::kNeedUpdateKey && !object.contains(UpdateConfig::kNeedUpdateKey);
        const bool meantLimit = suggestion == UpdateConfig::kBeforeVersionKey &&
                                !object.contains(UpdateConfig::kBeforeVersionKey);
        const QString consequence =
            meantNeedUpdate ? QStringLiteral(" Without NeedUpdate %1 is never due.").arg(name)
            : meantLimit    ? QStringLiteral(" Without BeforeVersion %1 is due only for boards from 1.1.0 "
                                                "or earlier.")
                               .arg(name)
                         : QString();
        // For "NeedUpdte" in Lib the message ends: did you mean "NeedUpdate"? Without NeedUpdate
        // Lib is never due. A misspelt NeedUpdate is flagged as affecting a due section whatever
        // its value, a misspelt BeforeVersion only when NeedUpdate is true.
        problems.append(
            {Problem::Kind::UnknownKey, pointerTo(name, it.key()), suggestion, id,
             meantNeedUpdate || (meantLimit && object.value(UpdateConfig::kNeedUpdateKey).toBool(false)),
             QStringLiteral("%1 has the key %2, which the tool does not read%3%4")
                 .arg(name, quoted(it.key()), didYouMean(suggestion), consequence)});
    }
    checkValues(object, id, problems);
    checkTimeLimit(object, pointerTo(name, UpdateConfig::kTimeLimitKey), name, id, problems);
}

} // namespace

QString nearestName(const QString &word, const QStringList &names)
{
    if (names.contains(word))
        return {};
    QString nearest;
    int best = 0;
    for (const QString &name : names) {
        const int distance = editDistance(word, name);
        // The length of the known name sets the tolerance. With two slips allowed for short names,
        // "Bin" would pass as "Lib".
        const int allowed = name.size() >= 6 ? 2 : 1;
        // The strict comparison lets the earlier name in the list win a tie.
        if (distance <= allowed && (nearest.isEmpty() || distance < best)) {
            nearest = name;
            best = distance;
        }
    }
    return nearest;
}

QList<Problem> check(const QJsonObject &root)
{
    QList<Problem> problems;
    // Absent sections that a misspelt key seems to stand for. With "Libs" and no "Lib", the slip
    // is reported once as an unknown section and not again as a missing one.
    QList<SectionId> meant;
    for (auto it = root.begin(); it != root.end(); ++it) {
        // The time limit is the one key of the root that is valid without naming a section.
        if (sectionNamed(it.key()) || it.key() == UpdateConfig::kTimeLimitKey)
            continue;
        const QString suggestion = nearestName(it.key(), sectionNames());
        const std::optional<SectionId> section = sectionNamed(suggestion);
        if (section && !root.contains(suggestion))
            meant << *section;
        problems.append(
            {Problem::Kind::UnknownSection, pointerTo(it.key()), suggestion, section, section.has_value(),
             QStringLiteral("%1 is no section the tool reads%2")
                 .arg(
                     quoted(it.key()),
                     section
                         ? didYouMean(suggestion) +
                               QStringLiteral(" %1 is never due as it stands").arg(suggestion)
                         : QStringLiteral(" (it reads %1)").arg(sectionNames().join(QStringLiteral(", "))))});
    }
    // This limit belongs to no section, so the problem carries none.
    checkTimeLimit(root, pointerTo(UpdateConfig::kTimeLimitKey), QStringLiteral("the configuration"),
                   std::nullopt, problems);
    // Walking the known sections rather than the file's keys is what finds the missing ones: an
    // empty root gives one MissingSection for each.
    for (SectionId id : kSectionsInRunOrder) {
        if (root.contains(sectionName(id)))
            checkSection(root, id, problems);
        else if (!meant.contains(id))
            problems.append({Problem::Kind::MissingSection,
                             pointerTo(sectionName(id)),
                             {},
                             id,
                             true,
                             QStringLiteral("no %1 section: %1 is never due").arg(sectionName(id))});
    }
    return problems;
}

} // namespace ConfigShape
