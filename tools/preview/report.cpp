/*
 * Turns the results of a preview run into what a person, a compiler-style reader or a pipeline
 * gets to see. Report is driven in order: begin() stores the payload folder and result file that
 * findingLine() needs later, found(), progress() and startEnded() speak while the run goes on, and
 * finish() closes. For JSON, SARIF and JUnit nothing goes to stdout before finish(), which writes
 * the whole document from the Preview; the live line and the one-line account of a start go to
 * stderr. The free functions are pure formatters in pairs, one giving sentences for people and one
 * giving JSON with fixed names, so a change to the data usually touches both.
 */
#include "report.h"

#include "fleet.h"
#include "journalevents.h"
#include "pipelineformats.h"
#include "texts.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

using Texts::compactJson;
using Texts::shellLine;

// Info and any value outside the enum share the last return. With no default label, a compiler
// that checks switches can point out a severity added later. The words also go into the JSON
// report, so renaming one changes what its readers match on.
QString severityName(Finding::Severity severity)
{
    switch (severity) {
    case Finding::Severity::Error:
        return QStringLiteral("error");
    case Finding::Severity::Warning:
        return QStringLiteral("warning");
    case Finding::Severity::Info:
        break;
    }
    return QStringLiteral("info");
}

void print(std::FILE *stream, const QString &text)
{
    // The UTF-8 bytes live until the end of this statement, which is long enough for fputs.
    std::fputs(text.toUtf8().constData(), stream);
    // The live progress line has no newline, so a buffered stream could hold it back; flushing
    // each time also keeps stdout and stderr in the order they were written when both reach one
    // terminal.
    std::fflush(stream);
}

// "/path/OTA_UpdateConfig.json:5:9: error: Lib has the key ... [config-unknown-key]", as compilers
// print: a finding of no file is placed at the payload; infos and echoes are notes.
QString gccLine(const Finding &finding, const QString &path)
{
    const QString place =
        finding.line > 0 ? QStringLiteral("%1:%2:%3").arg(path).arg(finding.line).arg(finding.column) : path;
    // counts() is asked before the severity, so an error that does not count is printed as a note
    // and does not look like a failure to whatever reads the output.
    const QString severity = !finding.counts() || finding.severity == Finding::Severity::Info
                                 ? QStringLiteral("note")
                                 : severityName(finding.severity);
    // Collects what the place cannot say. With the key /Lib/X and start 2 the message is preceded
    // by "/Lib/X, start 2: "; with nothing collected there is no prefix and no stray colon.
    QStringList context;
    if (!finding.key.isEmpty())
        context << finding.key;
    if (finding.start > 0)
        context << QStringLiteral("start %1").arg(finding.start);
    if (!finding.versions.isEmpty())
        context << versionsText(finding.versions);
    if (finding.isEcho())
        context << QStringLiteral("follows from [%1]").arg(finding.echoOf);
    if (finding.accepted)
        context << QStringLiteral("accepted in the baseline");
    const QString prefix =
        context.isEmpty() ? QString() : context.join(QStringLiteral(", ")) + QStringLiteral(": ");
    // All five texts go into one arg() call, which fills the places in a single pass: a percent
    // sign and digit inside a message or path stay as they are. Split into chained calls, they
    // could be taken for a place to fill.
    return QStringLiteral("%1: %2: %3%4 [%5]\n").arg(place, severity, prefix, finding.message, finding.code);
}

// "error [config-unknown-key] OTA_UpdateConfig.json:5:9 /Lib/NeedUpdte: Lib has the key ..."
QString textLine(const Finding &finding)
{
    // Unlike gccLine(), the file is shown as the finding names it and may be missing altogether;
    // the parts are then joined by spaces, and the colon appears only if there is at least one.
    QStringList where;
    if (!finding.file.isEmpty())
        where << (finding.line > 0
                      ? QStringLiteral("%1:%2:%3").arg(finding.file).arg(finding.line).arg(finding.column)
                      : finding.file);
    if (!finding.key.isEmpty())
        where << finding.key;
    if (finding.start > 0)
        where << QStringLiteral("start %1").arg(finding.start);
    if (!finding.versions.isEmpty())
        where << versionsText(finding.versions);
    const QString place = where.isEmpty() ? QString() : where.join(QLatin1Char(' ')) + QStringLiteral(": ");
    const QString line = QStringLiteral("%1 [%2] %3%4\n")
                             .arg(severityName(finding.severity), finding.code, place, finding.message);
    // Acceptance is told before descent: a finding that is both accepted and an echo gets only the
    // accepted prefix.
    if (finding.accepted)
        return QStringLiteral("  accepted in the baseline: ") + line;
    return finding.isEcho() ? QStringLiteral("  follows from [%1]: ").arg(finding.echoOf) + line : line;
}

