/*
 * Keeps the names of the sections a start completed or failed, and turns them into journal records
 * and a closing message. planned() must come first, because it sets the plan and the earlier
 * failed attempts that the later results are computed from.
 */
#include "sectiontally.h"

#include "job.h"
#include "jobrunner.h"
#include "journal.h"
#include "updatelog.h"

void SectionTally::done(const QString &section)
{
    m_doneSections << section;
}

void SectionTally::failed(const QString &section)
{
    m_failedSections << section;
}

int SectionTally::failedAttemptsOfThisStart() const
{
    // A start counts as one attempt however many sections fail: with 1 failed attempt before, Lib
    // and Driver failing together make it 2.
    return m_failedAttemptsBefore + 1;
}

void SectionTally::sayWhatStaysDue(bool configSaved, UpdateLog &log, JobRunner &runner) const
{
    if (m_failedSections.isEmpty())
        return;
    const QString sections = m_failedSections.join(QStringLiteral(", "));
    const int attempts = failedAttemptsOfThisStart();
    QString engineerLine;
    UpdateLog::Retry retry = UpdateLog::Retry::NextStart;
    // Tested first, so a failed save is what gets reported even when the attempts are used up as
    // well.
    if (!configSaved) {
        retry = UpdateLog::Retry::NotRecorded;
        engineerLine =
            QStringLiteral("Not completed: %1. The tool will not try again: the update configuration "
                           "could not be saved.")
                .arg(sections);
    } else if (attempts >= ResultFile::kMaxFailedAttempts) {
        // The bound is inclusive: a count equal to kMaxFailedAttempts already ends the retries.
        retry = UpdateLog::Retry::AttemptsUsedUp;
        engineerLine =
            QStringLiteral("Not completed: %1. The tool will not try again after %2 failed attempts.")
                .arg(sections)
                .arg(attempts);
    } else {
        engineerLine = QStringLiteral("Not completed: %1. The tool will try again at the next start (failed "
                                      "attempt %2 of %3).")
                           .arg(sections)
                           .arg(attempts)
                           .arg(ResultFile::kMaxFailedAttempts);
    }
    // Walks the run order, so the ids come in that order and once each, whatever the order or
    // repeats in m_failedSections.
    QList<SectionId> due;
    for (SectionId section : kSectionsInRunOrder) {
        if (m_failedSections.contains(sectionName(section)))
            due << section;
    }
    log.leftDue(engineerLine, due, attempts, ResultFile::kMaxFailedAttempts, retry);
    runner.journalLine(log.leftDueLine(engineerLine, due, attempts, ResultFile::kMaxFailedAttempts, retry),
                       engineerLine);
}

void SectionTally::planned(const QList<StartPlan::Section> &sections, const QList<PlanPart> &parts,
                           const QString &configFile, int failedAttemptsBefore)
{
    m_plannedSections = sections;
    m_failedAttemptsBefore = failedAttemptsBefore;
    JournalEvent::Plan plan{configFile, {}, m_failedAttemptsBefore, QList<JournalEvent::Plan::Part>()};
    // A reason is journaled only for a section that is not due.
    for (const StartPlan::Section &section : sections)
        plan.sections.append({sectionName(section.id), section.due(),
                              section.due() ? std::nullopt : std::optional(reasonText(section.reason))});
    for (const PlanPart &part : parts) {
        QStringList jobs;
        for (const std::shared_ptr<Job> &job : part.jobs)
            jobs << job->description();
        plan.parts->append({jobs, part.restartsAfter});
    }
    Journal::record(plan);
}

void SectionTally::journalSummary(bool retry, bool attemptCounted) const
{
    QStringList left;
    // Left means due but neither done nor failed. With Kernel and Lib due, Driver not due and
    // Kernel done, only Lib is left.
    for (const StartPlan::Section &section : m_plannedSections) {
        const QString name = sectionName(section.id);
        if (section.due() && !m_doneSections.contains(name) && !m_failedSections.contains(name))
            left << name;
    }
    JournalEvent::SectionsSummary summary{m_doneSections, m_failedSections, left,
                                          std::nullopt,   std::nullopt,     std::nullopt};
    if (!m_failedSections.isEmpty())
        summary.retry = retry;
    // Without attemptCounted the summary still says whether a later start tries again, but gives
    // no count. Without failures, all three optional fields stay empty.
    if (!m_failedSections.isEmpty() && attemptCounted) {
        summary.failedAttempt = failedAttemptsOfThisStart();
        summary.maxFailedAttempts = ResultFile::kMaxFailedAttempts;
    }
    Journal::record(summary);
}
