#include "report.h"

#include "texts.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using Texts::compactJson;
using Texts::shellLine;

QString severityName(Finding::Severity severity)
{
    return severity == Finding::Severity::Error ? QStringLiteral("error") : QStringLiteral("warning");
}

QString endingName(const Start &start)
{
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
    return start.crashed ? QStringLiteral("ended by a signal")
                         : QStringLiteral("ended with status %1").arg(start.exitCode);
}

QString planText(const UpdatePlan &plan)
{
    QStringList ways;
    if (plan.legacyPreparation)
        ways << QStringLiteral("the legacy preparation");
    if (!plan.downloaded)
        ways << QStringLiteral("no update waiting");
    else if (plan.dueSections.isEmpty())
        ways << QStringLiteral("no section due");
    else
        ways << QStringLiteral("sections due: %1 (by %2)")
                    .arg(plan.dueSections.join(QStringLiteral(", ")), plan.configFile);
    return ways.join(QStringLiteral(", then "));
}

// The journal's events printed alike whatever they hold: the event's name, then its other fields. When
// and how long are left out, so that a burst of the same command reads as one line.
QString eventLine(QJsonObject event)
{
    const QString name = event.take(QStringLiteral("event")).toString();
    event.remove(QStringLiteral("time"));
    event.remove(QStringLiteral("durationMs"));
    return name + QLatin1Char(' ') + compactJson(event);
}

// Bursts of syncs would otherwise fill the screen: a run of equal lines is written once, with a shell
// comment that keeps a command line runnable.
QStringList collapsedRuns(const QStringList &lines)
{
    QStringList collapsed;
    for (qsizetype i = 0; i < lines.size();) {
        qsizetype times = 1;
        while (i + times < lines.size() && lines.at(i + times) == lines.at(i))
            ++times;
        collapsed << lines.at(i) + (times > 1 ? QStringLiteral("  # %1 times").arg(times) : QString());
        i += times;
    }
    return collapsed;
}

void appendSection(QStringList &lines, const QString &title, const QStringList &items,
                   const QString &whenEmpty)
{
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
        if (command == BoardRun::asRecorded(Steps::reboot()))
            commands << QStringLiteral("--- reboot: the start ends here");
    }
    commands = collapsedRuns(commands);
    QStringList changes;
    for (const StateChange &change : start.changes)
        changes << QStringLiteral("%1 %2: %3 → %4")
                       .arg(change.file, change.key, compactJson(change.before), compactJson(change.after));
    QStringList events;
    for (const QJsonObject &event : start.journalEvents)
        events << eventLine(event);
    events = collapsedRuns(events);

    QStringList lines{QStringLiteral("Start %1").arg(start.number)};
    const QString noJournal =
        start.journalEvents.isEmpty() ? QStringLiteral("none: the tool wrote no journal") : QString();
    appendSection(lines, QStringLiteral("Log"), start.logLines,
                  noJournal.isEmpty() ? QStringLiteral("none") : noJournal);
    appendSection(lines, QStringLiteral("Commands"), commands, QStringLiteral("none"));
    appendSection(lines, QStringLiteral("State changes"), changes, QStringLiteral("none"));
    if (!events.isEmpty())
        appendSection(lines, QStringLiteral("Journal"), events, QString());
    lines << QStringLiteral("  Ending: ") + endingText(start);
    return lines;
}

QJsonArray stringArray(const QStringList &strings)
{
    return QJsonArray::fromStringList(strings);
}

QJsonObject startJson(const Start &start)
{
    QJsonArray commands;
    for (const QStringList &command : start.commands)
        commands << stringArray(command);
    QJsonArray changes;
    for (const StateChange &change : start.changes) {
        QJsonObject entry{{"file", change.file}, {"key", change.key}};
        if (!change.before.isUndefined())
            entry.insert(QStringLiteral("before"), change.before);
        if (!change.after.isUndefined())
            entry.insert(QStringLiteral("after"), change.after);
        changes << entry;
    }
    QJsonArray events;
    for (const QJsonObject &event : start.journalEvents)
        events << event;
    QJsonObject json{
        {"number", start.number}, {"ending", endingName(start)}, {"log", stringArray(start.logLines)},
        {"commands", commands},   {"stateChanges", changes},     {"journal", events}};
    if (start.ending == Start::Ending::Exit)
        json.insert(start.crashed ? QStringLiteral("signalled") : QStringLiteral("exitCode"),
                    start.crashed ? QJsonValue(true) : QJsonValue(start.exitCode));
    return json;
}

} // namespace

int Preview::count(Finding::Severity severity) const
{
    return int(std::count_if(findings.begin(), findings.end(),
                             [severity](const Finding &finding) { return finding.severity == severity; }));
}

QString textReport(const Preview &preview)
{
    QStringList lines{QStringLiteral("Payload: %1").arg(preview.payloadDir),
                      QStringLiteral("Result file: %1").arg(compactJson(preview.resultFile)),
                      QStringLiteral("Expected: %1").arg(planText(preview.plan)), QString()};
    for (const Start &start : preview.starts)
        lines << startText(start) << QString();
    lines << QStringLiteral("Verdict: %1").arg(preview.verdict.text());
    lines << QStringLiteral("Findings: %1, %2")
                 .arg(Texts::counted(preview.count(Finding::Severity::Error), QStringLiteral("error"),
                                     QStringLiteral("errors")),
                      Texts::counted(preview.count(Finding::Severity::Warning), QStringLiteral("warning"),
                                     QStringLiteral("warnings")));
    for (const Finding &finding : preview.findings) {
        const QString where = finding.file.isEmpty() ? QString() : finding.file + QStringLiteral(": ");
        lines << QStringLiteral("  %1 [%2] %3%4")
                     .arg(severityName(finding.severity), finding.code, where, finding.message);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QJsonObject jsonReport(const Preview &preview)
{
    QJsonArray starts;
    for (const Start &start : preview.starts)
        starts << startJson(start);
    QJsonArray findings;
    for (const Finding &finding : preview.findings)
        findings << QJsonObject{{"severity", severityName(finding.severity)},
                                {"code", finding.code},
                                {"file", finding.file},
                                {"message", finding.message}};
    const QJsonObject plan{{"downloaded", preview.plan.downloaded},
                           {"legacyPreparation", preview.plan.legacyPreparation},
                           {"configFile", preview.plan.configFile},
                           {"dueSections", stringArray(preview.plan.dueSections)}};
    const QJsonObject verdict{{"outcome", preview.verdict.name()},
                              {"starts", preview.verdict.starts},
                              {"reboots", preview.verdict.reboots},
                              {"text", preview.verdict.text()}};
    return {{"payload", preview.payloadDir},
            {"resultFile", preview.resultFile},
            {"plan", plan},
            {"starts", starts},
            {"verdict", verdict},
            {"findings", findings},
            {"errors", preview.count(Finding::Severity::Error)},
            {"warnings", preview.count(Finding::Severity::Warning)}};
}
