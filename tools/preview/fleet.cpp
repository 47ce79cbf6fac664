/*
 * Works out which board versions are worth previewing, groups those that the tool would treat
 * alike, and merges the findings made for the groups into one list. versionsToPreview() gives the
 * versions, pathsOf() plans each and folds equal plans into one VersionPath with the payload files
 * it installs, and findingsOfEveryPath() and unusedFiles() then judge findings and files by those
 * install sets. The functions share no state beyond what they are handed; the payload folder is
 * read anew at several steps, so it has to stay unchanged from the first call to the last.
 */
#include "fleet.h"

#include "job.h"
#include "payloadfile.h"
#include "plan.h"
#include "sections.h"
#include "standarderror.h"
#include "statefile.h"
#include "version.h"

#include <QDir>
#include <QHash>

#include <algorithm>

namespace {

// The configuration `name` of the payload as the tool reads it; nothing when it cannot be read.
std::optional<UpdateConfig> configOf(const QString &payloadDir, const QString &name)
{
    // The read is limited to the payload folder and to StateFile::kMaxBytes.
    const std::optional<QByteArray> text =
        PayloadFile::readWhole(payloadDir + QLatin1Char('/') + name, payloadDir, StateFile::kMaxBytes);
    if (!text)
        return std::nullopt;
    const StateFile::Reading reading = StateFile::parse(*text);
    // Text that is no JSON object counts like a file that could not be read, so callers have one
    // case to handle: no configuration.
    if (reading.kind != StateFile::Reading::Kind::Object)
        return std::nullopt;
    return UpdateConfig::fromJson(reading.object);
}

// Equality by the same comparison that sorts the boundaries. Sorting by one rule and removing
// duplicates by another could leave equal versions in the list.
bool sameVersion(const QVersionNumber &left, const QVersionNumber &right)
{
    return Version::compare(left, right) == 0;
}

// Where the way through the plan changes: the first version after the legacy preparation's, and every
// BeforeVersion of both configurations, oldest first.
QList<QVersionNumber> boundariesOf(const QString &payloadDir)
{
    // The list starts with one entry, the last legacy version with its third number raised by one:
    // 1.1.0 gives 1.1.1. It is therefore not empty even without a readable configuration, and
    // everyVersion() relies on that when it takes the last element.
    QList<QVersionNumber> boundaries{QVersionNumber(kLastLegacyVersion.majorVersion(),
                                                    kLastLegacyVersion.minorVersion(),
                                                    kLastLegacyVersion.microVersion() + 1)};
    for (const QString &name : {UpdateConfig::kFileName, UpdateConfig::kLegacyVariantFileName}) {
        const std::optional<UpdateConfig> config = configOf(payloadDir, name);
        // A missing or unreadable configuration adds no boundaries; the other one still counts.
        if (!config)
            continue;
        for (SectionId id : kSectionsInRunOrder) {
            // A section without a usable BeforeVersion number sets no boundary.
            if (const std::optional<QVersionNumber> &limit = config->section(id).beforeVersionNumber)
                boundaries << *limit;
        }
    }
    std::sort(boundaries.begin(), boundaries.end(),
              [](const QVersionNumber &left, const QVersionNumber &right) {
                  return Version::compare(left, right) < 0;
              });
    // std::unique drops only neighbours that are equal, so the sort has to come first.
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end(), sameVersion), boundaries.end());
    return boundaries;
}

// A version just below `limit` and not below `previous` (the boundary before it, if any), as a person
// would write it: 1.1.4 below 1.1.5, 1.1.9 below 1.2.0. Nothing below 0.0.
std::optional<QVersionNumber> justBelow(const QVersionNumber &limit,
                                        const std::optional<QVersionNumber> &previous)
{
    // Normalizing strips trailing zeros, so 1.2.0 becomes 1.2 and 0.0 becomes empty. A list that
    // is not empty thus ends in a number other than zero, which the search for that number below
    // needs in order to stop.
    QList<int> numbers = limit.normalized().segments();
    if (numbers.isEmpty())
        return std::nullopt;
    while (numbers.size() < 3)
        numbers << 0;
    qsizetype last = numbers.size() - 1;
    while (numbers.at(last) == 0)
        --last;
    // Borrows as in a subtraction: for 1.2.0 the last number other than zero is the 2, which
    // becomes 1, and the zeros after it become 9, giving 1.1.9. In the same way 1.0.0 gives 0.9.9.
    numbers[last] -= 1;
    for (qsizetype i = last + 1; i < numbers.size(); ++i)
        numbers[i] = 9;
    const QVersionNumber below(numbers);
    // The 9 is a guess that can fall too low. With boundaries 1.1.12 and 1.2.0 the result 1.1.9
    // lies before 1.1.12 and would stand for the wrong stretch, so 1.1.12 itself is taken: it is
    // below 1.2.0 and has the earlier boundary behind it.
    if (previous && Version::compare(below, *previous) < 0)
        return previous;
    return below;
}

