#pragma once

#include "plan.h"
#include "updateconfig.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

struct UpdatePaths;

// A due section of a start as its progress is shown: the commands it runs, counted before the first runs.
struct PlannedStep
{
    SectionId section = SectionId::Kernel;
    int commands = 0;
};

// The due sections of `sections`, in run order, with the commands their payload in `paths` gives them.
QList<PlannedStep> plannedSteps(const QList<StartPlan::Section> &sections, const UpdatePaths &paths);

// Follows a start through what the update reports and words its progress for the person at the board.
// The bar runs over the commands of all steps; a step that ends early (a refused file, a missing folder)
// still fills its share, so the bar reaches its end with the last step.
class ProgressTracker
{
    Q_DECLARE_TR_FUNCTIONS(ProgressTracker)

public:
    void planned(const QList<PlannedStep> &steps);
    void commandStarted();
    void stepStarted(SectionId section);
    // Whether the command counts in its step: syncs and the commands between the steps do not.
    bool commandEnded(const QStringList &command);
    void stepEnded(SectionId section, bool succeeded);
    void handOver();

    bool hasPlan() const { return !m_steps.isEmpty(); }
    bool hasCurrentStep() const { return m_current >= 0; }
    // The system is being changed: cutting the power now could leave it half updated.
    bool mustStayOn() const { return m_changingSystem && !m_handedOver; }
    int total() const;
    int done() const;

    // "Step 2 of 4: Libraries (312 of 500)"; empty before the first step.
    QString stepLine() const;
    // The same while one long command runs, with the time it has taken so far.
    QString longCommandLine(qint64 elapsedMs) const;
    // While a command has run for a while: the step, what the command does (CommandWords), and the time
    // so far; without a step, the command's words alone.
    QString waitingLine(const QString &what, qint64 elapsedMs) const;
    QString rebootLine() const;
    // What the start leaves behind, said before the camera application starts; empty without a plan.
    QString summaryLine() const;

    static QString stepName(SectionId section);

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

    QList<StepState> m_steps;
    int m_current = -1;
    bool m_changingSystem = false;
    bool m_handedOver = false;
};
