// The work of the legacy preparation and of the five sections: which steps run, in which order, and what
// decides whether a section is done.

#include "updaterun.h"

#include "journal.h"
#include "payloadfolders.h"
#include "updatelog.h"

#include <QFileInfo>

// Each section's work is a chain of steps whose results are gathered with &=, which does not
// short-circuit, so a failed copy turns the result false while later steps are still tried. A
// command that hits its time limit is different: it sets m_workCut, and runStep then refuses the
// remaining steps. The sync rounds between groups can set the same flag. Sections with a payload
// folder check it first, and libraries are copied before they are linked, because the links depend
// on which copies succeeded.
bool UpdateRun::legacyPreparationSteps()
{
    const LegacyPreparation::Copies copies = LegacyPreparation::copiesOf(m_paths);
    bool succeeded = runSteps(Steps::replaceDesktopEntries(m_paths.autoRunDir()));
    syncDisks(5);
    if (copies.libraries) {
        const QStringList copied = copyLibraries(nullptr, succeeded);
        succeeded &= linkLibraries(copied, nullptr);
    }
    syncDisks(5);
    if (copies.drivers) {
        succeeded &= runSteps(Steps::copyDrivers(m_paths.driverDir(), false));
        succeeded &= runStep(Steps::copyUvcGadget(m_paths.driverDir()));
    }
    if (copies.systemSettings)
        succeeded &= runStep(Steps::copySystemSettings(m_paths.autoRunDir()));
    syncDisks(5);
    // runDeciding does not look at m_workCut, so this copy is attempted even after a step has
    // timed out.
    succeeded &= runDeciding(Steps::installConfigVariant(m_paths.applicationDir, m_paths.configFile()));
    return succeeded;
}

bool UpdateRun::runSectionWork(SectionId section)
{
    switch (section) {
    case SectionId::Kernel:
        return updateKernel();
    case SectionId::AutoRun:
        return updateAutoRun();
    case SectionId::AptGet:
        return installDistributionPackages();
    case SectionId::Driver:
        return updateDrivers();
    case SectionId::Lib:
        return updateLibs();
    }
    // Reached only by a value outside the enumerators; false keeps it from counting as done.
    return false;
}

bool UpdateRun::updateAutoRun()
{
    say(QStringLiteral("Updating running setting files..."));
    bool succeeded = runSteps(Steps::replaceDesktopEntries(m_paths.autoRunDir()));
    syncDisks(5);
    succeeded &= runStep(Steps::copySystemSettings(m_paths.autoRunDir()));
    syncDisks(5);
    return succeeded;
}

bool UpdateRun::installDistributionPackages()
{
    // Read here because the time apt-get waits for the dpkg lock is derived from the same limit.
    const int limit = m_config.timeLimitSeconds(SectionId::AptGet).value_or(TimeLimits::kPackageSeconds);
    // Here && does stop early: apt-get is not started while the locks are taken or dpkg is not
    // ready.
    return packageLocksFree() && dpkgReady() &&
           runSteps(Steps::installDistributionPackages(limit), m_packageCommands);
}

bool UpdateRun::updateDrivers()
{
    if (!payloadFolderExists(m_paths.driverDir(), QStringLiteral("Driver")))
        return false;
    // True puts an rmmod before each module's copy; its failure does not count, as the module may
    // not be loaded.
    bool succeeded = runSteps(Steps::copyDrivers(m_paths.driverDir(), true));
    succeeded &= runStep(Steps::copyUvcGadget(m_paths.driverDir()));
    syncDisks(5);
    return succeeded;
}

bool UpdateRun::updateLibs()
{
    if (!payloadFolderExists(m_paths.libDir(), QStringLiteral("Lib")))
        return false;
    bool succeeded = true;
    const QStringList copied = copyLibraries(m_libCommands, succeeded);
    succeeded &= linkLibraries(copied, m_libCommands);
    syncDisks(5);
    return succeeded;
}

// The libraries that the steps which succeeded copied; a failed step turns `succeeded` false.
QStringList UpdateRun::copyLibraries(QProcess *process, bool &succeeded)
{
    QStringList copied;
    for (const Step &step : Steps::copyLibs(m_paths.libDir())) {
        const bool copiedOne = runStep(step, process);
        succeeded &= copiedOne;
        if (copiedOne && !step.payloadFile.isEmpty())
            copied << step.payloadFile;
    }
    return copied;
}

// A link to a library that was neither copied nor is on the system already would dangle. A library that
// is there as a dangling link counts as absent.
bool UpdateRun::linkLibraries(QStringList available, QProcess *process)
{
    for (const LibLink &link : Steps::libLinks()) {
        // Link names count too: if librockchip_vpu.so.0 is absent but librockchip_vpu.so.1 exists,
        // the first link is refused, yet librockchip_vpu.so can still be made from .so.1.
        for (const QString &name : {link.target, link.name}) {
            if (!available.contains(name) && QFileInfo::exists(m_paths.libraryDir + QLatin1Char('/') + name))
                available << name;
        }
    }
    return runSteps(Steps::createLibLinks(available), process);
}

bool UpdateRun::payloadFolderExists(const QString &dir, const QString &name)
{
    if (QFileInfo(dir).isDir())
        return true;
    sayFailed(QStringLiteral("Failed: the %1 folder is missing: %2").arg(name, dir));
    return false;
}