// Picks one version for each stretch between boundaries. With 1.1.0 as the last legacy version and
// 1.1.5 as the one BeforeVersion, the boundaries are 1.1.1 and 1.1.5. Below 1.1.1 lies 1.1.0,
// which is already there; below 1.1.5 comes 1.1.4; 1.1.5 itself closes the list.
QList<BoardVersion> everyVersion(bool downloaded, const QString &payloadDir)
{
    QList<BoardVersion> versions{
        {QStringLiteral("1.0.7"), StartingResult::fromVersion(QStringLiteral("1.0.7"), downloaded)},
        {kLastLegacyVersion.toString(),
         StartingResult::fromVersion(kLastLegacyVersion.toString(), downloaded)},
        {kNoResultFile, StartingResult::none()}};
    // The numbers already in the list. A board with no result file has no number and so has no
    // entry here.
    QList<QVersionNumber> taken{QVersionNumber(1, 0, 7), kLastLegacyVersion};
    const auto add = [&versions, &taken, downloaded](const QVersionNumber &version, bool highest) {
        // Compared as versions, not as text, so another way of writing a known version adds
        // nothing.
        if (std::any_of(taken.begin(), taken.end(),
                        [&version](const QVersionNumber &known) { return sameVersion(known, version); }))
            return;
        taken << version;
        versions.push_back(
            {version.toString(), StartingResult::fromVersion(version.toString(), downloaded), highest});
    };
    const QList<QVersionNumber> boundaries = boundariesOf(payloadDir);
    std::optional<QVersionNumber> previous;
    for (const QVersionNumber &boundary : boundaries) {
        if (const std::optional<QVersionNumber> below = justBelow(boundary, previous))
            add(*below, false);
        previous = boundary;
    }
    // The highest boundary goes in after the loop with its mark set, as the loop adds just the
    // versions below boundaries. pathsOf() uses the mark to tell this version from one that a user
    // named.
    add(boundaries.last(), true);
    return versions;
}

// What a start of the tool from `result` plans: from the preparation to the update's last section.
StartPlan wholePlan(const StartingResult &result, const UpdatePlan &plan, const QString &payloadDir)
{
    // The payload takes the place of the application folder, so the planned steps name their
    // sources inside the payload. filesInstalled() recognises them by that.
    UpdatePaths payload;
    payload.applicationDir = payloadDir;
    const std::optional<UpdateConfig> config =
        plan.resultDamaged ? std::nullopt : configOf(payloadDir, plan.configFile);
    // The kernel job inspects the packages as it is planned; what dpkg-deb says of them is told elsewhere.
    const StandardErrorPutAside quiet;
    return planStart(result.object, result.present, config, payload, true);
}

