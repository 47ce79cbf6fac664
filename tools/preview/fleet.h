#pragma once

#include "finding.h"
#include "updateplan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// A version a board may come from, as the preview names it, and the result file the board starts with.
struct BoardVersion
{
    QString name; // "1.1.4", or kNoResultFile
    StartingResult result;
    // The version --from all makes up at the highest BeforeVersion: a board the update has nothing left
    // for, unless a section runs from every version.
    bool madeUpAtHighestBoundary = false;
};

// What the preview calls a board that has no result file at all.
inline const QString kNoResultFile = QStringLiteral("no result file");

// The versions --from names, in its order: each one given, or for "all" every version that the
// configuration and its legacy variant tell apart: the legacy preparation's (1.0.7, 1.1.0 and a board with
// no result file), a version just below each BeforeVersion, and the highest BeforeVersion itself.
QList<BoardVersion> versionsToPreview(const QStringList &fromVersions, bool downloaded,
                                      const QString &payloadDir);

// Versions that take the same way through the tool's plan: the same preparation, configuration and due
// sections. The preview runs the board once for them, from the first of them.
struct VersionPath
{
    QStringList versions;
    StartingResult result; // the first version's
    UpdatePlan plan;
    // The payload's files (relative to it) that the plan's steps install, or hand to a command, from the
    // preparation to the last section.
    QSet<QString> installs;
};

// When the update does nothing from the version made up at the highest BeforeVersion alone, that is
// what such a board should see, and told as info, as long as some other path runs a section.
QList<VersionPath> pathsOf(const QList<BoardVersion> &versions, const QString &payloadDir);

// "from 1.0.7, 1.1.0 and no result file"
QString versionsText(const QStringList &versions);

// The findings of each path (found.at(i) of paths.at(i)), each said once with the versions it holds for.
// A finding about a file of a section's folder holds for the paths that install the file; one about a file
// that no path installs holds for no version in particular.
Findings findingsOfEveryPath(const QList<VersionPath> &paths, const QList<Findings> &found,
                             const QString &payloadDir);

// The files of the sections' folders that no path installs, each named as unused.
Findings unusedFiles(const QList<VersionPath> &paths, const QString &payloadDir);
