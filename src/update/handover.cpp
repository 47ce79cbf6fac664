// How a start ends: a reboot, the camera application, or the dialog that stays; and what is recorded when
// the hand-over does not happen.

#include "updaterun.h"

#include "eventwait.h"
#include "jobrunner.h"
#include "journal.h"
#include "kerneljob.h"
#include "packagelocks.h"
#include "updatelog.h"
#include "updaterecords.h"

#include <QDebug>

// A reboot whose record could not be written would bring the board back to the same work and the same
// reboot, so the tool stays up instead and says why. A reboot that returns was refused (no sudo, say):
// the caller goes on as without one.
bool UpdateRun::rebootIfRecorded(bool recorded, const char *caller)
{
    // An ended start does not reboot; the work that wanted the reboot is recorded as done all the same.
    if (m_endSignal != 0) {
        if (recorded)
            oweReboot(tr("The start was ended; the camera restarts at a later start instead."));
        return endIfAsked();
    }
    if (recorded && PackageLocks::holdBackReboot(m_paths, m_lockFolder.path)) {
        oweReboot(
            tr("A package installation is still running; the camera restarts at a later start instead."));
        return false;
    }
    // A reboot owed from before is this one: once it is done, no later start may reboot for it again. The
    // record must be on the disk before the reboot, which syncs nothing.
    if (recorded && ResultFile::saysRebootOwed(m_records->result())) {
        recorded = m_records->writeResult(ResultFile::withRebootOwed(m_records->result(), false));
        m_runner->syncDisks(5);
    }
    if (!recorded) {
        qDebug() << caller << " no reboot: the record of the finished work could not be written";
        Journal::record(JournalEvent::RebootSkipped{
            QStringLiteral("the record of the finished work could not be written")});
        return false;
    }
    EventWait::pause(m_log->aboutToReboot());
    Journal::record(JournalEvent::Handover{JournalEvent::HandoverTo::Reboot});
    Journal::flushToDisk();
    const CommandOutcome outcome = m_runner->run(Steps::reboot());
    if (outcome.succeeded() || endIfAsked())
        return true;
    handOverFailedBecause(JournalEvent::HandoverTo::Reboot, outcome);
    return false;
}

// The work that wants the reboot is recorded as done, so no later start would reboot for it: the record
// says that a reboot is owed.
void UpdateRun::oweReboot(const QString &why)
{
    if (ResultFile::saysRebootOwed(m_records->result()))
        return;
    m_runner->say(why);
    m_records->writeResult(ResultFile::withRebootOwed(m_records->result(), true));
}

// Once nothing holds dpkg's lock or the run lock, the reboot an earlier start owed comes before anything
// else.
bool UpdateRun::rebootOwedFirst()
{
    if (!m_plan.part(PlanPart::Kind::OwedRestart) || PackageLocks::holdBackReboot(m_paths, m_lockFolder.path))
        return false;
    m_runner->say(tr("The restart that an earlier start left for later comes now."));
    if (!rebootIfRecorded(true, "startCheckEnv"))
        return false;
    finishWork(JournalEvent::HandoverTo::RestingDialog);
    return true;
}

// Neither a reboot nor the camera application: the board must stay on until someone installs a kernel.
void UpdateRun::stayWithoutKernel(const JobOutcome &kernel)
{
    const JobOutcome::KernelNotInstalled &notInstalled = *kernel.kernelNotInstalled();
    m_records->writeResult(ResultFile::kernelNotInstalled(m_records->result(), notInstalled.package));
    m_tally.journalSummary(true, false);
    m_runner->syncDisks(5);
    KernelJob::sayNotInstalled(*m_runner, notInstalled);
    m_log->kernelNotInstalled();
    finishWork(JournalEvent::HandoverTo::KernelNotInstalledDialog);
}

// Only a launch that could not even start is known to have failed: the application runs on its own.
void UpdateRun::handOverToCameraApplication(DiskSync sync)
{
    if (endIfAsked())
        return;
    EventWait::pause(m_log->aboutToHandOver(UpdateLog::Handover::CameraApplication));
    if (endIfAsked())
        return;
    const CommandOutcome launch = m_runner->run(Steps::launchCameraApplication(m_paths.applicationDir));
    if (sync == DiskSync::Run)
        m_runner->syncDisks(10);
    if (launch.succeeded()) {
        finishWork(JournalEvent::HandoverTo::CameraApplication);
    } else if (!endIfAsked()) {
        handOverFailedBecause(JournalEvent::HandoverTo::CameraApplication, launch);
        m_working = false;
        Journal::flushToDisk();
    }
    m_log->handedOverToCameraApplication();
}

void UpdateRun::handOverFailedBecause(JournalEvent::HandoverTo to, const CommandOutcome &outcome)
{
    m_handOverFailed = true;
    // The window says it in the board's language; the journal keeps that with the engineer's English.
    const QString shown = tr("Failed: %1 (%2)").arg(outcome.commandLine(), outcome.status());
    m_log->line(shown);
    m_runner->journalLine(shown,
                          QStringLiteral("Failed: %1 (%2)").arg(outcome.commandLine(), outcome.status()));
    Journal::record(JournalEvent::HandoverFailed{to, outcome.status()});
}

void UpdateRun::finishWork(JournalEvent::HandoverTo handover)
{
    if (endIfAsked())
        return;
    m_working = false;
    Journal::record(JournalEvent::Handover{handover});
    Journal::flushToDisk();
}
