/*
 * Turns the events of an update start into a command count for the bar and into translated
 * sentences. planned() fills m_steps and resets m_current, the index of the step that events and
 * lines refer to; stepStarted() moves it, and -1 stands for no step. commandEnded() and
 * stepEnded() advance the entries, while the other events set flags or store what is left due. The
 * const methods work out their numbers and lines anew from that state, and outcome() picks the
 * closing message by a fixed order of precedence.
 */
#include "progresstracker.h"

#include "failure.h"
#include "steps.h"

namespace {

// A step without commands still takes a share of the bar, so that the bar moves when it ends.
int shareOf(const PlannedStep &step)
{
    return qMax(step.commands, 1);
}

// Seconds are cut, not rounded, and the minutes run on past 59: 65900 ms gives "1:05", an hour
// "60:00".
QString minutesAndSeconds(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// Replaces the plan. The flags and m_leftDue stay as they are, so a preparation reported before
// the plan is still known afterwards.
void ProgressTracker::planned(const QList<PlannedStep> &steps)
{
    m_steps.clear();
    // A step done earlier enters with its full count and as ended, so the bar starts with its
    // share filled and outcome() does not list it as due.
    for (const PlannedStep &step : steps)
        m_steps.append({step, step.doneEarlier ? step.commands : 0, step.doneEarlier, step.doneEarlier});
    m_current = -1;
}

void ProgressTracker::preparationStarted()
{
    m_preparing = true;
}

void ProgressTracker::commandStarted()
{
    m_changingSystem = true;
}

// The kernel's install reports no command of its own: its step starting is the first change.
void ProgressTracker::stepStarted(SectionId section)
{
    // A section outside the plan gives -1, and the tracker then behaves as if no step ran.
    m_current = indexOf(section);
    m_changingSystem = true;
    // After a restart that was refused the work goes on.
    m_handedOver = false;
}

// The syncs between the steps' commands guard the disks; they are no part of a step's count.
bool ProgressTracker::commandEnded(const Command &command)
{
    // m_current stays on a step after it ends, so the ended flag is what keeps commands between
    // two steps out of the count.
    if (m_current < 0 || m_steps.at(m_current).ended || command.isSync)
        return false;
    StepState &step = m_steps[m_current];
    // The cap keeps a step that runs more commands than planned inside its share: with 3 planned,
    // a fourth leaves the count at 3 and still returns true.
    step.doneCommands = qMin(step.doneCommands + 1, step.planned.commands);
    return true;
}

void ProgressTracker::stepEnded(SectionId section, bool succeeded)
{
    const int index = indexOf(section);
    if (index < 0)
        return;
    StepState &step = m_steps[index];
    // A failed step gets the full count as well; what tells it apart is succeeded, which outcome()
    // and installedSteps() read.
    step.doneCommands = step.planned.commands;
    step.ended = true;
    step.succeeded = succeeded;
}

void ProgressTracker::handOver()
{
    m_handedOver = true;
}

int ProgressTracker::total() const
{
    // Steps of 3, 0 and 2 commands make 3 + 1 + 2 = 6.
    int total = 0;
    for (const StepState &step : m_steps)
        total += shareOf(step.planned);
    return total;
}

int ProgressTracker::done() const
{
    // An ended step counts by its share and not by doneCommands, or a step without commands would
    // add nothing and the sum would stay below total(). A step of 3 commands adds 2 after its
    // second, and 3 if it then ends early.
    int done = 0;
    for (const StepState &step : m_steps)
        done += step.ended ? shareOf(step.planned) : step.doneCommands;
    return done;
}

QString ProgressTracker::stepLine() const
{
    if (m_current < 0) {
        if (m_preparing && partCount() > 1)
            return tr("Part 1 of %1: Preparing the camera for the update").arg(partCount());
        return {};
    }
    const StepState &step = m_steps.at(m_current);
    if (step.planned.commands <= 1)
        return stepPrefix();
    return tr("%1 (%2 of %3)").arg(stepPrefix()).arg(step.doneCommands).arg(step.planned.commands);
}

QString ProgressTracker::longCommandLine(qint64 elapsedMs) const
{
    if (m_current < 0)
        return {};
    return tr("%1 (running for %2)").arg(stepPrefix(), minutesAndSeconds(elapsedMs));
}

QString ProgressTracker::waitingLine(const QString &what, qint64 elapsedMs) const
{
    if (m_current < 0) {
        // Without a step prefix the words open the sentence, so their first letter becomes a
        // capital; empty words stay empty.
        const QString sentence = what.left(1).toUpper() + what.mid(1);
        return tr("%1 (running for %2)").arg(sentence, minutesAndSeconds(elapsedMs));
    }
    return tr("%1: %2 (running for %3)").arg(stepPrefix(), what, minutesAndSeconds(elapsedMs));
}

void ProgressTracker::leftDue(const QList<SectionId> &sections, int attempt, int maxAttempts, bool triesAgain,
                              bool recorded)
{
    QStringList names;
    for (SectionId section : sections)
        names << stepName(section);
    if (names.isEmpty())
        names << tr("Preparing the camera for the update");
    m_leftDue = LeftDue{names, attempt, maxAttempts, triesAgain, recorded};
}

void ProgressTracker::kernelNotInstalled()
{
    m_kernelNotInstalled = true;
}

// Each kind begins with a symbol of its own, so that it is told apart without its colour.
ProgressTracker::Outcome ProgressTracker::outcome(Next next) const
{
    // The order decides: a kernel that failed hides everything else, and work left due is told
    // before a restart, so that the restart does not cover up what leftDue() reported. A start
    // without a plan gets the empty Outcome of kind None.
    if (m_kernelNotInstalled)
        return {Outcome::Kind::KernelNotInstalled, tr("\u2716 The kernel could not be installed."),
                tr("Do not switch off the camera; ask for service. You can close this window.")};
    if (m_leftDue)
        return leftDueOutcome(next);
    if (next == Next::Restart)
        return restartOutcome();
    if (!hasPlan())
        return {};
    QStringList due;
    for (const StepState &step : m_steps) {
        if (!step.succeeded)
            due << stepName(step.planned.section);
    }
    // Only a start ended from outside leaves steps neither done nor failed.
    if (!due.isEmpty())
        return {Outcome::Kind::FailedWillRetry,
                tr("\u26A0 Update not finished: %1 still due.").arg(due.join(tr(", "))),
                nextSentence(next, false)};
    return {Outcome::Kind::Finished, tr("\u2714 Update finished."), nextSentence(next, false)};
}

ProgressTracker::Outcome ProgressTracker::leftDueOutcome(Next next) const
{
    const QString list = m_leftDue->names.join(tr(", "));
    const QString then = nextSentence(next, true);
    // Tested before triesAgain: without a record the answer is that there is no further try,
    // whatever triesAgain says.
    if (!m_leftDue->recorded)
        return {Outcome::Kind::GivenUp,
                tr("\u2298 Not finished: %1. The camera could not record what was done.").arg(list),
                bothSentences(tr("It will not try again; ask for service."), then)};
    if (!m_leftDue->triesAgain)
        return {Outcome::Kind::GivenUp,
                tr("\u2298 Not finished: %1. The camera has given up after %2 attempts.")
                    .arg(list)
                    .arg(m_leftDue->attempt),
                bothSentences(tr("Ask for service."), then)};
    return {Outcome::Kind::FailedWillRetry,
            tr("\u26A0 Not finished: %1 (attempt %2 of %3).")
                .arg(list)
                .arg(m_leftDue->attempt)
                .arg(m_leftDue->maxAttempts),
            bothSentences(tr("The camera tries again at the next start."), then)};
}

ProgressTracker::Outcome ProgressTracker::restartOutcome() const
{
    const QStringList installed = installedSteps();
    const QStringList later = laterSteps();
    // The restart that an earlier start recorded as owed, before anything else of this one.
    if (!m_preparing && m_current < 0)
        return {Outcome::Kind::RestartingToGoOn,
                tr("\u21BB The restart that an earlier start left for later."),
                tr("The camera restarts now.")};
    // Steps done in an earlier start are left out of installed, so a start that only prepared
    // comes here even when the plan holds finished steps.
    if (installed.isEmpty())
        return {Outcome::Kind::RestartingToGoOn, tr("\u21BB The camera is prepared for the update."),
                later.isEmpty() ? tr("It restarts now to finish it.")
                                : tr("It restarts now; after the restart: %1.").arg(later.join(tr(", ")))};
    if (later.isEmpty())
        return {Outcome::Kind::Finished,
                tr("\u2714 Update finished (installed: %1).").arg(installed.join(tr(", "))),
                tr("The camera restarts now; then the camera application starts.")};
    return {Outcome::Kind::RestartingToGoOn, tr("\u21BB Installed: %1.").arg(installed.join(tr(", "))),
            tr("The camera restarts now and goes on with: %1.").arg(later.join(tr(", ")))};
}

QString ProgressTracker::bothSentences(const QString &first, const QString &second)
{
    return tr("%1 %2", "two sentences in a row").arg(first, second);
}

QString ProgressTracker::nextSentence(Next next, bool afterAWhile) const
{
    switch (next) {
    case Next::Restart:
        return afterAWhile ? tr("The camera restarts in a few seconds.") : tr("The camera restarts now.");
    case Next::CameraApplication:
        return afterAWhile ? tr("The camera application starts in a few seconds.")
                           : tr("The camera application starts now.");
    case Next::StaysOpen:
        break;
    }
    return tr("Restart the camera to complete the update.");
}

QStringList ProgressTracker::installedSteps() const
{
    QStringList installed;
    for (const StepState &step : m_steps) {
        if (step.ended && step.succeeded && !step.planned.doneEarlier)
            installed << stepName(step.planned.section);
    }
    return installed;
}

QString ProgressTracker::failureLine(const Failure &failure) const
{
    // m_current still names a step that has ended, so a failure reported just after stepEnded() is
    // put down to that step.
    const QString what = m_current >= 0 ? stepName(m_steps.at(m_current).planned.section)
                                        : tr("Preparing the camera for the update");
    if (failure.kind != Failure::Kind::Command)
        return tr("%1: %2").arg(what, failure.detail);
    // A command without words of its own means nothing to the person at the camera; the journal has it.
    if (failure.words.notDone().isEmpty())
        return tr("%1: a command did not succeed.").arg(what);
    return tr("%1: %2 (%3).").arg(what, failure.words.notDone(), failure.reason.text());
}

QString ProgressTracker::leftDueLine(const QList<SectionId> &sections, int attempt, int maxAttempts,
                                     bool triesAgain, bool recorded)
{
    QStringList names;
    for (SectionId section : sections)
        names << stepName(section);
    if (names.isEmpty())
        names << tr("Preparing the camera for the update");
    const QString list = names.join(tr(", "));
    if (!recorded)
        return tr("Not finished: %1. The camera will not try again: it could not record what was done.")
            .arg(list);
    if (!triesAgain)
        return tr("Not finished: %1. The camera will not try again after %2 attempts.")
            .arg(list)
            .arg(attempt);
    return tr("Not finished: %1. The camera will try again at the next start (attempt %2 of %3).")
        .arg(list)
        .arg(attempt)
        .arg(maxAttempts);
}

QString ProgressTracker::stepPrefix() const
{
    // Callers must have checked that m_current is not negative, as at() needs a valid index. The
    // step number runs over the whole plan and not within its part: the third of four steps, in
    // the second of two parts, is "Part 2 of 2 · Step 3 of 4".
    const PlannedStep &step = m_steps.at(m_current).planned;
    if (partCount() > 1)
        return tr("Part %1 of %2 · Step %3 of %4: %5")
            .arg(step.part + 1)
            .arg(partCount())
            .arg(m_current + 1)
            .arg(m_steps.size())
            .arg(stepName(step.section));
    return tr("Step %1 of %2: %3").arg(m_current + 1).arg(m_steps.size()).arg(stepName(step.section));
}

int ProgressTracker::partCount() const
{
    // Parts count from 0 and the last step is taken to have the highest: a last part of 1 means 2
    // parts.
    return m_steps.isEmpty() ? 0 : m_steps.last().planned.part + 1;
}

// Those of the steps after the ones this start runs; before a restart, the ones still to come.
QStringList ProgressTracker::laterSteps() const
{
    // Without a current step the start counts as part 0, so after the preparation the steps of
    // part 1 and up are listed.
    const int thisPart = m_current >= 0 ? m_steps.at(m_current).planned.part : 0;
    QStringList later;
    for (const StepState &step : m_steps) {
        if (step.planned.part > thisPart && !step.ended)
            later << stepName(step.planned.section);
    }
    return later;
}

int ProgressTracker::indexOf(SectionId section) const
{
    // The first match wins, so with a section planned twice the events would go to its first
    // entry.
    for (int i = 0; i < m_steps.size(); ++i) {
        if (m_steps.at(i).planned.section == section)
            return i;
    }
    return -1;
}
