/*
 * Builds failures and joins outcomes in order: done, then failed A, then failed B leaves A with
 * A's command.
 */
#include "joboutcome.h"

JobOutcome JobOutcome::failed(const QString &words, const CommandOutcome *command)
{
    JobOutcome outcome;
    outcome.m_succeeded = false;
    outcome.m_failure = words;
    if (command)
        outcome.m_failedCommand = *command;
    return outcome;
}

JobOutcome &JobOutcome::operator&=(const JobOutcome &later)
{
    if (m_succeeded && !later.m_succeeded)
        *this = later;
    return *this;
}
