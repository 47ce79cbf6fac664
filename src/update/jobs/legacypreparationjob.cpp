#include "legacypreparationjob.h"

#include "autorunjob.h"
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

// Every folder it copies from is checked, and the room for every file it installs, before anything is
// touched: a preparation that cannot succeed leaves the board as it was, for the next start to try again.
JobOutcome LegacyPreparationJob::run(JobReport &report)
{
    const Copies copies = copiesOf(m_paths);
    const DesktopEntrySwap swap = Steps::replaceDesktopEntries(m_paths.autoRunDir());
    const QList<Step> libraries = copies.libraries ? Steps::copyLibs(m_paths.libDir()) : QList<Step>();
    QList<Step> drivers;
    if (copies.drivers)
        drivers << Steps::copyDrivers(m_paths.driverDir(), false)
                << Steps::copyUvcGadget(m_paths.driverDir());
    const QList<Step> settings =
        copies.systemSettings ? Steps::copySystemSettings(m_paths.autoRunDir()) : QList<Step>();
    const Step variant = Steps::installConfigVariant(m_paths.applicationDir, m_paths.configFile());

    JobOutcome outcome = payloadFolderWithin(report, m_paths, m_paths.autoRunDir());
    if (copies.libraries)
        outcome &= payloadFolderWithin(report, m_paths, m_paths.libDir());
    if (copies.drivers)
        outcome &= payloadFolderWithin(report, m_paths, m_paths.driverDir());
    if (outcome.succeeded())
        outcome =
            roomFor(report, m_paths, swap.installs + libraries + drivers + settings + QList<Step>{variant});
    if (!outcome.succeeded())
        return outcome;

    outcome = AutoRunJob::replaceDesktopEntries(report, swap);
    report.syncDisks(5);
    if (copies.libraries)
        outcome &= LibJob::copyAndLink(report, m_paths, libraries, nullptr);
    report.syncDisks(5);
    outcome &= report.runSteps(drivers);
    outcome &= report.runSteps(settings);
    report.syncDisks(5);
    outcome &= report.runStep(variant);
    return outcome;
}
