#pragma once

#include "plan.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct Command;
struct Failure;

// Follows a start through what the update reports and words its progress for the person at the board.
// The bar runs over the commands of all steps; a step that ends early (a refused file, a missing folder)
// still fills its share, so the bar reaches its end with the last step.
class ProgressTracker
{
    Q_DECLARE_TR_FUNCTIONS(ProgressTracker)

public:
    void planned(const QList<PlannedStep> &steps);
    // The legacy preparation runs: the first part of its update, before the steps of the later ones.
    void preparationStarted();
    void commandStarted();
    void stepStarted(SectionId section);
    // Whether the command counts in its step: syncs and the commands between the steps do not.
    bool commandEnded(const Command &command);
    void stepEnded(SectionId section, bool succeeded);
    void handOver();
    // What this start leaves due (no sections: the legacy preparation), said once before the hand-over.
    void leftDue(const QList<SectionId> &sections, int attempt, int maxAttempts, bool triesAgain,
                 bool recorded);
    // The kernel could not be installed: the start hands over to nothing.
    void kernelNotInstalled();

    bool hasPlan() const { return !m_steps.isEmpty(); }
    bool hasCurrentStep() const { return m_current >= 0; }
    // The system is being changed: cutting the power now could leave it half updated.
    bool mustStayOn() const { return m_changingSystem && !m_handedOver; }
    int total() const;
    int done() const;

    // "Step 2 of 4: Libraries (312 of 500)", in an update of more than one start "Part 2 of 2 · Step 3 of 4:
    // Libraries (312 of 500)"; before the first step, the legacy preparation's part or nothing.
    QString stepLine() const;
    // The same while one long command runs, with the time it has taken so far.
    QString longCommandLine(qint64 elapsedMs) const;
    // While a command has run for a while: the step, what the command does (its words), and the time so
    // far; without a step, the command's words alone.
    QString waitingLine(const QString &what, qint64 elapsedMs) const;

    // How a start ends, in place of the step count and the bar: each kind has its own symbol and look.
    struct Outcome
    {
        enum class Kind
        {
            None, // nothing was planned and nothing failed: the camera application starts at once
            Finished,
            RestartingToGoOn,
            FailedWillRetry,
            GivenUp,
            KernelNotInstalled,
        };
        Kind kind = Kind::None;
        // The symbol and what happened, in place of the step line.
        QString text;
        // What happens next and what the owner does, in place of the warning.
        QString next;
        // The owner must be given the time to read it before anything else happens.
        bool mustBeRead() const { return kind == Kind::FailedWillRetry || kind == Kind::GivenUp; }
    };
    // What comes after the outcome.
    enum class Next
    {
        Restart,
        CameraApplication,
        StaysOpen, // the start without the automatic mode: the dialog stays, nothing else happens
    };
    Outcome outcome(Next next) const;
    // A failure of the step that runs, in words: "System packages: avahi-daemon could not be installed (the
    // package was not found)."
    QString failureLine(const Failure &failure) const;
    // "Not finished: System packages. The camera will try again at the next start (attempt 1 of 3)."; without
    // sections, of the legacy preparation.
    static QString leftDueLine(const QList<SectionId> &sections, int attempt, int maxAttempts,
                               bool triesAgain, bool recorded);

private:
    struct StepState
    {
        PlannedStep planned;
        int doneCommands = 0;
        bool ended = false;
        bool succeeded = false;
    };

    QString stepPrefix() const;
    int indexOf(SectionId section) const;
    int partCount() const;
    // The steps that a later start of the update runs, after the restart.
    QStringList laterSteps() const;
    QStringList installedSteps() const;
    QString nextSentence(Next next, bool afterAWhile) const;
    static QString bothSentences(const QString &first, const QString &second);
    Outcome leftDueOutcome(Next next) const;
    Outcome restartOutcome() const;

    QList<StepState> m_steps;
    int m_current = -1;
    bool m_changingSystem = false;
    bool m_handedOver = false;
    bool m_preparing = false;
    bool m_kernelNotInstalled = false;
    struct LeftDue
    {
        QStringList names;
        int attempt = 0;
        int maxAttempts = 0;
        bool triesAgain = false;
        bool recorded = false;
    };
    std::optional<LeftDue> m_leftDue;
};
