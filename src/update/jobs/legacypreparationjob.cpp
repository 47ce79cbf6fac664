/*
 * Plans the whole preparation as one flat list of steps in the constructor, then cuts that list up
 * again in run(), by the counts kept at construction, so that each group can be run in its own
 * way. Which groups are planned depends on the payload folders that copiesOf() finds at
 * construction. The order of the list binds the two methods: a group added or moved in one has to
 * be added or moved in the other.
 */
#include "legacypreparationjob.h"

#include "autorunjob.h"
#include "jobreport.h"
#include "libjob.h"

#include <QFileInfo>

LegacyPreparationJob::LegacyPreparationJob(const UpdatePaths &paths) : Job(paths), m_copies(copiesOf(paths))
{
    m_steps << AutoRunJob::desktopEntrySwap(paths.autoRunDir()) << Steps::syncs(5);
    if (m_copies.libraries) {
        const QList<Step> libraries = Steps::copyLibs(paths.libDir());
        m_libraries = libraries.size();
        m_steps << libraries << Steps::createLibLinks(Steps::linkedLibraries());
    }
    m_steps << Steps::syncs(5);
    if (m_copies.drivers) {
        const QList<Step> drivers = Steps::copyDrivers(paths.driverDir(), false)
                                    << Steps::copyUvcGadget(paths.driverDir());
        // The uvc-gadget steps are counted with the drivers, since run() takes both as one group.
        m_drivers = drivers.size();
        m_steps << drivers;
    }
    if (m_copies.systemSettings) {
        const QList<Step> settings = Steps::copySystemSettings(paths.autoRunDir());
        m_settings = settings.size();
        m_steps << settings;
    }
    m_steps << Steps::syncs(5) << Steps::installConfigVariant(paths.applicationDir, paths.configFile());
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
    StepsInOrder steps(m_steps);
    const QList<Step> swap = steps.next(AutoRunJob::kSwapSteps);
    const Step &syncAfterSwap = steps.next();
    const QList<Step> libraries = steps.next(m_libraries);
    // The number of links is fixed, while the other counts stay 0 when nothing was planned:
    // without this condition, a payload without Lib would have the steps that follow taken for
    // links.
    const QList<Step> links = m_copies.libraries ? steps.next(Steps::libLinks().size()) : QList<Step>();
    const Step &syncAfterLibraries = steps.next();
    const QList<Step> drivers = steps.next(m_drivers);
    const QList<Step> settings = steps.next(m_settings);
    const Step &syncAfterSettings = steps.next();
    const Step &variant = steps.next();

    JobOutcome outcome = payloadFolderWithin(report, m_paths, m_paths.autoRunDir());
    if (m_copies.libraries)
        outcome &= payloadFolderWithin(report, m_paths, m_paths.libDir());
    if (m_copies.drivers)
        outcome &= payloadFolderWithin(report, m_paths, m_paths.driverDir());
    if (outcome.succeeded())
        outcome =
            roomFor(report, m_paths,
                    AutoRunJob::installsOf(swap) + libraries + drivers + settings + QList<Step>{variant});
    if (!outcome.succeeded())
        return outcome;

    // From here a failure no longer returns early: the later groups are still handed to the
    // report, and the outcome gathers their failures. The results of the syncs do not count in it.
    outcome = AutoRunJob::replaceDesktopEntries(report, swap);
    report.runStep(syncAfterSwap);
    if (m_copies.libraries)
        outcome &= LibJob::copyAndLink(report, m_paths, libraries, links);
    report.runStep(syncAfterLibraries);
    outcome &= report.runSteps(drivers);
    outcome &= report.runSteps(settings);
    report.runStep(syncAfterSettings);
    outcome &= report.runStep(variant);
    return outcome;
}
