#pragma once

#include "plan.h"

#include <QList>
#include <QString>
#include <QStringList>

class JobRunner;
class UpdateLog;

// What a start does of its plan: the sections it did, those that failed and those it left, journaled with
// the failed attempts that count against the retry bound.
class SectionTally
{
public:
    // The plan of this start's update, journaled with its parts, the configuration it was read from and the
    // failed attempts of the starts before.
    void planned(const QList<StartPlan::Section> &sections, const QList<PlanPart> &parts,
                 const QString &configFile, int failedAttemptsBefore);
    void done(const QString &section);
    void failed(const QString &section);

    bool isDone(const QString &section) const { return m_doneSections.contains(section); }
    bool hasFailed(const QString &section) const { return m_failedSections.contains(section); }
    bool anyFailed() const { return !m_failedSections.isEmpty(); }
    const QStringList &failedSections() const { return m_failedSections; }
    int failedAttemptsOfThisStart() const;

    // Before the start hands over: the planned sections it did, failed and left; with failures, whether a
    // later start tries again and, where the failures count against the retry bound, this start's count.
    void journalSummary(bool retry, bool attemptCounted = true) const;
    // What this start leaves due, said once before the hand-over.
    void sayWhatStaysDue(bool configSaved, UpdateLog &log, JobRunner &runner) const;

private:
    int m_failedAttemptsBefore = 0;
    QStringList m_failedSections;
    QStringList m_doneSections;
    QList<StartPlan::Section> m_plannedSections;
};
