// How a start ends: a reboot, the camera application, or the dialog that stays; and what is recorded when
// the hand-over does not happen.

#include "updaterun.h"

#include "journal.h"
#include "journalevents.h"
#include "updatelog.h"

#include <QDebug>

// A reboot whose record could not be written would bring the board back to the same work and the same
// reboot, so the tool stays up instead and says why. A reboot that returns was refused (no sudo, say):
// the caller goes on as without one.
bool UpdateRun::rebootIfRecorded(bool recorded, const char *caller)
{
    if (endIfAsked())
        return true;
    if (!recorded) {
        qDebug() << caller << " no reboot: the record of the finished work could not be written";
        Journal::record(JournalEvent::kRebootSkipped,
                        {{JournalField::kReason,
                          QStringLiteral("the record of the finished work could not be written")}});
        return false;
    }
    m_log.aboutToReboot();
    Journal::record(JournalEvent::kHandover, {{JournalField::kTo, JournalHandover::kReboot}});
    Journal::flushToDisk();
    const CommandOutcome outcome = execute(Steps::reboot());
    if (outcome.succeeded() || endIfAsked())
        return true;
    handOverFailedBecause(JournalHandover::kReboot, outcome);
    return false;
}

// Only a launch that could not even start is known to have failed: the application runs on its own.
void UpdateRun::handOverToCameraApplication(DiskSync sync)
{
    if (endIfAsked())
        return;
    m_log.aboutToHandOver();
    const CommandOutcome launch = execute(Steps::launchCameraApplication(m_paths.applicationDir));
    if (sync == DiskSync::Run)
        syncDisks(10);
    if (launch.succeeded()) {
        finishWork(JournalHandover::kCameraApplication);
    } else if (!endIfAsked()) {
        handOverFailedBecause(JournalHandover::kCameraApplication, launch);
        m_working = false;
        Journal::flushToDisk();
    }
    emit handedOverToCameraApplication();
}

void UpdateRun::handOverFailedBecause(const QString &to, const CommandOutcome &outcome)
{
    m_handOverFailed = true;
    say(QStringLiteral("Failed: %1 (%2)").arg(outcome.commandLine(), outcome.status()));
    Journal::record(JournalEvent::kHandoverFailed,
                    {{JournalField::kTo, to}, {JournalField::kOutcome, outcome.status()}});
}

void UpdateRun::finishWork(const QString &handover)
{
    if (endIfAsked())
        return;
    m_working = false;
    Journal::record(JournalEvent::kHandover, {{JournalField::kTo, handover}});
    Journal::flushToDisk();
}