QJsonObject findingJson(const Finding &finding)
{
    // These five keys are there for each finding, empty or not, while the ones below appear only
    // when they have something to say. The severity is the finding's own even for an echo or an
    // accepted finding; a reader tells those apart by "echoOf" and "accepted".
    QJsonObject json{{"severity", severityName(finding.severity)},
                     {"code", finding.code},
                     {"file", finding.file},
                     {"key", finding.key},
                     {"message", finding.message}};
    // Line and column are written together or not at all, so a reader that finds "line" can rely
    // on "column".
    if (finding.line > 0) {
        json.insert(QStringLiteral("line"), finding.line);
        json.insert(QStringLiteral("column"), finding.column);
    }
    if (finding.start > 0)
        json.insert(QStringLiteral("start"), finding.start);
    if (!finding.section.isEmpty())
        json.insert(QStringLiteral("section"), finding.section);
    if (finding.isEcho())
        json.insert(QStringLiteral("echoOf"), finding.echoOf);
    if (finding.accepted)
        json.insert(QStringLiteral("accepted"), true);
    if (!finding.versions.isEmpty())
        json.insert(QStringLiteral("versions"), QJsonArray::fromStringList(finding.versions));
    return json;
}

// "Step 1 of 2: Kernel (2 commands)", as the board's progress line names a step of the start's plan;
// `outcome` joins the count when there is one to tell ("3 commands, failed").
QString stepText(const Start &start, qsizetype index, const QString &outcome = QString())
{
    // The index counts from 0 and must lie within plannedSteps; the text counts from 1, so index 0
    // of two steps reads "Step 1 of 2".
    const PlannedStep &step = start.plannedSteps.at(index);
    const QString commands =
        Texts::counted(step.commands, QStringLiteral("command"), QStringLiteral("commands"));
    // The numbers are filled in first and the two texts last, in one call, so nothing inside a
    // name or outcome is taken for a place to fill.
    return QStringLiteral("Step %1 of %2: %3 (%4)")
        .arg(index + 1)
        .arg(start.plannedSteps.size())
        .arg(stepName(step.section),
             outcome.isEmpty() ? commands : commands + QStringLiteral(", ") + outcome);
}

// "Step 1 of 2: Kernel (2 commands); Step 2 of 2: Libraries (508 commands)": what the start set out to do.
QString stepPlanText(const Start &start)
{
    // The legacy preparation hides any planned steps, and workText() relies on the same order when
    // it hands such a start over to this function.
    if (start.legacyPreparation)
        return QStringLiteral("the legacy preparation");
    if (start.plannedSteps.isEmpty())
        return QStringLiteral("no step");
    QStringList steps;
    for (qsizetype i = 0; i < start.plannedSteps.size(); ++i)
        steps << stepText(start, i);
    return steps.join(QStringLiteral("; "));
}

