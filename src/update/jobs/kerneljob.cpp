#include "kerneljob.h"

#include "checkrunenvthread.h"
#include "eventwait.h"
#include "jobreport.h"
#include "journal.h"
#include "kernelinstall.h"
#include "statefile.h"
#include "updatelog.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

// The checks choose the newest version, and of equal versions the last name in numeric order: by its name
// alone, this one.
QString newestByName(QStringList packages)
{
    std::sort(packages.begin(), packages.end(), [](const QString &left, const QString &right) {
        return KernelPackage::numericNameLess(QFileInfo(left).fileName(), QFileInfo(right).fileName());
    });
    return packages.isEmpty() ? QString() : packages.last();
}

// The syncs come after the install's record, so that neither a power cut nor the reboot can come between
// the install and the record; a log-out does not hold them back. A cut-off sync would fail a section whose
// kernel is installed and recorded: they keep their own limit.
Command syncAfterTheInstall()
{
    Command sync = Steps::sync();
    sync.limitConfigurable = false;
    sync.runsWhenEnding = true;
    return sync;
}

} // namespace

KernelJob::KernelJob(const UpdatePaths &paths, const UpdateConfig &config)
    : Job(paths), m_overdueSeconds(config.kernelInstallOverdueSeconds()),
      m_plannedPackage(newestByName(KernelPackage::lookUp(paths.kernelDir())))
{
    Step install = Steps::installKernel(m_plannedPackage);
    if (m_plannedPackage.isEmpty())
        install.refusal = Failure::failed(Failure::Kind::Condition,
                                          QT_TRANSLATE_NOOP("Failure", "no kernel package to install in %1"),
                                          {paths.kernelDir()});
    m_steps << install << Steps::syncs(5, syncAfterTheInstall());
}

JobOutcome KernelJob::run(JobReport &report)
{
    StepsInOrder steps(m_steps);
    const Step &planned = steps.next();
    const Step &syncs = steps.next();
    PackageLocks locks(report, m_paths);
    // A Kernel folder that leads out of the payload offers no package to install as root.
    JobOutcome outcome = payloadFolderWithin(report, m_paths, m_paths.kernelDir());
    const KernelPackage::Choice choice =
        outcome.succeeded()
            ? KernelPackage::choose(KernelPackage::lookUp(m_paths.kernelDir()),
                                    [&report](const Command &check) { return report.run(check); })
            : KernelPackage::Choice();
    if (outcome.succeeded())
        outcome = sayChoice(report, choice);
    QString leftWithoutKernel;
    if (outcome.succeeded())
        outcome = install(report, locks, choice, planned, syncs, leftWithoutKernel);
    // dpkg is asked after any failure: its answer is journaled, and says whether the package is half-done.
    if (!outcome.succeeded() && locks.kernelPackageHalfDone() && leftWithoutKernel.isEmpty())
        leftWithoutKernel = choice.path.isEmpty() ? KernelPackage::kName : choice.path;
    if (!leftWithoutKernel.isEmpty())
        outcome.setKernelNotInstalled({leftWithoutKernel, locks.kernelPackageState()});
    return outcome;
}

