#pragma once

#include "jobreport.h"
#include "updateconfig.h"

#include <functional>
#include <optional>

class UpdateRecords;

// The one path of a start's commands and of what its work says: each command within the time limit of the
// work that runs it, journaled and told to the log; each failure said, journaled with its section and kept
// for the result file.
class JobRunner final : public JobReport
{
public:
    // `records` give the time limits and note each failure; `endAsked` tells whether a log-out asked the
    // tool to end.
    JobRunner(UpdateLog &log, UpdateRecords &records, std::function<bool()> endAsked);

    void setLog(UpdateLog &log) { m_log = &log; }

    CommandOutcome run(const Command &command, QProcess *process = nullptr) override;
    void say(const QString &text) override;
    JobOutcome fail(const Failure &failure, const CommandOutcome *outcome = nullptr) override;
    void syncDisks(int times, const Command &sync = Steps::sync()) override;
    bool workCut() const override { return m_workCut; }
    bool endAsked() const override { return m_endAsked(); }
    UpdateLog &log() override { return *m_log; }

    // The journal's copy of a line the log view shows, or of one it shows in other words.
    void journalLine(const QString &text);

    // The work of one section, or of the preparation (no section): a command of it ended at its time limit
    // fails it and leaves the rest of it undone. endWork returns whether the work succeeded.
    void beginWork(std::optional<SectionId> section);
    bool endWork(const JobOutcome &outcome);

private:
    int timeLimitFor(const Command &command) const;
    void stopAfterTimeLimit(const Command &command, const CommandOutcome &outcome);

    UpdateLog *m_log;
    UpdateRecords &m_records;
    std::function<bool()> m_endAsked;
    // The section whose work runs now, whose time limit its commands take.
    std::optional<SectionId> m_runningSection;
    bool m_inWork = false;
    bool m_workCut = false;
    // A sync was ended at its time limit: no later one of this start runs.
    bool m_syncsCut = false;
};