// "ran Step 1 of 4: Kernel (1 command); left for the next start: System packages, Drivers, Libraries":
// what the start did of its plan, by its journal's summary. The plan alone would read as if every step ran,
// while a start that installs the kernel restarts the board before the others. A start whose journal has
// no summary (it stayed open, or was ended first) is told by its plan.
QString workText(const Start &start)
{
    // Neither case has single steps to sort into run and left, so the plan's wording is the whole
    // account.
    if (start.legacyPreparation || start.plannedSteps.isEmpty())
        return stepPlanText(start);
    if (!start.summarized)
        return QStringLiteral("planned %1; its journal has no summary of what ran").arg(stepPlanText(start));
    // Steps keep their number from the plan, so a start that did only the third of four still says
    // "Step 3 of 4". Steps left over are given by name alone, without number or command count.
    QStringList ran;
    QStringList left;
    for (qsizetype i = 0; i < start.plannedSteps.size(); ++i) {
        const SectionId section = start.plannedSteps.at(i).section;
        // Failure is looked up first, so a section listed as both failed and done is told as
        // failed. A section in none of the three lists is not mentioned.
        if (start.failedSections.contains(sectionName(section)))
            ran << stepText(start, i, QStringLiteral("failed"));
        else if (start.doneSections.contains(sectionName(section)))
            ran << stepText(start, i);
        else if (start.leftSections.contains(sectionName(section)))
            left << stepName(section);
    }
    // A start that got to nothing still says so, for example "ran no step; left for the next
    // start: Drivers".
    QStringList parts{ran.isEmpty() ? QStringLiteral("ran no step")
                                    : QStringLiteral("ran ") + ran.join(QStringLiteral(", "))};
    if (!left.isEmpty())
        parts << QStringLiteral("left for the next start: ") + left.join(QStringLiteral(", "));
    return parts.join(QStringLiteral("; "));
}

QJsonArray stepPlanJson(const Start &start)
{
    // Holds what was planned, not what ran. "section" is the same sectionName() text that the
    // done, failed and left lists are searched for; "name" is the wording stepText() shows.
    QJsonArray steps;
    for (const PlannedStep &step : start.plannedSteps)
        steps << QJsonObject{{"section", sectionName(step.section)},
                             {"name", stepName(step.section)},
                             {"commands", step.commands}};
    return steps;
}

QString endingName(const Start &start)
{
    // These words are values in the JSON report, kept apart from endingText() so that its
    // sentences can be reworded without breaking readers.
    switch (start.ending) {
    case Start::Ending::Reboot:
        return QStringLiteral("reboot");
    case Start::Ending::HandOver:
        return QStringLiteral("handOver");
    case Start::Ending::StaysOpen:
        return QStringLiteral("staysOpen");
    case Start::Ending::NotStarted:
        return QStringLiteral("notStarted");
    case Start::Ending::Exit:
        break;
    }
    return QStringLiteral("exit");
}

QString endingText(const Start &start)
{
    // StaysOpen and NotStarted both quote limitSeconds but count it from different moments: the
    // last sign of life, or the launch.
    switch (start.ending) {
    case Start::Ending::Reboot:
        return QStringLiteral("reboot");
    case Start::Ending::HandOver:
        return QStringLiteral("hands over: camera application started, tool ended");
    case Start::Ending::StaysOpen:
        return QStringLiteral("still open %1 s after its last sign of life").arg(start.limitSeconds);
    case Start::Ending::NotStarted:
        return QStringLiteral("no sign of life %1 s after its launch").arg(start.limitSeconds);
    case Start::Ending::Exit:
        break;
    }
    // Only an Exit ending gets here. The signal is asked about first, so an exit status is quoted
    // only for a tool that ended by itself.
    return start.crashed ? QStringLiteral("ended by a signal")
                         : QStringLiteral("ended with status %1").arg(start.exitCode);
}

QString planText(const UpdatePlan &plan)
{
    // Holds at most two entries: the legacy preparation, if there is one, then exactly one of the
    // four outcomes below, as in "the legacy preparation, then no update waiting".
    QStringList ways;
    if (plan.legacyPreparation)
        ways << QStringLiteral("the legacy preparation");
    // The order matters: a damaged result file outweighs whatever the plan says of downloads and
    // sections, and due sections are named only when an update is there.
    if (plan.resultDamaged)
        ways << QStringLiteral("nothing but the camera application: the result file is damaged");
    else if (!plan.downloaded)
        ways << QStringLiteral("no update waiting");
    else if (plan.dueSections.isEmpty())
        ways << QStringLiteral("no section due");
    else
        ways << QStringLiteral("sections due: %1 (by %2)")
                    .arg(plan.dueSections.join(QStringLiteral(", ")), plan.configFile);
    return ways.join(QStringLiteral(", then "));
}

