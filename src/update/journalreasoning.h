#pragma once

#include "journalevents.h"
#include "journalreading.h"
#include "plan.h"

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
    int lastStarts = 0; // all when 0
    bool verbose = false;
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
    QList<JournalEvent::Failure> failures;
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
    int number = 0;
    QString time; // of its first event, or its start event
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
};

// What the next start will do, by the state files it will read: its kind ("tries", "finished",
// "legacyPreparation", ...), in words, from which files, and with its plan where it has work.
struct NextStart
{
    QString kind;
    QString text;
    QString source;
    QStringList sections;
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
    QList<StartStory> starts; // the last Options::lastStarts, or all
    NextStart nextStart;
};

Summary summarize(const Sources &sources, const Options &options);

} // namespace JournalReport
