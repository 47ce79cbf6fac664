/*
 * Runs the one-time preparation and, separately, works out the steps that follow it. run() goes
 * through the entries, copies and configuration in a fixed order and gathers the results in one
 * outcome, so a failed copy does not keep the later ones from running. stepsAfter() reads the
 * variant instead of the configuration in force, since the variant is what later starts will find.
 */
#include "legacypreparationjob.h"

#include "jobreport.h"
#include "libjob.h"
#include "statefile.h"

#include <QFileInfo>

LegacyPreparationJob::LegacyPreparationJob(const UpdatePaths &paths) : m_paths(paths) {}

std::optional<QList<PlannedStep>>
LegacyPreparationJob::stepsAfter(const UpdatePaths &paths, const std::optional<QVersionNumber> &fromVersion,
                                 bool autoMode)
{
    const StateFile::Reading variant =
        StateFile::read(paths.applicationDir + QLatin1Char('/') + UpdateConfig::kLegacyVariantFileName);
    if (variant.kind != StateFile::Reading::Kind::Object)
        return std::nullopt;
    const QList<StartPlan::Section> sections =
        planSections(UpdateConfig::fromJson(variant.object), fromVersion);
    return splitIntoParts(plannedSteps(sections, paths), autoMode, 1);
}

LegacyPreparationJob::Copies LegacyPreparationJob::copiesOf(const UpdatePaths &paths)
{
    Copies copies;
    copies.libraries = QFileInfo(paths.libDir()).isDir();
    copies.drivers = QFileInfo(paths.driverDir()).isDir();
    copies.systemSettings = copies.drivers;
    return copies;
}

JobOutcome LegacyPreparationJob::run(JobReport &report)
{
    const Copies copies = copiesOf(m_paths);
    // The disks are synced between the groups, so a power cut during a later group leaves the
    // earlier ones written.
    JobOutcome outcome = report.runSteps(Steps::replaceDesktopEntries(m_paths.autoRunDir()));
    report.syncDisks(5);
    if (copies.libraries)
        outcome &= LibJob::copyAndLink(report, m_paths, nullptr);
    report.syncDisks(5);
    if (copies.drivers) {
        outcome &= report.runSteps(Steps::copyDrivers(m_paths.driverDir(), false));
        outcome &= report.runStep(Steps::copyUvcGadget(m_paths.driverDir()));
    }
    if (copies.systemSettings)
        outcome &= report.runStep(Steps::copySystemSettings(m_paths.autoRunDir()));
    report.syncDisks(5);
    // Comes after the copies, and also when one of them failed: no earlier result is tested here.
    outcome &=
        report.runDeciding(Steps::installConfigVariant(m_paths.applicationDir, m_paths.configFile()));
    return outcome;
}