// "Lib: 300 s a command (configuration); Driver: each command's default", as the tool ends a command.
QString timeLimitsText(const UpdatePlan &plan)
{
    QStringList limits;
    for (const SectionTimeLimit &limit : plan.timeLimits) {
        // A positive kernelInstallSeconds wins over the other cases, because that limit only
        // brings a message and does not end the command. The configured value then merely decides
        // which source is named.
        if (limit.kernelInstallSeconds > 0)
            limits << QStringLiteral("%1: the install said to take longer after %2 s (%3), never ended")
                          .arg(limit.section)
                          .arg(limit.kernelInstallSeconds)
                          .arg(limit.configuredSeconds ? QStringLiteral("configuration")
                                                       : QStringLiteral("default"));
        else if (limit.configuredSeconds)
            limits << QStringLiteral("%1: %2 s a command (configuration)")
                          .arg(limit.section)
                          .arg(*limit.configuredSeconds);
        else
            limits << QStringLiteral("%1: each command's default").arg(limit.section);
    }
    return limits.join(QStringLiteral("; "));
}

QJsonArray timeLimitsJson(const UpdatePlan &plan)
{
    QJsonArray limits;
    for (const SectionTimeLimit &limit : plan.timeLimits) {
        // "source" depends on whether a value is configured, not on its size, so a configured 0
        // still counts as configuration.
        QJsonObject json{{"section", limit.section},
                         {"source", limit.configuredSeconds ? "configuration" : "default"}};
        // "seconds" is missing when each command keeps its own default, since there is no one
        // number to give. A kernel install can have "seconds" together with the source "default".
        if (limit.kernelInstallSeconds > 0)
            json.insert(QStringLiteral("seconds"), limit.kernelInstallSeconds);
        else if (limit.configuredSeconds)
            json.insert(QStringLiteral("seconds"), *limit.configuredSeconds);
        limits << json;
    }
    return limits;
}

// The journal's events printed alike whatever they hold: the event's name, then its other fields. When
// and how long are left out, so that a burst of the same command reads as one line.
QString eventLine(QJsonObject event)
{
    // The event is taken by value because fields are removed from it here; the caller's journal
    // stays whole. Taking the name out also keeps it from appearing again among the fields.
    // QJsonObject keeps its keys sorted, so events with equal fields give equal lines, which
    // collapsedRuns() depends on.
    const QString name = event.take(JournalField::kEvent).toString();
    event.remove(JournalField::kTime);
    event.remove(JournalField::kDurationMs);
    return name + QLatin1Char(' ') + compactJson(event);
}

// Bursts of syncs would otherwise fill the screen: a run of equal lines is written once, with a shell
// comment that keeps a command line runnable.
QStringList collapsedRuns(const QStringList &lines)
{
    // Only neighbours are joined, so the order of events stays readable: sync, sync, sync, reboot
    // becomes "sync  # 3 times" and "reboot", while a, b, a stays three lines.
    QStringList collapsed;
    for (qsizetype i = 0; i < lines.size();) {
        qsizetype times = 1;
        while (i + times < lines.size() && lines.at(i + times) == lines.at(i))
            ++times;
        collapsed << lines.at(i) + (times > 1 ? QStringLiteral("  # %1 times").arg(times) : QString());
        // times is at least 1, so the loop moves on with each round.
        i += times;
    }
    return collapsed;
}

void appendSection(QStringList &lines, const QString &title, const QStringList &items,
                   const QString &whenEmpty)
{
    // The title is written even without items. An empty whenEmpty then leaves it standing alone,
    // which is why startText() leaves the journal section out when no event remains.
    lines << QStringLiteral("  %1:").arg(title);
    if (items.isEmpty() && !whenEmpty.isEmpty())
        lines << QStringLiteral("    (%1)").arg(whenEmpty);
    for (const QString &item : items)
        lines << QStringLiteral("    ") + item;
}