// Collects the payload files that the planned steps name, as paths relative to the payload such as
// "Lib/a.so", the form in which findings name their files. The jobs are asked for their planned
// steps; this function does not run the commands.
QSet<QString> filesInstalled(const StartingResult &result, const UpdatePlan &plan, const QString &payloadDir)
{
    QSet<QString> files;
    if (plan.resultDamaged)
        return files;
    const QDir payload(payloadDir);
    // The slash at the end keeps a neighbour apart: "/tmp/payload2/x" does not start with
    // "/tmp/payload/".
    const QString prefix = payload.absolutePath() + QLatin1Char('/');
    const auto note = [&files, &payload, &prefix](const QString &path) {
        if (path.startsWith(prefix))
            files.insert(payload.relativeFilePath(path));
    };
    for (const PlanPart &part : wholePlan(result, plan, payloadDir).parts) {
        for (const std::shared_ptr<Job> &job : part.jobs) {
            for (const Step &step : job->plannedSteps()) {
                if (step.install)
                    note(step.install->source);
                for (const Command &command : step.commands) {
                    for (const QString &argument : command.arguments) {
                        // An argument may be a whole command line, as one handed to a shell is, so
                        // it is split at spaces and each word is tested. Words that are not paths
                        // in the payload fail the prefix test and drop out.
                        for (const QString &word : argument.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                            note(word);
                    }
                }
            }
        }
    }
    return files;
}

// The folders whose files the sections install, relative to the payload: "Kernel", "Lib", ...
QStringList sectionFolders(const QString &payloadDir)
{
    UpdatePaths paths;
    paths.applicationDir = payloadDir;
    QStringList folders;
    for (SectionId id : kSectionsInRunOrder) {
        // A section without a folder of its own gives an empty path and is left out.
        const QString dir = sectionDir(paths, id);
        if (!dir.isEmpty())
            folders << QDir(payloadDir).relativeFilePath(dir);
    }
    return folders;
}

// The legacy preparation alone brings no update: only a section does.
bool runsASection(const UpdatePlan &plan)
{
    return !plan.dueSections.isEmpty();
}

// The update-does-nothing of `plan` and its echoes as info, for the version made up at the highest
// BeforeVersion: a board there has every boundary behind it, and the advice to raise one is not for it.
void tellDoesNothingAsExpected(UpdatePlan &plan)
{
    // Changes the finding itself and those that echo it. The finding gets a new message, in which
    // both places marked %1 take the version; an echo keeps its message and just drops to info.
    const QString code = QStringLiteral("update-does-nothing");
    plan.doesNothingExpected = true;
    for (Finding &finding : plan.findings) {
        if (finding.code == code && !finding.isEcho()) {
            finding.severity = Finding::Severity::Info;
            finding.message = QStringLiteral("the update does nothing on a board at version %1, the highest "
                                             "BeforeVersion: every section marked due has a BeforeVersion of "
                                             "%1 or lower, as for a board already up to date (a version "
                                             "--from all makes up)")
                                  .arg(plan.doesNothingFrom);
        } else if (finding.echoOf == code) {
            finding.severity = Finding::Severity::Info;
        }
    }
}

// True for a file below one of the folders, at whatever depth: "Lib/a.so" and "Lib/sub/a.so" both
// count for "Lib". "Lib" alone has no slash, "Lib/" has nothing after it and "/Lib/a" starts with
// one, so all three are refused.
bool isInSectionFolder(const QString &file, const QStringList &folders)
{
    const qsizetype slash = file.indexOf(QLatin1Char('/'));
    return slash > 0 && slash < file.size() - 1 && folders.contains(file.left(slash));
}

// What makes two findings the same one, whichever path made it.
QString identityOf(const Finding &finding)
{
    // The parts are joined with a NUL character so that text moving from one field to the next
    // cannot make two findings look alike. The versions are left out because they are what merging
    // adds up. A new field of Finding that tells findings apart has to be added here, or findings
    // that differ in it alone are merged.
    return QStringList{QString::number(int(finding.severity)),
                       finding.code,
                       finding.file,
                       finding.key,
                       QString::number(finding.line),
                       QString::number(finding.column),
                       QString::number(finding.start),
                       finding.section,
                       finding.message,
                       finding.echoOf}
        .join(QChar(0));
}

} // namespace

QList<BoardVersion> versionsToPreview(const QStringList &fromVersions, bool downloaded,
                                      const QString &payloadDir)
{
    // "all" wins wherever it stands in the list, and versions named beside it are dropped.
    if (fromVersions.contains(QStringLiteral("all")))
        return everyVersion(downloaded, payloadDir);
    QList<BoardVersion> versions;
    QStringList named;
    for (const QString &version : fromVersions) {
        // Repeats are found by their text, so 1.1 and 1.1.0 both stay; pathsOf() joins them if
        // their plans agree.
        if (named.contains(version))
            continue;
        named << version;
        versions.push_back({version, StartingResult::fromVersion(version, downloaded)});
    }
    return versions;
}

