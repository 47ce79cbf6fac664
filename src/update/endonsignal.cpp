// A log-out while a start works: what is known is recorded, and the tool ends where its records are whole.

#include "updaterun.h"

#include "journal.h"

#include <QCoreApplication>

void UpdateRun::endOnSignal(int signalNumber)
{
    if (m_endSignal != 0)
        return;
    m_endSignal = signalNumber;
    Journal::record(JournalEvent::EndAsked{signalNumber});
    if (!m_working)
        endIfAsked();
}

// Called where the work can stop with its records whole: after a section, and instead of a hand-over.
bool UpdateRun::endIfAsked()
{
    if (m_endSignal == 0)
        return false;
    if (!m_working && m_ended)
        return true;
    m_ended = true;
    m_working = false;
    Journal::record(JournalEvent::Ended{m_endSignal});
    Journal::flushToDisk();
    QCoreApplication::exit(0);
    return true;
}
