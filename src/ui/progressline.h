#pragma once

#include "progresstracker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>

#include <functional>

class QLabel;
class BusyBar;
class FittedLabel;

// The line and bar under the log view that say which step of the start runs and how far it is, and whether
// the camera must stay on. The log view keeps its own lines; this is the one place that says what runs now.
class ProgressLine
{
    Q_DECLARE_TR_FUNCTIONS(ProgressLine)

public:
    // `journal` gets the whole of a line the label had to shorten, once for each form of it.
    ProgressLine(FittedLabel *stepLabel, QLabel *warningLabel, BusyBar *bar,
                 std::function<void(const QString &)> journal);

    void planned(const QList<PlannedStep> &steps);
    void preparationStarted();
    void stepStarted(SectionId section);
    void stepEnded(SectionId section, bool succeeded);
    void commandStarted();
    void commandEnded(const Command &command);
    // One long command runs: the bar is busy and the line counts the time it has taken so far; given what
    // the command does, the line says that too.
    void longCommandRunning(qint64 elapsedMs, const QString &what = QString());
    // The long command has ended: the line and bar show the step's progress again.
    void longCommandEnded();
    // The long command takes longer than expected: the warning says so until the hand-over.
    void overdue(const QString &text);
    void leftDue(const QList<SectionId> &sections, int attempt, int maxAttempts, bool triesAgain,
                 bool recorded)
    {
        m_tracker.leftDue(sections, attempt, maxAttempts, triesAgain, recorded);
    }
    void kernelNotInstalled() { m_tracker.kernelNotInstalled(); }
    // The start ends: its outcome replaces the step line and the bar, and what comes next the warning, in
    // the look of its kind, until the window goes or the work goes on. Returns what was shown.
    ProgressTracker::Outcome showOutcome(ProgressTracker::Next next);
    // A failure of the step that runs, in words for the log view.
    QString failureLine(const Failure &failure) const { return m_tracker.failureLine(failure); }

private:
    void showProgress();
    void showWarning();
    void applyOutcomeLook(ProgressTracker::Outcome::Kind kind);
    void leaveOutcome();
    void journalShortened(const QString &text);

    ProgressTracker m_tracker;
    FittedLabel *m_stepLabel;
    QLabel *m_warningLabel;
    BusyBar *m_bar;
    QElapsedTimer m_sinceShown;
    qint64 m_shownSecond = -1;
    qint64 m_shownStride = -1;
    QString m_shortenedForm;
    std::function<void(const QString &)> m_journalShortened;
    bool m_outcomeShown = false;
    // The step line's and the warning's own looks, which an outcome replaces.
    QString m_stepLook;
    QString m_warningLook;
};
