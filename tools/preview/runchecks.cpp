#include "runchecks.h"

#include "texts.h"

#include <QMap>

using Texts::counted;
using Texts::shellLine;

namespace {

// The steps the tool itself counted as failed, as its log shows them. A failed command that decides
// nothing (a module that was not loaded, a file in Kernel/ that is no package) is not one of them.
Findings failedSteps(const QList<Start> &starts)
{
    const QString marker = QStringLiteral("Failed: ");
    Findings findings;
    for (const Start &start : starts) {
        for (const QString &line : start.logLines) {
            if (line.startsWith(marker))
                findings << error(
                    QStringLiteral("step-failed"), QString(),
                    QStringLiteral("start %1: %2").arg(start.number).arg(line.mid(marker.size())));
        }
    }
    return findings;
}

// Syncs come in bursts and every reboot is a sync burst's end, so neither counts as a repeat.
bool repeatsByDesign(const QStringList &command)
{
    return command == BoardRun::asRecorded(Steps::sync()) || command == BoardRun::asRecorded(Steps::reboot());
}

Findings repeatedCommands(const QList<Start> &starts)
{
    QMap<QString, QList<int>> startsOf;
    QStringList order;
    for (const Start &start : starts) {
        for (const QStringList &command : start.commands) {
            if (repeatsByDesign(command))
                continue;
            const QString line = shellLine(command);
            if (!startsOf.contains(line))
                order << line;
            startsOf[line] << start.number;
        }
    }
    Findings findings;
    for (const QString &line : std::as_const(order)) {
        const QList<int> numbers = startsOf.value(line);
        if (numbers.size() < 2)
            continue;
        QStringList where;
        for (int number : numbers)
            where << QString::number(number);
        findings << warning(
            QStringLiteral("command-repeated"), QString(),
            QStringLiteral("%1 runs %2 (starts %3)")
                .arg(line, counted(int(numbers.size()), QStringLiteral("time"), QStringLiteral("times")),
                     where.join(QStringLiteral(", "))));
    }
    return findings;
}

QString lastLines(const QString &text, int count)
{
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    return lines.mid(qMax(0, int(lines.size()) - count)).join(QStringLiteral(" / "));
}

} // namespace

QString Verdict::name() const
{
    switch (outcome) {
    case Outcome::HandsOver:
        return QStringLiteral("handsOver");
    case Outcome::Loops:
        return QStringLiteral("loops");
    case Outcome::StaysOpen:
        return QStringLiteral("staysOpen");
    case Outcome::DidNotStart:
        return QStringLiteral("didNotStart");
    case Outcome::EndsWithoutHandOver:
        break;
    }
    return QStringLiteral("endsWithoutHandOver");
}

QString Verdict::text() const
{
    const QString after = QStringLiteral("after %1 and %2")
                              .arg(counted(starts, QStringLiteral("start"), QStringLiteral("starts")),
                                   counted(reboots, QStringLiteral("reboot"), QStringLiteral("reboots")));
    switch (outcome) {
    case Outcome::HandsOver:
        return QStringLiteral("hands over to the camera application ") + after;
    case Outcome::Loops:
        return QStringLiteral("loops: still rebooting ") + after;
    case Outcome::StaysOpen:
        return QStringLiteral("stays open ") + after;
    case Outcome::DidNotStart:
        return QStringLiteral("the tool did not start ") + after;
    case Outcome::EndsWithoutHandOver:
        break;
    }
    return QStringLiteral("ends without handing over ") + after;
}

Verdict verdictOf(const QList<Start> &starts)
{
    Verdict verdict;
    verdict.starts = int(starts.size());
    for (const Start &start : starts) {
        if (start.ending == Start::Ending::Reboot)
            ++verdict.reboots;
    }
    switch (starts.isEmpty() ? Start::Ending::Exit : starts.last().ending) {
    case Start::Ending::HandOver:
        verdict.outcome = Verdict::Outcome::HandsOver;
        break;
    case Start::Ending::Reboot:
        verdict.outcome = Verdict::Outcome::Loops;
        break;
    case Start::Ending::StaysOpen:
        verdict.outcome = Verdict::Outcome::StaysOpen;
        break;
    case Start::Ending::NotStarted:
        verdict.outcome = Verdict::Outcome::DidNotStart;
        break;
    case Start::Ending::Exit:
        verdict.outcome = Verdict::Outcome::EndsWithoutHandOver;
        break;
    }
    return verdict;
}

Findings checkRun(const QList<Start> &starts, const Verdict &verdict)
{
    Findings findings;
    switch (verdict.outcome) {
    case Verdict::Outcome::HandsOver:
        break;
    case Verdict::Outcome::Loops:
        findings << error(
            QStringLiteral("start-limit-reached"), QString(),
            QStringLiteral("the tool rebooted at each of its %1 and never handed over")
                .arg(counted(verdict.starts, QStringLiteral("start"), QStringLiteral("starts"))));
        break;
    case Verdict::Outcome::StaysOpen:
        findings << error(
            QStringLiteral("stays-open"), QString(),
            QStringLiteral("start %1: the tool was still running %2 s after its last journal event or "
                           "command; the board would stay on the dialog")
                .arg(verdict.starts)
                .arg(starts.last().limitSeconds));
        break;
    case Verdict::Outcome::DidNotStart:
        findings << error(
            QStringLiteral("tool-did-not-start"), QString(),
            QStringLiteral("start %1: the tool wrote no journal event and ran no command within %2 s of its "
                           "launch in the sandbox")
                .arg(verdict.starts)
                .arg(starts.last().limitSeconds));
        break;
    case Verdict::Outcome::EndsWithoutHandOver: {
        const Start &last = starts.last();
        findings << error(
            QStringLiteral("ends-without-handover"), QString(),
            QStringLiteral("start %1: the tool ended (%2) without starting the camera application: %3")
                .arg(last.number)
                .arg(last.crashed ? QStringLiteral("by a signal")
                                  : QStringLiteral("status %1").arg(last.exitCode),
                     lastLines(last.debugOutput, 3)));
        break;
    }
    }
    return findings + failedSteps(starts) + repeatedCommands(starts);
}
