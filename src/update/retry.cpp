/*
 * Arms an update that was given up, so that the next start runs it again. arm() first goes through
 * a chain of refusals: the machine, the locks, the result file, what there is to arm, the files'
 * owner and the configuration. Each returns an Outcome before either state file is written. Then
 * it journals, saves the configuration, writes the result file and builds its text from the plan
 * of the next start. The order matters: the state files are read under the start lock, and the
 * result file is written last.
 */
#include "retry.h"

#include "exitstatus.h"
#include "journal.h"
#include "journalreport.h"
#include "kernelinstall.h"
#include "machineguard.h"
#include "startlock.h"
#include "updatepaths.h"
#include "updaterecords.h"

#include <QFileInfo>

#include <unistd.h>

namespace Retry {

// Not a section's name, so sectionNamed() does not find it; isArmable() and whatToArm() compare
// with it before they treat a name as a section.
const QString kLegacyPreparationName = QStringLiteral("LegacyPreparation");

namespace {

// Adds the command's prefix and the closing newline, so callers pass the bare sentence.
Outcome refused(int status, const QString &why)
{
    return {status, QStringLiteral("update_check: --retry: %1\n").arg(why)};
}

// Missing is not counted here: a missing file is answered with kNothingToRetry, a damaged or
// unreadable one with kDamagedStateFile.
bool isUnusable(const StateFile::Reading &reading)
{
    return reading.kind == StateFile::Reading::Kind::Damaged ||
           reading.kind == StateFile::Reading::Kind::Unreadable;
}

// A file that a start of another user (root, through sudo) rewrote would belong to that user, and the
// tool, which runs as the desktop user, could no longer record its progress in it.
QString ownerProblem(const QString &path)
{
    const QFileInfo file(path);
    // A missing file has no owner to compare and passes; arm() and refusalOfTheConfiguration()
    // answer for missing files themselves. The effective uid counts, because a file written by
    // this process would belong to it.
    if (!file.exists() || file.ownerId() == uint(::geteuid()))
        return {};
    return QStringLiteral("%1 belongs to uid %2, and this runs as uid %3: run it as the user the tool runs "
                          "as (the desktop user), so that the files stay theirs. Nothing is changed.")
        .arg(path)
        .arg(file.ownerId())
        .arg(::geteuid());
}

// Where a start would wait or refuse, a retry refuses: it never waits for the start to end.
std::optional<Outcome> refusalOfTheLocks(const KernelInstall::LockFolder &folder, StartLock &lock)
{
    // The lock's path is made from this folder, so the folder is judged before the lock is tried.
    if (!folder.check.passed())
        return refused(ExitStatus::kStartRunning,
                       QStringLiteral("%1. Nothing is changed.").arg(folder.check.untranslatedReason()));
    switch (lock.tryTake()) {
    case StartLock::Outcome::Taken:
        break;
    case StartLock::Outcome::Busy:
        return refused(ExitStatus::kStartRunning,
                       QStringLiteral("a start of the tool runs now (it holds %1). Nothing is changed; try "
                                      "again once it has ended.")
                           .arg(lock.path()));
    case StartLock::Outcome::Unavailable:
        return refused(ExitStatus::kStartRunning,
                       QStringLiteral("%1. Nothing is changed.").arg(lock.check().untranslatedReason()));
    }
    // A kernel install can outlast the start that began it and then holds only its own run lock,
    // so a free start lock is not enough. The start lock is taken first, so that no new start can
    // begin an install after this look.
    if (KernelInstall::runLockHeld(KernelInstall::runLockPath(folder.path)))
        return refused(ExitStatus::kStartRunning,
                       QStringLiteral("the kernel install of an earlier start runs on (it holds %1). Nothing "
                                      "is changed; try again once it has ended.")
                           .arg(KernelInstall::runLockPath(folder.path)));
    return std::nullopt;
}

// What one retry arms. The legacy preparation is kept apart from the sections because it has no
// entry to mark in the configuration; it reaches the files only through ResultFile::rearmed().
struct Armed
{
    QStringList sections;
    bool legacyPreparation = false;
};

// Without names: what was given up.
Armed whatToArm(const QStringList &names, const QJsonObject &result)
{
    Armed armed;
    if (names.isEmpty()) {
        // While the result's state reads as downloaded, no section is taken as given up. Unless
        // the legacy preparation was given up, arm() then refuses.
        if (!ResultFile::stateOf(result, true).downloaded)
            armed.sections = ResultFile::givenUpSections(result);
        armed.legacyPreparation = ResultFile::saysLegacyGivenUp(result);
        return armed;
    }
    // Named sections are taken whether or not they were given up. Repeats are dropped and the
    // order kept: "Lib Driver Lib LegacyPreparation" gives the sections Lib, Driver and the flag.
    for (const QString &name : names) {
        if (name == kLegacyPreparationName)
            armed.legacyPreparation = true;
        else if (!armed.sections.contains(name))
            armed.sections << name;
    }
    return armed;
}

// Checks and marks in one pass, but only in the memory of `records`. If the second of two sections
// is refused, the first stays marked there and never reaches the disk, since arm() returns before
// saveConfig().
std::optional<Outcome> refusalOfTheConfiguration(UpdateRecords &records, const UpdatePaths &paths,
                                                 const QStringList &sections)
{
    const StateFile::Reading reading = records.readConfig();
    if (isUnusable(reading))
        return refused(ExitStatus::kDamagedStateFile,
                       QStringLiteral("the update configuration %1 cannot be used (%2). Nothing is changed.")
                           .arg(paths.configFile(), reading.reason));
    if (reading.kind == StateFile::Reading::Kind::Missing)
        return refused(ExitStatus::kNothingToRetry,
                       QStringLiteral("there is no update configuration %1. Nothing is changed.")
                           .arg(paths.configFile()));
    for (const QString &name : sections) {
        // The optional is dereferenced without a test, so each name must be one that
        // sectionNamed() knows; isArmable() is the test for names that come from outside.
        if (!records.config().markToRun(*sectionNamed(name)))
            return refused(ExitStatus::kNothingToRetry,
                           QStringLiteral("%1 in %2 is not an object. Nothing is changed.")
                               .arg(name, paths.configFile()));
    }
    return std::nullopt;
}

QString armedText(const Armed &armed)
{
    QStringList names = armed.sections;
    if (armed.legacyPreparation)
        names << QStringLiteral("the legacy preparation");
    return names.join(QStringLiteral(", "));
}

// What the next start will do now, from the files just written, and a named section that its rule still
// keeps from being due.
QString whatTheNextStartDoes(const Armed &armed, const QString &applicationDir)
{
    const JournalReport::Sources sources = JournalReport::boardSources(applicationDir);
    const JournalReport::NextStart next = JournalReport::nextStartOf(sources, {});
    QString text = QStringLiteral("Armed for the next start: %1.\n").arg(armedText(armed));
    // The plan can be absent; then the text holds just the armed names and what nextStartText()
    // says.
    if (next.plan) {
        for (const StartPlan::Section &section : next.plan->sections) {
            // Arming marks a section but does not overrule its rule in the plan. A section that
            // was not armed gets no line here, even when it is not due.
            if (armed.sections.contains(sectionName(section.id)) && !section.due())
                text += QStringLiteral("%1 stays not due: %2.\n")
                            .arg(sectionName(section.id), reasonText(section.reason));
        }
    }
    return text + JournalReport::nextStartText(next, false);
}

} // namespace

// The comparison is exact and case-sensitive: "Lib" and "Apt_Get" are taken, "lib" and "AptGet"
// are not.
bool isArmable(const QString &name)
{
    return name == kLegacyPreparationName || sectionNamed(name).has_value();
}

// Expects names that isArmable() accepts; an empty list means whatever was given up.
Outcome arm(const QStringList &names, const QString &applicationDir)
{
    // The state files it writes are the board's: a developer's workstation gets them changed only on the
    // simulated device, as a start would.
    const MachineGuard::Decision decision = MachineGuard::decide(MachineGuard::factsOfThisProcess());
    if (!decision.allowed())
        return refused(ExitStatus::kFailed,
                       QStringLiteral("this machine is not the camera board: %1; nothing is changed. Run it "
                                      "on the simulated device (the sandbox), or set %2=1 to let it change "
                                      "this machine.")
                           .arg(decision.reason, QLatin1String(MachineGuard::kChangeThisMachineVariable)));
    UpdatePaths paths;
    paths.applicationDir = applicationDir;
    const KernelInstall::LockFolder folder = KernelInstall::lockFolder(paths.resultFile, paths.systemLockDir);
    // Declared here and not inside refusalOfTheLocks(), so that the lock object outlives the
    // checks and lasts through both writes.
    StartLock lock(StartLock::pathIn(folder.path));
    if (const std::optional<Outcome> refusal = refusalOfTheLocks(folder, lock))
        return *refusal;

    UpdateRecords records(paths);
    // Read after the lock is taken, so that no start can change the file between this reading and
    // the write that builds on it.
    records.readResult();
    const StateFile::Reading &result = records.resultReading();
    if (isUnusable(result))
        return refused(ExitStatus::kDamagedStateFile,
                       QStringLiteral("the result file %1 cannot be used (%2). Nothing is changed.")
                           .arg(paths.resultFile, result.reason));
    if (result.kind == StateFile::Reading::Kind::Missing)
        return refused(ExitStatus::kNothingToRetry,
                       QStringLiteral("there is no result file %1: no update to arm. Nothing is changed.")
                           .arg(paths.resultFile));
    // Comes before the names are looked at, so it also refuses a retry that names other sections.
    if (ResultFile::saysKernelNotInstalled(records.result()))
        return refused(ExitStatus::kKernelNotInstalled,
                       QStringLiteral("the kernel is not installed, and every start tries it again already. "
                                      "Nothing is changed."));
    const Armed armed = whatToArm(names, records.result());
    // Reached only without names: a list with at least one name yields a section or the flag.
    if (armed.sections.isEmpty() && !armed.legacyPreparation)
        return refused(ExitStatus::kNothingToRetry,
                       QStringLiteral("nothing was given up; name the sections to run again (update_check "
                                      "--retry Lib, say). Nothing is changed."));
    // Both files are checked, even when only the legacy preparation is armed and the configuration
    // will not be written.
    for (const QString &path : {paths.resultFile, paths.configFile()}) {
        const QString problem = ownerProblem(path);
        if (!problem.isEmpty())
            return refused(ExitStatus::kFailed, problem);
    }
    // The configuration is read only for sections, so a missing or damaged one does not stop a
    // retry of the legacy preparation alone.
    if (!armed.sections.isEmpty()) {
        if (const std::optional<Outcome> refusal = refusalOfTheConfiguration(records, paths, armed.sections))
            return *refusal;
    }

    Journal::open(Journal::pathBeside(paths.resultFile));
    // Recorded before the writes, so the journal shows the attempt even if one of them fails.
    Journal::record(JournalEvent::RetryArmed{armed.sections, armed.legacyPreparation, qint64(::geteuid())});
    // The configuration first: cut off between the two, the result file still says the update is over,
    // and nothing runs until a retry is made again.
    if (!armed.sections.isEmpty() && !records.saveConfig())
        return refused(ExitStatus::kFailed, QStringLiteral("%1 could not be written. The result file is "
                                                           "unchanged, so nothing runs for it.")
                                                .arg(paths.configFile()));
    // This write is what lets the next start run the update. Its refusal does not say that nothing
    // is changed, because the configuration may already be saved with its marks.
    if (!records.writeResult(ResultFile::rearmed(records.result(), armed.legacyPreparation)))
        return refused(ExitStatus::kFailed,
                       QStringLiteral("%1 could not be written: the next start does not run the update.")
                           .arg(paths.resultFile));
    Journal::flushToDisk();
    // The success status of a retry; the text is built after both writes because it describes what
    // they lead to.
    return {ExitStatus::kNothingToDo, whatTheNextStartDoes(armed, applicationDir)};
}

} // namespace Retry
