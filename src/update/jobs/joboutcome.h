#pragma once

#include "commandrunner.h"

#include <QString>

#include <optional>

// What a job's work, or one step of it, comes to: done, or failed with the words of the first thing that
// failed and, when a command failed, that command's outcome. A failure is said when it happens; the outcome
// carries it on to whoever decides what the job's end means.
class JobOutcome
{
public:
    static JobOutcome done() { return {}; }
    static JobOutcome failed(const QString &words, const CommandOutcome *command = nullptr);

    bool succeeded() const { return m_succeeded; }
    const QString &failure() const { return m_failure; }
    const std::optional<CommandOutcome> &failedCommand() const { return m_failedCommand; }

    // A section's later steps run after an earlier one failed, and each counts: the first failure is kept.
    JobOutcome &operator&=(const JobOutcome &later);

    // The work left the kernel package half-done, and the board must not restart on it: the package (its
    // file, or its name when none was chosen) and dpkg's state of it.
    struct KernelNotInstalled
    {
        QString package;
        QString state;
    };
    const std::optional<KernelNotInstalled> &kernelNotInstalled() const { return m_kernelNotInstalled; }
    void setKernelNotInstalled(const KernelNotInstalled &kernel) { m_kernelNotInstalled = kernel; }

private:
    bool m_succeeded = true;
    QString m_failure;
    std::optional<CommandOutcome> m_failedCommand;
    std::optional<KernelNotInstalled> m_kernelNotInstalled;
};
