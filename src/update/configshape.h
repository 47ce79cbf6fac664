#pragma once

#include "updateconfig.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The shape the tool expects of the update configuration: the five sections, each an object whose
// "NeedUpdate" is true or false and whose "BeforeVersion" is a version in a text, and a "TimeLimitSeconds"
// of whole seconds in a section or at the top level. The tool itself reads a
// configuration of any other shape without complaint (a misspelt key is passed over, "true" in quotes is
// false, a missing section is never due); these rules say where such a file differs from what was meant.
namespace ConfigShape {

struct Problem
{
    enum class Kind
    {
        UnknownSection,   // a key of the root that names no section
        SectionNotObject, // a section whose value is no object: nothing in it is read
        MissingSection,   // a section the file does not have: it is never due
        UnknownKey,       // a key of a section that the tool does not read
        WrongType,  // NeedUpdate not true or false, BeforeVersion no text, a time limit the tool won't use
        NotAVersion // BeforeVersion as a text that is no version: the section is not due
    };

    Kind kind = Kind::UnknownKey;
    QString pointer;    // JSON pointer to the key concerned: "/Lib/NeedUpdte"
    QString suggestion; // the name that was probably meant, for a near miss; empty when none is near
    // The section whose reading it changes; for an unknown name, the one it is near.
    std::optional<SectionId> section;
    // Whether the section was meant to run: NeedUpdate is true, or the section itself is missing or misnamed.
    bool affectsDueSection = false;
    QString message;
};

QList<Problem> check(const QJsonObject &root);

// Of `names`, the one that `word` is probably a slip for (case, one or two letters wrong, left out, added
// or swapped); empty when none is that near, or when `word` is one of them.
QString nearestName(const QString &word, const QStringList &names);

} // namespace ConfigShape