QStringList startText(const Start &start)
{
    QStringList commands;
    for (const QStringList &command : start.commands) {
        commands << shellLine(command);
        // The comparison needs the reboot in the form the board run records commands in, not as
        // the step is issued. The marker is added before equal lines are joined, so it also keeps
        // two reboots in a row apart.
        if (command == BoardRun::asRecorded(Steps::reboot()))
            commands << QStringLiteral("--- reboot: the start ends here");
    }
    commands = collapsedRuns(commands);
    QStringList changes;
    for (const StateChange &change : start.changes)
        changes << QStringLiteral("%1 %2: %3 → %4")
                       .arg(change.file, change.key, compactJson(change.before), compactJson(change.after));
    // The log lines and commands are printed above; their journal events would say them again.
    static const QStringList toldAbove{JournalEvent::Log::type.name, JournalEvent::CommandStarted::type.name,
                                       JournalEvent::CommandEnded::type.name};
    QStringList events;
    // Filtering comes before joining: two equal events with only a command event between them
    // become neighbours and end up as one line with "# 2 times".
    for (const QJsonObject &event : start.journalEvents) {
        if (!toldAbove.contains(event.value(JournalField::kEvent).toString()))
            events << eventLine(event);
    }
    events = collapsedRuns(events);

    // The heading has to stay the first line, because startEnded() appends the versions to it.
    QStringList lines{QStringLiteral("Start %1").arg(start.number),
                      QStringLiteral("  Plan: ") + stepPlanText(start)};
    // Tells a tool that wrote no journal from one whose journal holds no log line. It shows only
    // when there are no log lines.
    const QString noJournal =
        !start.journaled ? QStringLiteral("none: the tool wrote no journal") : QString();
    appendSection(lines, QStringLiteral("Log"), start.logLines,
                  noJournal.isEmpty() ? QStringLiteral("none") : noJournal);
    appendSection(lines, QStringLiteral("Commands"), commands, QStringLiteral("none"));
    appendSection(lines, QStringLiteral("State changes"), changes, QStringLiteral("none"));
    if (!events.isEmpty())
        appendSection(lines, QStringLiteral("Journal"), events, QString());
    if (!start.leftSections.isEmpty())
        lines << QStringLiteral("  Left for a later start: ") + start.leftSections.join(QStringLiteral(", "));
    lines << QStringLiteral("  Ending: ") + endingText(start);
    return lines;
}

QJsonArray stringArray(const QStringList &strings)
{
    return QJsonArray::fromStringList(strings);
}

QJsonObject startJson(const Start &start, bool verbose)
{
    QJsonArray commands;
    for (const QStringList &command : start.commands)
        commands << stringArray(command);
    QJsonArray changes;
    for (const StateChange &change : start.changes) {
        QJsonObject entry{{"file", change.file}, {"key", change.key}};
        // An undefined side means there is no value there, and leaving it out lets a reader tell
        // that from a value of null.
        if (!change.before.isUndefined())
            entry.insert(QStringLiteral("before"), change.before);
        if (!change.after.isUndefined())
            entry.insert(QStringLiteral("after"), change.after);
        changes << entry;
    }
    QJsonArray events;
    for (const QJsonObject &event : start.journalEvents)
        events << event;
    // These keys are there at either level of detail. The log, commands and journal can be long
    // and are added only with verbose.
    QJsonObject json{{"number", start.number},
                     {"ending", endingName(start)},
                     {"legacyPreparation", start.legacyPreparation},
                     {"steps", stepPlanJson(start)},
                     {"stateChanges", changes}};
    if (verbose) {
        json.insert(QStringLiteral("log"), stringArray(start.logLines));
        json.insert(QStringLiteral("commands"), commands);
        json.insert(QStringLiteral("journal"), events);
    }
    // Exactly one of the two keys is written, and only for an Exit ending: "signalled": true, or
    // "exitCode" with the number. For other endings "ending" says it all.
    if (start.ending == Start::Ending::Exit)
        json.insert(start.crashed ? QStringLiteral("signalled") : QStringLiteral("exitCode"),
                    start.crashed ? QJsonValue(true) : QJsonValue(start.exitCode));
    return json;
}

QString countsText(const Preview &preview)
{
    // Accepted findings get a tally of their own after the semicolon, left out at zero: "1 error,
    // 2 warnings, 0 infos; 3 findings accepted in the baseline".
    const int accepted = preview.acceptedCount();
    return QStringLiteral("%1, %2, %3%4")
        .arg(Texts::counted(preview.count(Finding::Severity::Error), QStringLiteral("error"),
                            QStringLiteral("errors")),
             Texts::counted(preview.count(Finding::Severity::Warning), QStringLiteral("warning"),
                            QStringLiteral("warnings")),
             Texts::counted(preview.count(Finding::Severity::Info), QStringLiteral("info"),
                            QStringLiteral("infos")),
             accepted == 0
                 ? QString()
                 : QStringLiteral("; %1 accepted in the baseline")
                       .arg(Texts::counted(accepted, QStringLiteral("finding"), QStringLiteral("findings"))));
}

} // namespace

