// The work of the legacy preparation and of the five sections: which steps run, in which order, and what
// decides whether a section is done.

#include "updaterun.h"

#include "journal.h"
#include "statefile.h"
#include "updatelog.h"

#include <QFileInfo>

bool UpdateRun::legacyPreparationSteps()
{
    bool succeeded = runSteps(Steps::replaceDesktopEntries(m_paths.autoRunDir()));
    syncDisks(5);
    if (QFileInfo(m_paths.libDir()).isDir()) {
        succeeded &= runSteps(Steps::copyLibs(m_paths.libDir()));
        succeeded &= runSteps(Steps::createLibLinks());
    }
    syncDisks(5);
    if (QFileInfo(m_paths.driverDir()).isDir()) {
        succeeded &= runSteps(Steps::copyDrivers(m_paths.driverDir(), false));
        succeeded &= runStep(Steps::copyUvcGadget(m_paths.driverDir()));
        succeeded &= runStep(Steps::copySystemSettings(m_paths.autoRunDir()));
    }
    syncDisks(5);
    succeeded &= decides(execute(Steps::installConfigVariant(m_paths.applicationDir, m_paths.configFile())));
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
    return false;
}

bool UpdateRun::updateKernel()
{
    const KernelPackage::Choice choice = KernelPackage::choose(KernelPackage::lookUp(m_paths.kernelDir()));
    logKernelChoice(choice);
    if (choice.path.isEmpty() || !roomForKernel(choice) || !dpkgReady())
        return false;

    // The record is written on the installer thread right after the install, before its syncs, so that
    // neither a power cut nor the reboot can come between the two. Meanwhile this thread only waits.
    m_installer->setInstalledHandler([this] {
        m_config.markDone(SectionId::Kernel);
        saveConfig();
    });
    m_installer->setFilePath(choice.path);
    m_installer->start();
    m_log.waitForKernelInstaller(*m_installer);
    if (decides(m_installer->installOutcome())) {
        if (ResultFile::saysKernelNotInstalled(m_result))
            writeResult(ResultFile::kernelInstalled(m_result));
        return true;
    }
    if (m_installer->leftWithoutKernel())
        m_kernelNotInstalled = choice.path;
    return false;
}

// Checked before the purge, which an install that cannot succeed must not follow. A folder whose free
// space cannot be told, or a package that does not say its size, is not held against the install.
bool UpdateRun::roomForKernel(const KernelPackage::Choice &choice)
{
    qint64 installedBytes = -1;
    for (const KernelPackage::Inspection &inspection : choice.inspected) {
        if (inspection.path == choice.path)
            installedBytes = inspection.installedBytes;
    }
    const qint64 freeBytes = StateFile::freeBytes(m_paths.bootDir);
    if (installedBytes < 0 || freeBytes < 0 || installedBytes <= freeBytes)
        return true;
    say(tr("Failed: %1 has %2 bytes free, the kernel package needs %3; the installed kernel is kept.")
            .arg(m_paths.bootDir)
            .arg(freeBytes)
            .arg(installedBytes));
    return false;
}

void UpdateRun::logKernelChoice(const KernelPackage::Choice &choice)
{
    for (const KernelPackage::Inspection &inspection : choice.inspected) {
        if (!inspection.accepted)
            say(QStringLiteral("Kernel package not used: %1: %2").arg(inspection.path, inspection.reason));
    }
    if (choice.path.isEmpty()) {
        say(QStringLiteral("Failed: no kernel package to install in %1").arg(m_paths.kernelDir()));
        return;
    }
    say(QStringLiteral("Kernel package: %1 (version %2)").arg(choice.path, choice.version));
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
    const int limit = m_config.timeLimitSeconds(SectionId::AptGet).value_or(TimeLimits::kPackageSeconds);
    return dpkgReady() && runSteps(Steps::installDistributionPackages(limit), m_packageCommands);
}

// A power cut during dpkg or apt-get leaves records that make every later install fail until they are
// completed; the kernel's purge must not come before that.
bool UpdateRun::dpkgReady()
{
    if (!KernelPackage::dpkgRecordsHalfDone(m_paths.dpkgAdminDir))
        return true;
    Journal::record(QStringLiteral("dpkgInterrupted"), {{QStringLiteral("adminDir"), m_paths.dpkgAdminDir}});
    say(tr("dpkg was interrupted; its records are completed first."));
    return decides(execute(Steps::completeDpkgRecords()));
}

bool UpdateRun::updateDrivers()
{
    if (!payloadFolderExists(m_paths.driverDir(), QStringLiteral("Driver")))
        return false;
    bool succeeded = runSteps(Steps::copyDrivers(m_paths.driverDir(), true));
    succeeded &= runStep(Steps::copyUvcGadget(m_paths.driverDir()));
    syncDisks(5);
    return succeeded;
}

bool UpdateRun::updateLibs()
{
    if (!payloadFolderExists(m_paths.libDir(), QStringLiteral("Lib")))
        return false;
    bool succeeded = runSteps(Steps::copyLibs(m_paths.libDir()), m_libCommands);
    succeeded &= runSteps(Steps::createLibLinks(), m_libCommands);
    syncDisks(5);
    return succeeded;
}

bool UpdateRun::payloadFolderExists(const QString &dir, const QString &name)
{
    if (QFileInfo(dir).isDir())
        return true;
    say(QStringLiteral("Failed: the %1 folder is missing: %2").arg(name, dir));
    return false;
}