QList<VersionPath> pathsOf(const QList<BoardVersion> &versions, const QString &payloadDir)
{
    QList<VersionPath> paths;
    QList<bool> madeUpOnly; // of each path: it stands for the version made up at the highest boundary alone
    QHash<QString, qsizetype> pathOf;
    for (const BoardVersion &version : versions) {
        UpdatePlan plan = planUpdate(version.result, payloadDir);
        // The key of a path: two versions belong together when all five parts agree. The first one
        // met gives the path its result and plan.
        const QString way = QStringList{QString::number(plan.resultDamaged), QString::number(plan.downloaded),
                                        QString::number(plan.legacyPreparation), plan.configFile,
                                        plan.dueSections.join(QLatin1Char(','))}
                                .join(QChar(0));
        if (const auto known = pathOf.constFind(way); known != pathOf.constEnd()) {
            paths[*known].versions << version.name;
            // A second version shares the path, so it no longer stands for the made-up version
            // alone and its finding keeps its severity.
            madeUpOnly[*known] = false;
            continue;
        }
        // The size before the push is the index that the new path will have.
        pathOf.insert(way, paths.size());
        // Worked out before the plan is moved into the path, since it still reads the plan.
        QSet<QString> installs = filesInstalled(version.result, plan, payloadDir);
        paths.push_back({{version.name}, version.result, std::move(plan), std::move(installs)});
        madeUpOnly << version.madeUpAtHighestBoundary;
    }
    // Asked once all paths are known. If no path runs a section, the update does nothing for
    // anyone, and the warning has to stay a warning.
    const bool anyRunsASection = std::any_of(paths.begin(), paths.end(),
                                             [](const VersionPath &path) { return runsASection(path.plan); });
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (madeUpOnly.at(i) && anyRunsASection && !paths.at(i).plan.doesNothingFrom.isEmpty())
            tellDoesNothingAsExpected(paths[i].plan);
    }
    return paths;
}

QString versionsText(const QStringList &versions)
{
    // Covers one version and also an empty list, where value(0) gives an empty string instead of
    // failing.
    if (versions.size() < 2)
        return QStringLiteral("from ") + versions.value(0);
    // Both texts go into one arg() call, so a "%2" inside a version's name is not taken for a
    // placeholder.
    return QStringLiteral("from %1 and %2")
        .arg(versions.mid(0, versions.size() - 1).join(QStringLiteral(", ")), versions.last());
}

// Expects found to have an entry for each path, in the same order. The result keeps the order in
// which findings first turn up.
Findings findingsOfEveryPath(const QList<VersionPath> &paths, const QList<Findings> &found,
                             const QString &payloadDir)
{
    const QStringList folders = sectionFolders(payloadDir);
    QSet<QString> installedByAny;
    for (const VersionPath &path : paths)
        installedByAny.unite(path.installs);
    Findings merged;
    QHash<QString, qsizetype> indexOf;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        for (const Finding &finding : found.at(i)) {
            const bool ofSectionFile = isInSectionFolder(finding.file, folders);
            const bool installedSomewhere = ofSectionFile && installedByAny.contains(finding.file);
            // If path 0 does not install Lib/a.so but path 1 does, path 0's finding about it is
            // dropped, as the file plays no part for those boards. If no path installs the file,
            // the finding stays.
            if (installedSomewhere && !paths.at(i).installs.contains(finding.file))
                continue;
            const QString identity = identityOf(finding);
            const auto known = indexOf.constFind(identity);
            if (known == indexOf.constEnd()) {
                indexOf.insert(identity, merged.size());
                merged << finding;
                // A new entry starts without versions, whatever the finding carried, and gathers
                // them below.
                merged.last().versions.clear();
            }
            // Looked up again because the insert above may have invalidated the iterator.
            Finding &said = merged[indexOf.value(identity)];
            // A finding about a section file that no path installs is kept with an empty list of
            // versions.
            if (!ofSectionFile || installedSomewhere)
                said.versions += paths.at(i).versions;
        }
    }
    return merged;
}

Findings unusedFiles(const QList<VersionPath> &paths, const QString &payloadDir)
{
    QSet<QString> installedByAny;
    for (const VersionPath &path : paths)
        installedByAny.unite(path.installs);
    Findings unused;
    const QDir payload(payloadDir);
    for (const QString &folder : sectionFolders(payloadDir)) {
        const QString dir = payload.filePath(folder);
        if (!QFileInfo(dir).isDir() || !PayloadFile::isInside(dir, payloadDir))
            continue;
        // Qt leaves hidden files, dangling links and special files out of a listing unless asked,
        // and those are worth naming too. Sorting by name keeps the output the same from run to
        // run.
        for (const QString &name : QDir(dir).entryList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString file = folder + QLatin1Char('/') + name;
            if (!installedByAny.contains(file))
                unused << info(QStringLiteral("file-unused"), file,
                               QStringLiteral("no version installs it: the tool passes it over on every "
                                              "board; leave it out, or check its name"));
        }
    }
    return unused;
}