int Preview::count(Finding::Severity severity) const
{
    // Findings for which counts() is false are passed over, so the three severities together can
    // come to less than the length of the findings list.
    return int(std::count_if(findings.begin(), findings.end(), [severity](const Finding &finding) {
        return finding.severity == severity && finding.counts();
    }));
}

int Preview::acceptedCount() const
{
    // Goes by the accepted mark alone, whatever the severity.
    return int(std::count_if(findings.begin(), findings.end(),
                             [](const Finding &finding) { return finding.accepted; }));
}

// m_wholeDocument marks the formats whose stdout must parse as one document. A single extra line
// there would spoil it, so each method that prints to stdout during the run checks this flag
// first.
Report::Report(OutputFormat format, bool verbose, bool failOnWarning)
    : m_format(format), m_wholeDocument(format == OutputFormat::Json || format == OutputFormat::Sarif ||
                                        format == OutputFormat::Junit),
      m_verbose(verbose), m_failOnWarning(failOnWarning)
{
}

// A finding's file is one of the payload, but for the result file given on the command line.
QString Report::findingLine(const Finding &finding) const
{
    // Only the Gcc format needs a path that an editor can open from elsewhere.
    if (m_format != OutputFormat::Gcc)
        return textLine(finding);
    // A finding without a file points at the payload folder, the result file stays as it was
    // given, and the rest is placed under the payload: "a.json" in "/p" becomes "/p/a.json". Both
    // members are empty until begin() has run.
    const QString path = finding.file.isEmpty()           ? m_payloadDir
                         : finding.file == m_resultOrigin ? finding.file
                                                          : QDir(m_payloadDir).filePath(finding.file);
    return gccLine(finding, path);
}

void Report::begin(const Preview &preview)
{
    // Stored before any return below, since findingLine() needs both in the Gcc format however
    // many versions are covered.
    m_payloadDir = preview.payloadDir;
    m_resultOrigin = preview.result.origin;
    if (preview.coversSeveralVersions()) {
        beginPaths(preview);
        return;
    }
    if (m_wholeDocument || !m_verbose)
        return;
    print(stdout, QStringLiteral("Payload: %1\nResult file: %2\nExpected: %3\n")
                      .arg(preview.payloadDir, compactJson(preview.result.object), planText(preview.plan)));
    if (!preview.plan.timeLimits.isEmpty())
        print(stdout, QStringLiteral("Time limits: %1\n").arg(timeLimitsText(preview.plan)));
    print(stdout, QStringLiteral("\n"));
}

// "Path 2 of 3, from 1.1.4: sections due: Kernel, Apt_Get (by OTA_UpdateConfig.json)": each way through
// the plan once, before any board runs.
void Report::beginPaths(const Preview &preview)
{
    // Adds to the list without clearing it, so begin() is meant to run once per Report. Two paths
    // with two versions and one give "3 versions in 2 paths through the plan". It is done before
    // the return, so the list is filled for the document formats too.
    for (const PathPreview &path : preview.paths)
        m_everyVersion += path.versions;
    if (m_wholeDocument)
        return;
    QString text = QStringLiteral("Previewing %1 in %2:\n")
                       .arg(Texts::counted(int(m_everyVersion.size()), QStringLiteral("version"),
                                           QStringLiteral("versions")),
                            Texts::counted(int(preview.paths.size()), QStringLiteral("path through the plan"),
                                           QStringLiteral("paths through the plan")));
    for (qsizetype i = 0; i < preview.paths.size(); ++i) {
        const PathPreview &path = preview.paths.at(i);
        text += QStringLiteral("Path %1 of %2, %3: %4\n")
                    .arg(i + 1)
                    .arg(preview.paths.size())
                    .arg(versionsText(path.versions), planText(path.plan));
        // The paths are listed without verbose as well; only their time limits wait for it.
        if (m_verbose && !path.plan.timeLimits.isEmpty())
            text += QStringLiteral("  Time limits: %1\n").arg(timeLimitsText(path.plan));
    }
    print(stdout, text + QStringLiteral("\n"));
}

