#pragma once

#include <QString>
#include <QStringList>

// `update_check --retry [SECTION...]`: a service engineer, once the cause of a failure is mended, arms the
// update again for the next start instead of editing the state files by hand. It takes the start lock as a
// start does, so that it never interleaves with one, writes through the same code a start writes with
// (atomically, journaled), and refuses to touch a state file that does not read.
namespace Retry {

// The name that arms the legacy preparation again, beside the sections' names.
extern const QString kLegacyPreparationName;

// Whether `update_check --retry` takes the name.
bool isArmable(const QString &name);

struct Outcome
{
    int exitStatus = 0;
    // For standard output when armed, else why not, for standard error.
    QString text;
};

// The named sections (and "LegacyPreparation"), or without names all that were given up, armed for the
// next start of the tool in `applicationDir`; the text then says what that start will do, from its plan.
Outcome arm(const QStringList &names, const QString &applicationDir);

} // namespace Retry
