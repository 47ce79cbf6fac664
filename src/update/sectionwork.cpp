// The work of the legacy preparation and of the five sections: which steps run, in which order, and what
// decides whether a section is done.

#include "updaterun.h"

#include "journal.h"
#include "updatelog.h"

#include <QFileInfo>

bool UpdateRun::legacyPreparationSteps()
{
    bool succeeded = runSteps(Steps::replaceDesktopEntries(m_paths.autoRunDir()));
    syncDisks(5);
    if (QFileInfo(m_paths.libDir()).isDir()) {
        const QStringList copied = copyLibraries(nullptr, succeeded);
        succeeded &= linkLibraries(copied, nullptr);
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
    return packageLocksFree() && dpkgReady() &&
           runSteps(Steps::installDistributionPackages(), m_packageCommands);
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

// A step whose outcome decides whether its section is done: a failure is shown with the command as run.
bool UpdateRun::decides(const CommandOutcome &outcome)
{
    if (!outcome.succeeded())
        sayFailed(QStringLiteral("Failed: %1 (%2)").arg(outcome.commandLine(), outcome.status()));
    return outcome.succeeded();
}

CommandOutcome UpdateRun::execute(const Command &command, QProcess *process)
{
    const QStringList programAndArguments = command.programAndArguments();
    if (m_endSignal != 0) {
        CommandOutcome notStarted;
        notStarted.command = programAndArguments;
        return notStarted;
    }
    m_log.commandStarted(programAndArguments);
    const CommandOutcome outcome = command.kind == Command::Kind::SudoDetached
                                       ? CommandRunner::startDetached(programAndArguments)
                                       : CommandRunner::run(programAndArguments, process);
    m_log.commandEnded(programAndArguments, outcome);
    return outcome;
}

bool UpdateRun::runStep(const Step &step, QProcess *process)
{
    if (!step.progressLine.isEmpty())
        say(step.progressLine);
    if (!step.refusal.isEmpty()) {
        sayFailed(step.refusal);
        return false;
    }
    bool succeeded = true;
    for (const Command &command : step.commands) {
        const CommandOutcome outcome = execute(command, process);
        if (command.decides)
            succeeded &= decides(outcome);
    }
    return succeeded;
}

bool UpdateRun::runSteps(const QList<Step> &steps, QProcess *process)
{
    bool succeeded = true;
    for (const Step &step : steps)
        succeeded &= runStep(step, process);
    return succeeded;
}

// The syncs come before the moments a power cut or a reboot is most likely; the journal goes first.
void UpdateRun::syncDisks(int times)
{
    Journal::flushToDisk();
    for (int i = 0; i < times; ++i)
        execute(Steps::sync());
}
