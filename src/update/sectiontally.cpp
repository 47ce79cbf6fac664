#include "sectiontally.h"

#include "jobrunner.h"
#include "journal.h"
#include "journalevents.h"
#include "updatelog.h"

#include <QJsonArray>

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
    if (!configSaved) {
        retry = UpdateLog::Retry::NotRecorded;
        engineerLine =
            QStringLiteral("Not completed: %1. The tool will not try again: the update configuration "
                           "could not be saved.")
                .arg(sections);
    } else if (attempts >= ResultFile::kMaxFailedAttempts) {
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
    QList<SectionId> due;
    for (SectionId section : kSectionsInRunOrder) {
        if (m_failedSections.contains(sectionName(section)))
            due << section;
    }
    log.leftDue(engineerLine, due, attempts, ResultFile::kMaxFailedAttempts, retry);
    runner.journalLine(engineerLine);
}

void SectionTally::planned(const QList<StartPlan::Section> &sections, const QString &configFile,
                           int failedAttemptsBefore)
{
    m_plannedSections = sections;
    m_failedAttemptsBefore = failedAttemptsBefore;
    QJsonArray planned;
    for (const StartPlan::Section &section : sections) {
        QJsonObject entry{{JournalField::kSection, sectionName(section.id)},
                          {JournalField::kDue, section.due()}};
        if (!section.due())
            entry.insert(JournalField::kReason, reasonText(section.reason));
        planned.append(entry);
    }
    Journal::record(JournalEvent::kPlan, {{JournalField::kConfigFile, configFile},
                                          {JournalField::kSections, planned},
                                          {JournalField::kFailedAttemptsBefore, m_failedAttemptsBefore}});
}

void SectionTally::journalSummary(bool retry, bool attemptCounted) const
{
    QStringList left;
    for (const StartPlan::Section &section : m_plannedSections) {
        const QString name = sectionName(section.id);
        if (section.due() && !m_doneSections.contains(name) && !m_failedSections.contains(name))
            left << name;
    }
    QJsonObject summary{{JournalField::kDone, QJsonArray::fromStringList(m_doneSections)},
                        {JournalField::kFailed, QJsonArray::fromStringList(m_failedSections)},
                        {JournalField::kLeft, QJsonArray::fromStringList(left)}};
    if (!m_failedSections.isEmpty())
        summary.insert(JournalField::kRetry, retry);
    if (!m_failedSections.isEmpty() && attemptCounted) {
        summary.insert(JournalField::kFailedAttempt, failedAttemptsOfThisStart());
        summary.insert(JournalField::kMaxFailedAttempts, ResultFile::kMaxFailedAttempts);
    }
    Journal::record(JournalEvent::kSectionsSummary, summary);
}