JobOutcome KernelJob::install(JobReport &report, PackageLocks &locks, const KernelPackage::Choice &choice,
                              const Step &planned, const Step &syncs, QString &leftWithoutKernel)
{
    JobOutcome ready = roomFor(report, choice);
    if (ready.succeeded())
        ready = locks.waitUntilFree();
    if (ready.succeeded())
        ready = locks.dpkgReady();
    if (!ready.succeeded())
        return ready;
    // Held open until the install and a second attempt have ended: the command runs on these descriptors.
    KernelInstall::InstallFiles files;
    const QString lockFolder = report.lockFolder();
    const LockCheck opened =
        files.open(KernelInstall::runLockPath(lockFolder), KernelInstall::outputPath(lockFolder));
    if (!opened.passed())
        return report.fail(Failure::failedInWords(
            Failure::Kind::Condition, tr("%1; the installed kernel is kept.").arg(opened.reason())));

    Command install = planned.commands.first();
    if (choice.path != m_plannedPackage) {
        install = Steps::installKernel(choice.path).commands.first();
        install.addedBecause = QStringLiteral("the checks chose another package than the plan named");
    }
    KernelInstallation &installation = report.kernelInstallation();
    installation.installer->setInstalledHandler(&m_installEvents, installation.installed);
    installation.installer->setFilePath(choice.path);
    CommandOutcome outcome = runInstall(report, locks, install, files.streams());
    const bool noKernel = !outcome.succeeded() && !locks.kernelPackageInstalled();
    report.runStep(syncs);
    // dpkg's output went to a file, not to the tool.
    outcome.outputTail = reportInstallOutput(report, files, outcome);
    if (outcome.succeeded()) {
        installation.succeeded();
        return JobOutcome::done();
    }
    // The lock and the output file that the command line carries are of no use to the reader.
    outcome.command =
        QStringList{QStringLiteral("sudo"), QStringLiteral("dpkg"), QStringLiteral("-i"), choice.path};
    const JobOutcome failed = report.fail(
        Failure::ofCommand(CommandWords::installKernel(), outcome,
                           QStringLiteral("Failed: sudo dpkg -i %1 (%2)").arg(choice.path, outcome.status())),
        &outcome);
    if (noKernel)
        leftWithoutKernel = choice.path;
    else
        report.say(tr("The installed kernel is kept: %1 was not installed.").arg(choice.path));
    return failed;
}

void KernelJob::sayNotInstalled(JobReport &report, const JobOutcome::KernelNotInstalled &kernel)
{
    Journal::record(JournalEvent::KernelNotInstalled{kernel.package, kernel.state});
    report.explain(tr("The kernel is not installed. Do not switch off the camera; ask for service."),
                   "operator()");
    report.explain(tr("Kernel package not installed: %1").arg(kernel.package), "operator()");
    if (!kernel.state.isEmpty())
        report.explain(
            tr("State of %1: %2 (%3)").arg(KernelPackage::kName, stateInWords(kernel.state), kernel.state),
            "operator()");
}

// dpkg's abbreviated status, want, state and error ("iF"), in the words of its state letter; the letters
// themselves follow for the engineer.
QString KernelJob::stateInWords(const QString &state)
{
    QString words;
    switch (state.size() >= 2 ? state.at(1).toLatin1() : ' ') {
    case 'n':
        words = tr("not installed");
        break;
    case 'c':
        words = tr("removed, its configuration files left");
        break;
    case 'H':
        words = tr("half installed");
        break;
    case 'U':
        words = tr("unpacked, not configured");
        break;
    case 'F':
        words = tr("half configured");
        break;
    case 'W':
    case 't':
        words = tr("waiting for its triggers");
        break;
    case 'i':
        words = tr("installed");
        break;
    default:
        words = tr("unknown");
        break;
    }
    if (state.size() >= 3 && state.at(2) == QLatin1Char('R'))
        return tr("%1, must be installed again").arg(words);
    return words;
}

// The install is never stopped: past its time limit the window and the journal say that it takes longer
// than expected, and the wait goes on. An unpack or a configuration cut off half-way is mended by
// installing the same file again.
CommandOutcome KernelJob::runInstall(JobReport &report, PackageLocks &locks, const Command &install,
                                     const CommandRunner::StandardStreams &streams)
{
    QTimer overdue;
    overdue.setSingleShot(true);
    QObject::connect(&overdue, &QTimer::timeout, &overdue, [&report, limitSeconds = m_overdueSeconds] {
        const QString text =
            tr("The kernel installation takes longer than expected. Do not switch off the camera.");
        Journal::record(JournalEvent::KernelInstallOverdue{limitSeconds, text});
        report.log().overdue(text);
    });
    overdue.start(m_overdueSeconds * 1000);
    const CommandOutcome first = waitForInstall(report, install, streams);
    if (first.succeeded() || locks.kernelPackageInstalled())
        return first;
    Command again = install;
    again.addedBecause = QStringLiteral("the first install left the kernel package half-done");
    return waitForInstall(report, again, streams);
}