void Report::found(const Findings &findings)
{
    // Nothing is lost here: finish() builds the document from the findings in the Preview.
    if (m_wholeDocument)
        return;
    for (const Finding &finding : findings) {
        // Without verbose, findings that do not count stay off the screen; accepted ones still
        // show up as a number in the closing line.
        if (m_verbose || finding.counts())
            print(stdout, findingLine(finding));
    }
}

// "update_check-preview: start 2: 812 of 2016 commands, 4 s"; the seconds move the line on even while
// one command takes long.
void Report::progress(const BoardRun::Progress &progress, const QStringList &versions)
{
    const QString path = versions.isEmpty() ? QString() : versionsText(versions) + QStringLiteral(": ");
    // The versions are part of the key because start numbers can repeat from path to path; start 1
    // of a second path has to set the clock back to zero.
    const QString which = path + QString::number(progress.start);
    if (which != m_liveStart) {
        m_liveStart = which;
        m_liveSince.start();
    }
    // The total never falls below what has run: with 10 planned and 12 run it reads "12 of 12
    // commands". Seconds are cut, not rounded, so 4999 ms shows as 4 s.
    const QString line = QStringLiteral("update_check-preview: %1start %2: %3 of %4, %5 s")
                             .arg(path)
                             .arg(progress.start)
                             .arg(progress.commandsRun)
                             .arg(Texts::counted(qMax(progress.commandsPlanned, progress.commandsRun),
                                                 QStringLiteral("command"), QStringLiteral("commands")))
                             .arg(m_liveSince.elapsed() / 1000);
    // Calls that change nothing visible are dropped, which spares the terminal a redraw for each
    // of them.
    if (line == m_liveLine)
        return;
    m_liveLine = line;
    // The carriage return goes back to the start of the line and the escape sequence clears to its
    // end, so a shorter line leaves no rest of a longer one. Without a newline the next call
    // overwrites it.
    print(stderr, QStringLiteral("\r\033[K") + line);
}

