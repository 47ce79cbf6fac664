#pragma once

#include "jobreport.h"
#include "updateconfig.h"

#include <array>
#include <functional>
#include <optional>

class QProcess;
class UpdateRecords;

// The one path of a start's commands and of what its work says: each command within the time limit of the
// work that runs it, journaled and told to the log; each failure said, journaled with its section and kept
// for the result file. The commands of a section's planned steps, syncs aside, run on the process set for
// the section, whose owner (the window) looks at their output; the others each on a process of their own.
class JobRunner final : public JobReport
{
public:
    // `records` give the time limits and note each failure; `endAsked` tells whether a log-out asked the
    // tool to end; the locks are in `lockFolder`.
    JobRunner(UpdateLog &log, UpdateRecords &records, const QString &lockFolder,
              std::function<bool()> endAsked);

    void setLog(UpdateLog &log) { m_log = &log; }
    void setProcess(SectionId section, QProcess *process) { m_processes.at(std::size_t(section)) = process; }
    void setKernelInstallation(KernelInstallation installation) { m_kernel = std::move(installation); }

    CommandOutcome run(const Command &command) override;
    void say(const QString &text) override;
    JobOutcome fail(const Failure &failure, const CommandOutcome *outcome = nullptr) override;
    void syncDisks(int times, const Command &sync = Steps::sync()) override;
    bool workCut() const override { return m_workCut; }
    bool endAsked() const override { return m_endAsked(); }
    UpdateLog &log() override { return *m_log; }
    QString lockFolder() const override { return m_lockFolder; }
    KernelInstallation &kernelInstallation() override { return m_kernel; }

    // The journal's copy of a line the log view shows, with the engineer's English where it says it in
    // other words.
    void journalLine(const QString &shown, const QString &english = QString());

    // The work of one section, or of the preparation (no section): a command of it ended at its time limit
    // fails it and leaves the rest of it undone. endWork returns whether the work succeeded.
    void beginWork(std::optional<SectionId> section);
    bool endWork(const JobOutcome &outcome);

private:
    int timeLimitFor(const Command &command) const;
    void stopAfterTimeLimit(const Command &command, const CommandOutcome &outcome);

    UpdateLog *m_log;
    UpdateRecords &m_records;
    const QString m_lockFolder;
    KernelInstallation m_kernel;
    std::array<QProcess *, kSectionsInRunOrder.size()> m_processes{};
    std::function<bool()> m_endAsked;
    // The section whose work runs now, whose time limit its commands take.
    std::optional<SectionId> m_runningSection;
    bool m_inWork = false;
    bool m_workCut = false;
    // A sync was ended at its time limit: no later one of this start runs.
    bool m_syncsCut = false;
};