// The window draws the wait at each look; the installer's end ends the wait at once. Its success, queued
// to this thread, is handled before the wait returns.
CommandOutcome KernelJob::waitForInstall(JobReport &report, const Command &install,
                                         const CommandRunner::StandardStreams &streams)
{
    CheckRunEnvThread &installer = *report.kernelInstallation().installer;
    installer.setInstallCommand(
        install.programAndArguments(), streams,
        {false, description(),
         install.addedBecause.isEmpty() ? std::nullopt : std::optional(install.addedBecause)});
    installer.startInstall();
    QElapsedTimer clock;
    clock.start();
    EventWait wait;
    wait.wakeOn(&installer, &QThread::finished);
    UpdateLog &log = report.log();
    wait.until([&installer] { return installer.getIsFinish(); },
               [&log, &clock] { return log.kernelInstallRunning(clock.elapsed()); },
               [&installer](int sliceMs) { installer.wait(QDeadlineTimer(sliceMs)); });
    log.kernelInstallEnded();
    QCoreApplication::sendPostedEvents(&m_installEvents, QEvent::MetaCall);
    return installer.installOutcome();
}

// What dpkg printed went to a file, not to the tool: the journal keeps its end, and a failure shows its
// last line. Returns that end.
QByteArray KernelJob::reportInstallOutput(JobReport &report, const KernelInstall::InstallFiles &files,
                                          const CommandOutcome &install)
{
    const QByteArray tail = files.outputTail();
    Journal::record(JournalEvent::KernelInstallOutput{files.outputPath(), QString::fromUtf8(tail)});
    const QList<QByteArray> lines = tail.trimmed().split('\n');
    if (!install.succeeded() && !lines.last().isEmpty())
        Journal::record(JournalEvent::Log{QStringLiteral("dpkg: %1").arg(QString::fromUtf8(lines.last()))});
    return tail;
}

// Checked before the install, which an install that cannot succeed must not follow. A folder whose free
// space cannot be told, or a package that does not say its size, is not held against the install.
JobOutcome KernelJob::roomFor(JobReport &report, const KernelPackage::Choice &choice)
{
    qint64 installedBytes = -1;
    for (const KernelPackage::Inspection &inspection : choice.inspected) {
        if (inspection.path == choice.path)
            installedBytes = inspection.installedBytes;
    }
    const qint64 freeBytes = StateFile::freeBytes(m_paths.bootDir);
    if (installedBytes < 0 || freeBytes < 0 || installedBytes <= freeBytes)
        return JobOutcome::done();
    return report.fail(Failure::failedInWords(
        Failure::Kind::Condition,
        tr("%1 has %2 bytes free, the kernel package needs %3; the installed kernel is kept.")
            .arg(m_paths.bootDir)
            .arg(freeBytes)
            .arg(installedBytes)));
}

// A file passed over is named, but fails nothing while another one is there to install.
JobOutcome KernelJob::sayChoice(JobReport &report, const KernelPackage::Choice &choice)
{
    for (const KernelPackage::Inspection &inspection : choice.inspected) {
        if (!inspection.accepted)
            report.fail(
                {Failure::Kind::Refusal,
                 QStringLiteral("Kernel package not used: %1: %2").arg(inspection.path, inspection.reason),
                 tr("Kernel package not used: %1: %2").arg(inspection.path, inspection.reasonInWords),
                 {},
                 {}});
    }
    if (choice.path.isEmpty())
        return report.fail(Failure::failed(Failure::Kind::Condition,
                                           QT_TRANSLATE_NOOP("Failure", "no kernel package to install in %1"),
                                           {m_paths.kernelDir()}));
    report.say(tr("Kernel package: %1 (version %2)").arg(choice.path, choice.version));
    return JobOutcome::done();
}