void Report::startEnded(const Start &start, const QStringList &versions)
{
    // The live line has to go before anything lasting is printed, or the new text would be
    // appended to it. Emptying m_liveLine also makes the next progress() draw again, even the same
    // text.
    if (!m_liveLine.isEmpty()) {
        print(stderr, QStringLiteral("\r\033[K"));
        m_liveLine.clear();
    }
    const QString path = versions.isEmpty() ? QString() : versionsText(versions) + QStringLiteral(": ");
    // The full account belongs to the readable output on stdout. In the other cases one line on
    // stderr shows that the run moves on and leaves stdout to findings or the document.
    if (!m_wholeDocument && m_verbose) {
        QStringList lines = startText(start);
        if (!path.isEmpty())
            lines.first() += QStringLiteral(", ") + versionsText(versions);
        print(stdout, lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n"));
        return;
    }
    print(stderr, QStringLiteral("update_check-preview: %1start %2 (%3): %4\n")
                      .arg(path)
                      .arg(start.number)
                      .arg(workText(start), endingText(start)));
}

void Report::finish(const Preview &preview)
{
    // The three document formats return from within the switch, so the closing verdict line is
    // only reached by Text and Gcc, which end alike.
    switch (m_format) {
    case OutputFormat::Json:
        print(stdout, QString::fromUtf8(
                          QJsonDocument(jsonReport(preview, m_verbose)).toJson(QJsonDocument::Indented)));
        return;
    case OutputFormat::Sarif:
        print(stdout, QString::fromUtf8(sarifLog(preview, m_verbose)));
        return;
    case OutputFormat::Junit:
        print(stdout, QString::fromUtf8(junitXml(preview, m_failOnWarning, m_verbose)));
        return;
    case OutputFormat::Text:
    case OutputFormat::Gcc:
        break;
    }
    if (preview.coversSeveralVersions()) {
        finishPaths(preview);
        return;
    }
    print(stdout, QStringLiteral("\nVerdict: %1. %2.\n").arg(preview.verdict.text(), countsText(preview)));
}

namespace {

QJsonObject planJson(const UpdatePlan &plan)
{
    // Used for the single plan and for each path's plan, so both have the same shape in the
    // report.
    return {{"downloaded", plan.downloaded},
            {"legacyPreparation", plan.legacyPreparation},
            {"configFile", plan.configFile},
            {"dueSections", stringArray(plan.dueSections)},
            {"timeLimits", timeLimitsJson(plan)}};
}

QJsonObject verdictJson(const Verdict &verdict)
{
    // "outcome" is the value to test for; "text" is the same sentence the verdict line prints.
    return {{"outcome", verdict.name()},
            {"starts", verdict.starts},
            {"reboots", verdict.reboots},
            {"stillDue", stringArray(verdict.stillDue)},
            {"text", verdict.text()}};
}

QJsonArray startsJson(const QList<Start> &starts, bool verbose)
{
    QJsonArray json;
    for (const Start &start : starts)
        json << startJson(start, verbose);
    return json;
}

} // namespace

// "Verdict, from 1.1.4: hands over ...": each path's, then the findings of them all, each counted once.
void Report::finishPaths(const Preview &preview)
{
    QString text = QStringLiteral("\n");
    for (const PathPreview &path : preview.paths)
        text += QStringLiteral("Verdict, %1: %2.\n").arg(versionsText(path.versions), path.verdict.text());
    // The counts come from the findings of the whole preview, not from a sum over the paths, so a
    // finding shared by two paths is not counted twice.
    print(stdout, text + QStringLiteral("Verdict for %1: %2.\n")
                             .arg(Texts::counted(int(preview.paths.size()), QStringLiteral("path"),
                                                 QStringLiteral("paths")),
                                  countsText(preview)));
}

QString Preview::verdictText() const
{
    // With several versions the single verdict is not used; the paths' verdicts are joined
    // instead, each with the versions it holds for.
    if (!coversSeveralVersions())
        return verdict.text();
    QStringList texts;
    for (const PathPreview &path : paths)
        texts << QStringLiteral("%1: %2").arg(versionsText(path.versions), path.verdict.text());
    return texts.join(QStringLiteral("; "));
}

QJsonObject jsonReport(const Preview &preview, bool verbose)
{
    QJsonArray findings;
    for (const Finding &finding : preview.findings) {
        // Only echoes depend on verbose. Accepted findings stay in the list with their mark, so
        // the list can be longer than errors, warnings and infos together.
        if (verbose || !finding.isEcho())
            findings << findingJson(finding);
    }
    QJsonObject json{{"schemaVersion", kJsonSchemaVersion},
                     {"payload", preview.payloadDir},
                     {"findings", findings},
                     {"errors", preview.count(Finding::Severity::Error)},
                     {"warnings", preview.count(Finding::Severity::Warning)},
                     {"infos", preview.count(Finding::Severity::Info)},
                     {"accepted", preview.acceptedCount()}};
    // The report has one of two shapes: with several versions, "resultFile", "plan", "starts" and
    // "verdict" sit inside each entry of "paths"; otherwise they are at the top level and "paths"
    // is absent. A reader has to look for "paths" first.
    if (preview.coversSeveralVersions()) {
        QJsonArray paths;
        for (const PathPreview &path : preview.paths)
            paths << QJsonObject{{"versions", stringArray(path.versions)},
                                 {"resultFile", path.result.present ? QJsonValue(path.result.object)
                                                                    : QJsonValue(QJsonValue::Null)},
                                 {"plan", planJson(path.plan)},
                                 {"starts", startsJson(path.starts, verbose)},
                                 {"verdict", verdictJson(path.verdict)}};
        json.insert(QStringLiteral("paths"), paths);
        return json;
    }
    json.insert(QStringLiteral("resultFile"), preview.result.object);
    json.insert(QStringLiteral("plan"), planJson(preview.plan));
    json.insert(QStringLiteral("starts"), startsJson(preview.starts, verbose));
    json.insert(QStringLiteral("verdict"), verdictJson(preview.verdict));
    return json;
}
