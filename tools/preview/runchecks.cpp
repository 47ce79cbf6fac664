/*
 * Turns the recorded starts of a board run into one verdict and a list of findings. verdictOf
 * takes the outcome from how the last start ended, checkStart judges a single start, and checkRun
 * judges the whole run by the verdict and then looks for commands run more than once. Both checks
 * compare what they see with `earlier`, the findings made so far: a symptom already told is
 * dropped, and one with a known cause becomes that cause's echo. So the findings on the payload
 * and on previous starts have to be in `earlier` before each call. Nothing is remembered here
 * between calls.
 */
#include "runchecks.h"

#include "texts.h"

#include <QMap>

using Texts::counted;
using Texts::shellLine;

namespace {

// The code of the error that already explains why `section` fails; empty when none does.
QString explanationOf(const QString &section, const Findings &earlier)
{
    // Echoes are passed over, so the code returned is that of a root cause and a chain of echoes
    // cannot form. Of several causes the first in the list wins.
    const auto cause = std::find_if(earlier.begin(), earlier.end(), [&section](const Finding &finding) {
        return finding.section == section && finding.severity == Finding::Severity::Error &&
               !finding.isEcho();
    });
    return cause == earlier.end() ? QString() : cause->code;
}

// Each undone section once over the whole run: later starts failing the same way say nothing new.
bool toldBefore(const QString &section, const Findings &earlier)
{
    // The severity is not looked at, so a section-failed finding that was told as an echo counts
    // as told too.
    return std::any_of(earlier.begin(), earlier.end(), [&section](const Finding &finding) {
        return finding.code == QLatin1String("section-failed") && finding.section == section;
    });
}

// A section left undone is run again at the next start, its commands with it: those repeats follow from
// the failure, told already. The cause named is the failure's own cause where it has one.
QString causeOfRetriesIn(int startNumber, const Findings &earlier)
{
    // The failure must lie in a start strictly before `startNumber`: one in the same start is not
    // yet followed by a retry. Findings with no start number are passed over.
    for (const Finding &finding : earlier) {
        if (finding.code == QLatin1String("section-failed") && finding.start > 0 &&
            finding.start < startNumber)
            return finding.isEcho() ? finding.echoOf : finding.code;
    }
    return {};
}

// Groups the commands of all starts by their shell line and warns once for each line that ran at
// least twice, in one start or across several.
Findings repeatedCommands(const QList<Start> &starts, const Findings &earlier)
{
    QMap<QString, QList<int>> startsOf;
    // QMap sorts by key, so the order in which the lines first ran is kept apart for the report.
    QStringList order;
    for (const Start &start : starts) {
        for (const QStringList &command : start.commands) {
            // Syncs come in bursts and every reboot is a sync burst's end, so neither counts as a repeat.
            if (BoardRun::repeatsByDesign(command))
                continue;
            const QString line = shellLine(command);
            if (!startsOf.contains(line))
                order << line;
            // One entry for each run, not for each start: a command run once in start 1 and twice
            // in start 2 gives 1, 2, 2 and is told as "runs 3 times (starts 1, 2, 2)".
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
        // The second entry is the first repeat, so a failure must come before it to explain it.
        // With runs in starts 1 and 3, a failure in start 1 or 2 qualifies; with 2 and 2, only one
        // in start 1 does.
        const QString cause = causeOfRetriesIn(numbers.at(1), earlier);
        // All three texts go into one arg() call, which fills the places in a single pass, so a
        // "%2" inside a command line is left as it stands.
        const Finding repeated = warning(
            QStringLiteral("command-repeated"), QString(),
            QStringLiteral("%1 runs %2 (starts %3)")
                .arg(line, counted(int(numbers.size()), QStringLiteral("time"), QStringLiteral("times")),
                     where.join(QStringLiteral(", "))));
        findings << (cause.isEmpty() ? repeated : repeated.echoing(cause));
    }
    return findings;
}

// Trimming first keeps a final newline from counting as a line. With five lines and a count of 3,
// the cut begins at index 2; with fewer lines than asked for, qMax keeps it at 0 and the whole
// text is given.
QString lastLines(const QString &text, int count)
{
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    return lines.mid(qMax(0, int(lines.size()) - count)).join(QStringLiteral(" / "));
}

} // namespace

QString Verdict::name() const
{
    // There is no default label, so a compiler can warn when a new Outcome has no case; the last
    // outcome breaks out to the return below, which also ends the function for every path.
    switch (outcome) {
    case Outcome::HandsOver:
        return QStringLiteral("handsOver");
    case Outcome::HandsOverWithWorkDue:
        return QStringLiteral("handsOverWithWorkDue");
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
    // The first condition that holds decides the ending, so the order matters: a damaged result
    // file outranks an update that does nothing, and that outranks the list of sections still due.
    // Three starts and two reboots with nothing due give "hands over to the camera application
    // after 3 starts and 2 reboots; no section is left due".
    const QString due =
        resultDamaged ? QStringLiteral("; no update ran, since the result file is damaged")
        : !doesNothingFrom.isEmpty() && doesNothingExpected
            ? QStringLiteral("; the update does nothing on a board already at version %1, the highest "
                             "BeforeVersion (info update-does-nothing)")
                  .arg(doesNothingFrom)
        : !doesNothingFrom.isEmpty()
            ? QStringLiteral("; but the update does nothing on a board at version %1 (warning "
                             "update-does-nothing)")
                  .arg(doesNothingFrom)
        : stillDue.isEmpty()
            ? QStringLiteral("; no section is left due")
            : QStringLiteral("; %1 still due, for the next start to try")
                  .arg(stillDue.join(QStringLiteral(", ")) +
                       (stillDue.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")));
    switch (outcome) {
    case Outcome::HandsOver:
        return QStringLiteral("hands over to the camera application ") + after + due;
    case Outcome::HandsOverWithWorkDue:
        return QStringLiteral("the update is not finished: the tool hands over to the camera application ") +
               after + due;
    case Outcome::Loops:
        return QStringLiteral("loops: still rebooting ") + after + due;
    case Outcome::StaysOpen:
        return QStringLiteral("stays open ") + after + due;
    case Outcome::DidNotStart:
        // What is due is left out here, as a tool that never started says nothing about its
        // sections.
        return QStringLiteral("the tool did not start ") + after;
    case Outcome::EndsWithoutHandOver:
        break;
    }
    return QStringLiteral("ends without handing over ") + after + due;
}

// Fills in the outcome, the counts and the sections still due. resultDamaged, doesNothingFrom and
// doesNothingExpected keep their defaults and must be set by the caller before text() can mention
// them.
Verdict verdictOf(const QList<Start> &starts, const QStringList &stillDue)
{
    Verdict verdict;
    verdict.stillDue = stillDue;
    verdict.starts = int(starts.size());
    for (const Start &start : starts) {
        if (start.ending == Start::Ending::Reboot)
            ++verdict.reboots;
    }
    // An empty run is treated as a plain exit, which keeps last() from being called on an empty
    // list.
    switch (starts.isEmpty() ? Start::Ending::Exit : starts.last().ending) {
    case Start::Ending::HandOver:
        verdict.outcome =
            stillDue.isEmpty() ? Verdict::Outcome::HandsOver : Verdict::Outcome::HandsOverWithWorkDue;
        break;
    case Start::Ending::Reboot:
        // The last recorded start ended in a reboot, so the tool was still asking for another
        // start when the run stopped.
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

// `verdict` must belong to these same `starts`, and there must be at least one, since several
// branches read starts.last().
Findings checkRun(const QList<Start> &starts, const Verdict &verdict, const Findings &earlier)
{
    Findings findings;
    switch (verdict.outcome) {
    // A hand-over adds no finding here, even with work due; the verdict's own text tells of that.
    case Verdict::Outcome::HandsOver:
    case Verdict::Outcome::HandsOverWithWorkDue:
        break;
    case Verdict::Outcome::Loops:
        findings << error(
                        QStringLiteral("start-limit-reached"), QString(),
                        QStringLiteral("the tool rebooted at each of its %1 and never handed over")
                            .arg(counted(verdict.starts, QStringLiteral("start"), QStringLiteral("starts"))))
                        .inStart(verdict.starts);
        break;
    case Verdict::Outcome::StaysOpen:
        findings << error(QStringLiteral("stays-open"), QString(),
                          QStringLiteral("the tool was still running %1 s after its last journal event or "
                                         "command; the board would stay on the dialog")
                              .arg(starts.last().limitSeconds))
                        .inStart(verdict.starts);
        break;
    case Verdict::Outcome::DidNotStart:
        findings << error(QStringLiteral("tool-did-not-start"), QString(),
                          QStringLiteral(
                              "the tool wrote no journal event and ran no command within %1 s of its "
                              "launch in the sandbox")
                              .arg(starts.last().limitSeconds))
                        .inStart(verdict.starts);
        break;
    case Verdict::Outcome::EndsWithoutHandOver: {
        // The exit status is quoted only when no signal ended the tool. The last three lines of
        // its debug output go along, as the reason is most likely near the end.
        const Start &last = starts.last();
        findings << error(QStringLiteral("ends-without-handover"), QString(),
                          QStringLiteral("the tool ended (%1) without starting the camera application: %2")
                              .arg(last.crashed ? QStringLiteral("by a signal")
                                                : QStringLiteral("status %1").arg(last.exitCode),
                                   lastLines(last.debugOutput, 3)))
                        .inStart(last.number);
        break;
    }
    }
    // Repeats are looked for whatever the outcome, and follow the finding on the outcome.
    return findings + repeatedCommands(starts, earlier);
}

Findings checkStart(const Start &start, const Findings &earlier)
{
    Findings findings;
    for (const QString &section : start.failedSections) {
        if (toldBefore(section, earlier))
            continue;
        // A section can fail in several steps; their texts are joined into its one finding, as in
        // "X was not completed (a; b)".
        QStringList failures;
        for (const Start::Failure &failure : start.failures) {
            if (failure.section == section)
                failures << failure.text;
        }
        const QString message = QStringLiteral("%1 was not completed (%2)")
                                    .arg(section, failures.isEmpty() ? QStringLiteral("see the log")
                                                                     : failures.join(QStringLiteral("; ")));
        const QString cause = explanationOf(section, earlier);
        const Finding finding =
            cause.isEmpty() ? error(QStringLiteral("section-failed"), QString(), message)
                            : error(QStringLiteral("section-failed"), QString(), message).echoing(cause);
        // The section name put on the finding is what toldBefore looks for at later starts, and
        // the start number is what causeOfRetriesIn compares.
        findings << finding.inStart(start.number).explaining(section);
    }
    // Failures outside the sections: the legacy preparation's steps.
    for (const Start::Failure &failure : start.failures) {
        if (!failure.section.isEmpty())
            continue;
        // These steps have no section to be known by, so the text itself is the key: the same text
        // is told once, a different one is a new finding.
        const bool repeated = std::any_of(earlier.begin(), earlier.end(), [&failure](const Finding &finding) {
            return finding.code == QLatin1String("step-failed") && finding.message == failure.text;
        });
        if (repeated)
            continue;
        // Only a start with the legacy preparation has a payload part that could explain such a
        // step; in other starts the failure stands on its own.
        const QString cause =
            start.legacyPreparation ? explanationOf(kLegacyPreparationPart, earlier) : QString();
        const Finding finding =
            cause.isEmpty() ? error(QStringLiteral("step-failed"), QString(), failure.text)
                            : error(QStringLiteral("step-failed"), QString(), failure.text).echoing(cause);
        findings << finding.inStart(start.number);
    }
    return findings;
}
