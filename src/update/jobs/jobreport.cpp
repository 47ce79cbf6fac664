/*
 * Turns planned steps into calls of the virtual run(), say(), fail() and syncDisks(), and folds
 * their results into one JobOutcome. runSteps() goes through runStep(), which passes deciding
 * commands to decides(). The first failure is the one kept.
 */
#include "jobreport.h"

#include <QDebug>

namespace {

const QString kWorkCut = QStringLiteral("a command of the work did not end within its time limit");

} // namespace

QString JobReport::failedLine(const CommandOutcome &outcome)
{
    return QStringLiteral("Failed: %1 (%2)").arg(outcome.commandLine(), outcome.status());
}

void JobReport::explain(const QString &line, const char *caller)
{
    say(line);
    qDebug().noquote() << caller << line;
}

JobOutcome JobReport::decides(const Command &command, const CommandOutcome &outcome)
{
    if (outcome.succeeded())
        return JobOutcome::done();
    if (outcome.timedOut)
        return JobOutcome::failed(failedLine(outcome), &outcome);
    return fail(Failure::ofCommand(command.words, outcome), &outcome);
}

JobOutcome JobReport::runDeciding(const Command &command)
{
    return decides(command, run(command));
}

// Syncs keep what is done, even of work that was cut off: they run whatever came before them.
JobOutcome JobReport::runStep(const Step &step)
{
    if (step.isSyncBurst()) {
        // The burst's length is the number of syncs: five commands become syncDisks(5) with the
        // first as the command.
        syncDisks(int(step.commands.size()), step.commands.first());
        return JobOutcome::done();
    }
    if (workCut())
        return JobOutcome::failed(kWorkCut);
    if (!step.progressLine.isEmpty())
        say(step.progressLine);
    if (step.refusal)
        return fail(*step.refusal);
    JobOutcome outcome;
    for (const Command &command : step.commands) {
        if (workCut())
            return JobOutcome::failed(kWorkCut);
        // Only a deciding or timed-out command marks the outcome failed, so another command's
        // plain failure does not skip this one.
        if (command.needsEarlier && !outcome.succeeded())
            continue;
        const CommandOutcome ran = run(command);
        if (command.decides)
            outcome &= decides(command, ran);
        // A timeout fails the step even if the command does not decide; after decides() it adds
        // nothing, as the first failure stays.
        if (ran.timedOut)
            outcome &= JobOutcome::failed(failedLine(ran), &ran);
    }
    return outcome;
}

JobOutcome JobReport::runSteps(const QList<Step> &steps)
{
    JobOutcome outcome;
    // No early exit: later steps still run after an ordinary failure, and syncs even after a cut.
    for (const Step &step : steps)
        outcome &= runStep(step);
    return outcome;
}
