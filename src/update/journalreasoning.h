#pragma once

#include "journalevents.h"
#include "journalreading.h"
#include "plan.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What happened on a board and what its next start will do, reasoned from the journal's typed events and
// the state files through the tool's own plan (planStart()): each start's sections with their outcomes and
// how the start ended, then the next start. journalreport.h prints it, as text and as JSON.
namespace JournalReport {

struct Options
{
    // Which starts are told: those from `since` up to `until` (by the time of their first event), only
    // start `startNumber` when it is not 0, only those with a failure; of these the last `lastStarts`,
    // all when 0.
    std::optional<QDateTime> since;
    std::optional<QDateTime> until;
    int startNumber = 0;
    bool failedOnly = false;
    int lastStarts = 0;
    bool verbose = false;
    // The text in colour, for a terminal.
    bool colour = false;
};

// A section of a start's plan, and what became of it.
struct SectionOutcome
{
    enum class Kind
    {
        Done,
        Failed,
        Interrupted, // begun, and never ended: the start was cut off while it ran
        Left,        // due, and not begun in this start
        NotDue,
    };
    QString section;
    Kind kind = Kind::NotDue;
    QString reason; // why not due
    // Why a section that an earlier start did is due again: its record was lost to a cut, say.
    QString dueAgain;
    QList<JournalEvent::Failure> failures;
    // When it began and ended, for a section that ran.
    QString startTime;
    QString endTime;
    std::optional<qint64> durationMs;
};

// How a start ended: "reboot", "cameraApplication", ..., "cutOff" when no ending was recorded.
struct Ending
{
    QString kind;
    QString text;
};

// A run of the same command in a row, listed once.
struct CommandRun
{
    QString command;
    QString status;
    int times = 0;
};

struct StartStory
{
    // 0 for a retry armed with `update_check --retry`, which is no start.
    int number = 0;
    QString time;    // of its first event, or its start event
    QString endTime; // of its last event
    std::optional<qint64> durationMs;
    std::optional<JournalEvent::RetryArmed> retry;
    // A retry's records that could not be written.
    QStringList recordsNotWritten;
    std::optional<JournalEvent::Start> start;
    std::optional<JournalEvent::PreparationEnded> preparation;
    // The sections of its plan, when it planned them.
    std::optional<QList<SectionOutcome>> sections;
    QList<JournalEvent::Failure> otherFailures;
    std::optional<JournalEvent::SectionsSummary> summary;
    Ending ending;
    int commands = 0;
    int syncs = 0;
    int failedCommands = 0;
    // With Options::verbose.
    std::optional<QList<CommandRun>> commandList;
    // With Options::verbose: the lines the window showed, as it showed them.
    std::optional<QList<JournalEvent::Log>> windowLines;

    // Something failed in it: a section, the preparation, work outside the sections, the hand-over.
    bool failed() const;
};

// What the next start will do, by the state files it will read: its kind ("tries", "finished",
// "legacyPreparation", ...), in words, from which files, and with its plan where it has work.
struct NextStart
{
    QString kind;
    QString text;
    QString source;
    QStringList sections;
    // The sections given up, and "LegacyPreparation" when the preparation was given up.
    QStringList givenUp;
    int failedAttempts = 0;
    // As the result file names it; null when it names none.
    QJsonValue fromVersion;
    std::optional<int> attempt;
    std::optional<int> maxFailedAttempts;
    bool rebootOwed = false;
    std::optional<StartPlan> plan;
};

struct Summary
{
    // Set when no journal could be read.
    QString error;
    QStringList journalFiles;
    int damagedLines = 0;
    int startsInJournal = 0;
    // Those the options pick, with the retries among them.
    QList<StartStory> starts;
    // The latest start with a failure, when it is not among those shown.
    std::optional<StartStory> latestFailureNotShown;
    NextStart nextStart;
};

Summary summarize(const Sources &sources, const Options &options);

// What the next start will do, from the state files (where one is missing, the journal's last record of
// it stands in).
NextStart nextStartOf(const Sources &sources, const QList<QJsonObject> &events);

// What `update_check --status` says of a board: the next start, and the journal's latest failure.
struct BoardStatus
{
    NextStart next;
    std::optional<JournalEvent::Failure> lastFailure;
    QString lastFailureTime;
};
BoardStatus boardStatus(const Sources &sources);

// The board's state in one word ("finished", "willTryAgain", "givenUp", "kernelNotInstalled",
// "damagedStateFile") and as the exit status of exitstatus.h.
QString boardStateName(const NextStart &next);
int exitStatusOf(const NextStart &next);

// The milliseconds from one journal time to another; nothing when either does not read.
std::optional<qint64> millisecondsBetween(const QString &from, const QString &to);

} // namespace JournalReport
