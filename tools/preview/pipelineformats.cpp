/*
 * Turns a finished Preview into two reports for build pipelines, a SARIF log and a JUnit XML
 * document. Both walk preview.findings in order and leave out echoes unless asked to be verbose.
 * SARIF gets one result per finding, while JUnit groups findings by code and file into test cases.
 * The table from findingCodes() supplies the SARIF rules and the JUnit cases for codes that found
 * nothing. Each report is built in memory and returned as bytes, with no state kept between calls.
 */
#include "pipelineformats.h"

#include "findingcodes.h"
#include "fleet.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QUrl>
#include <QXmlStreamWriter>

namespace {

// Written both as uriBaseId in each payload location and as the key in originalUriBaseIds; the two
// must match for a reader to resolve the relative paths.
const QString kPayloadBase = QStringLiteral("PAYLOAD");
const QString kToolName = QStringLiteral("update_check-preview");

// Asked before anything is grouped or written, so a hidden echo creates no SARIF result and no
// JUnit case of its own.
bool shown(const Finding &finding, bool verbose)
{
    return verbose || !finding.isEcho();
}

// SARIF has no "info" level, so Info leaves the switch and becomes "note".
QString sarifLevel(Finding::Severity severity)
{
    switch (severity) {
    case Finding::Severity::Error:
        return QStringLiteral("error");
    case Finding::Severity::Warning:
        return QStringLiteral("warning");
    case Finding::Severity::Info:
        break;
    }
    return QStringLiteral("note");
}

// An echo is told as a note: it follows from a finding of its own and fails nothing.
QString sarifLevel(const Finding &finding)
{
    return finding.isEcho() ? QStringLiteral("note") : sarifLevel(finding.severity);
}

// The rules keep the order of findingCodes(), which ruleIndex relies on.
QJsonArray sarifRules()
{
    QJsonArray rules;
    for (const FindingCode &code : findingCodes())
        rules << QJsonObject{
            {"id", code.code},
            {"shortDescription", QJsonObject{{"text", code.description}}},
            {"fullDescription", QJsonObject{{"text", code.description}}},
            {"defaultConfiguration", QJsonObject{{"level", sarifLevel(code.severity)}}},
            {"help", QJsonObject{{"text", QStringLiteral("%1: %2 (docs/release-guide.md, \"Findings\")")
                                              .arg(code.code, code.description)}}}};
    return rules;
}

// The position in findingCodes() is also the position in the array from sarifRules(): the third
// code gives 2. A code not in the table gives -1, and sarifResult then writes no ruleIndex.
qsizetype ruleIndex(const QString &code)
{
    const QList<FindingCode> &codes = findingCodes();
    const auto found = std::find_if(codes.begin(), codes.end(),
                                    [&code](const FindingCode &entry) { return entry.code == code; });
    return found == codes.end() ? -1 : found - codes.begin();
}

// A payload file relative to the payload; the result file given on the command line by its own path; a
// finding of no file (one about the run) at the payload itself.
QJsonObject artifactLocation(const Finding &finding, const Preview &preview)
{
    // The empty test matters when the origin is empty too: a finding of no file would otherwise
    // equal it and be given a local path instead of the payload.
    if (!finding.file.isEmpty() && finding.file == preview.result.origin)
        return {{"uri", QString::fromUtf8(
                            QUrl::fromLocalFile(QFileInfo(finding.file).absoluteFilePath()).toEncoded())}};
    // Slashes stay as separators while other reserved characters are encoded: "Lib/a b.so" becomes
    // "Lib/a%20b.so".
    return {{"uri", QString::fromUtf8(QUrl::toPercentEncoding(finding.file, "/"))},
            {"uriBaseId", kPayloadBase}};
}

QJsonObject sarifResult(const Finding &finding, const Preview &preview)
{
    QJsonObject physical{{"artifactLocation", artifactLocation(finding, preview)}};
    if (finding.line > 0)
        physical.insert(QStringLiteral("region"),
                        QJsonObject{{"startLine", finding.line}, {"startColumn", qMax(1, finding.column)}});
    QJsonObject location{{"physicalLocation", physical}};
    if (!finding.key.isEmpty())
        location.insert(QStringLiteral("logicalLocations"),
                        QJsonArray{QJsonObject{{"fullyQualifiedName", finding.key}}});
    // Holds what SARIF has no field of its own for; the bag is attached below only if something
    // went into it.
    QJsonObject properties;
    if (finding.start > 0)
        properties.insert(QStringLiteral("start"), finding.start);
    if (!finding.section.isEmpty())
        properties.insert(QStringLiteral("section"), finding.section);
    if (finding.isEcho())
        properties.insert(QStringLiteral("echoOf"), finding.echoOf);
    if (!finding.versions.isEmpty())
        properties.insert(QStringLiteral("versions"), QJsonArray::fromStringList(finding.versions));
    QJsonObject result{
        {"ruleId", finding.code},
        {"level", sarifLevel(finding)},
        {"message", QJsonObject{{"text", finding.message}}},
        {"locations", QJsonArray{location}},
        // What a baseline matches by, so that a service follows a finding from run to run too.
        {"partialFingerprints",
         QJsonObject{
             {"codeFileKey/v1", QStringLiteral("%1|%2|%3").arg(finding.code, finding.file, finding.key)}}}};
    const qsizetype index = ruleIndex(finding.code);
    if (index >= 0)
        result.insert(QStringLiteral("ruleIndex"), index);
    if (!properties.isEmpty())
        result.insert(QStringLiteral("properties"), properties);
    // An accepted finding stays in the log with its level unchanged and is only marked as
    // suppressed.
    if (finding.accepted)
        result.insert(QStringLiteral("suppressions"),
                      QJsonArray{QJsonObject{{"kind", "external"},
                                             {"justification", QStringLiteral("accepted in the baseline")}}});
    return result;
}

// "Lib/libx.so.0" for a file; "(run)" for a finding about the run rather than a file.
QString caseName(const Finding &finding)
{
    return finding.file.isEmpty() ? QStringLiteral("(run)") : finding.file;
}

QString findingText(const Finding &finding)
{
    QStringList where;
    if (finding.line > 0)
        where << QStringLiteral("line %1, column %2").arg(finding.line).arg(finding.column);
    if (!finding.key.isEmpty())
        where << finding.key;
    if (finding.start > 0)
        where << QStringLiteral("start %1").arg(finding.start);
    if (!finding.versions.isEmpty())
        where << versionsText(finding.versions);
    const QString severity = finding.severity == Finding::Severity::Error     ? QStringLiteral("error")
                             : finding.severity == Finding::Severity::Warning ? QStringLiteral("warning")
                                                                              : QStringLiteral("info");
    // Acceptance is tested first, so an accepted echo is told as accepted and does not name what
    // it follows from.
    const QString prefix = finding.accepted   ? QStringLiteral("accepted in the baseline: ")
                           : finding.isEcho() ? QStringLiteral("follows from [%1]: ").arg(finding.echoOf)
                                              : QString();
    // The values go in with a single arg() call, which replaces all markers in one pass; a "%1"
    // inside a message is therefore left as it stands.
    return QStringLiteral("%1%2 [%3]%4: %5")
        .arg(prefix, severity, finding.code,
             where.isEmpty() ? QString() : QLatin1Char(' ') + where.join(QStringLiteral(", ")),
             finding.message);
}

// Decides per finding for both the failure totals and the failure elements, which keeps them in
// agreement. Info never fails, and a warning does so only with failOnWarning.
bool failsTheRun(const Finding &finding, bool failOnWarning)
{
    return finding.counts() && (finding.severity == Finding::Severity::Error ||
                                (failOnWarning && finding.severity == Finding::Severity::Warning));
}

// One JUnit test case: the findings that share a code and a file. `file` is empty for findings
// about the run and for codes without findings; a case with no findings passes.
struct TestCase
{
    QString check;
    QString name;
    QString file;
    Findings findings;
};

} // namespace

QByteArray sarifLog(const Preview &preview, bool verbose)
{
    QJsonArray results;
    for (const Finding &finding : preview.findings) {
        if (shown(finding, verbose))
            results << sarifResult(finding, preview);
    }
    const QJsonObject driver{
        {"name", kToolName}, {"version", QStringLiteral(UPDATE_CHECK_VERSION)}, {"rules", sarifRules()}};
    const QJsonObject run{
        {"tool", QJsonObject{{"driver", driver}}},
        {"originalUriBaseIds",
         QJsonObject{
             {kPayloadBase,
              QJsonObject{{"uri", QString::fromUtf8(QUrl::fromLocalFile(preview.payloadDir + QLatin1Char('/'))
                                                        .toEncoded())}}}}},
        {"columnKind", "utf16CodeUnits"},
        {"invocations", QJsonArray{QJsonObject{{"executionSuccessful", true}}}},
        {"results", results}};
    // QJsonObject keeps its keys sorted, so equal findings in equal order give equal text.
    return QJsonDocument(QJsonObject{{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                                     {"version", "2.1.0"},
                                     {"runs", QJsonArray{run}}})
        .toJson(QJsonDocument::Indented);
}

QByteArray junitXml(const Preview &preview, bool failOnWarning, bool verbose)
{
    QList<TestCase> cases;
    // Maps code and file to an index in `cases`. An index stays valid when the list grows, where a
    // pointer or reference might not.
    QMap<QString, qsizetype> caseOf;
    for (const Finding &finding : preview.findings) {
        if (!shown(finding, verbose))
            continue;
        const QString id = finding.code + QLatin1Char('\n') + finding.file;
        if (!caseOf.contains(id)) {
            // The size is taken before the append, so it is the index the new case is about to
            // get.
            caseOf.insert(id, cases.size());
            cases << TestCase{finding.code, caseName(finding), finding.file, {}};
        }
        cases[caseOf.value(id)].findings << finding;
    }
    // Each code without a case gets a passing one, so the report also names the checks that found
    // nothing. Without verbose, a code that has only echoes ends up here as well.
    for (const FindingCode &code : findingCodes()) {
        const bool found = std::any_of(cases.begin(), cases.end(), [&code](const TestCase &testCase) {
            return testCase.check == code.code;
        });
        if (!found)
            cases << TestCase{code.code, QStringLiteral("(payload)"), {}, {}};
    }
    int failures = 0;
    for (const TestCase &testCase : std::as_const(cases)) {
        // Adds 0 or 1 per case, as the attribute counts failed cases and not findings: three
        // errors of one code in one file add 1.
        failures += std::any_of(
            testCase.findings.begin(), testCase.findings.end(),
            [failOnWarning](const Finding &finding) { return failsTheRun(finding, failOnWarning); });
    }

    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("testsuites"));
    writer.writeAttribute(QStringLiteral("name"), kToolName);
    // Attributes have to be written before any child element, which is why the cases are gathered
    // and counted first. The same totals appear on the suite below, as there is only one.
    writer.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
    writer.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    writer.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    writer.writeStartElement(QStringLiteral("testsuite"));
    writer.writeAttribute(QStringLiteral("name"), QStringLiteral("%1 %2").arg(kToolName, preview.payloadDir));
    writer.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
    writer.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    writer.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    writer.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
    writer.writeStartElement(QStringLiteral("properties"));
    for (const auto &[name, value] : {std::pair{QStringLiteral("payload"), preview.payloadDir},
                                      std::pair{QStringLiteral("verdict"), preview.verdictText()}}) {
        writer.writeStartElement(QStringLiteral("property"));
        writer.writeAttribute(QStringLiteral("name"), name);
        writer.writeAttribute(QStringLiteral("value"), value);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    for (const TestCase &testCase : std::as_const(cases)) {
        writer.writeStartElement(QStringLiteral("testcase"));
        writer.writeAttribute(QStringLiteral("classname"), testCase.check);
        writer.writeAttribute(QStringLiteral("name"), testCase.name);
        if (!testCase.file.isEmpty())
            writer.writeAttribute(QStringLiteral("file"), testCase.file);
        // The first failing finding gives the failure its message; the body lists all findings of
        // the case, including those that fail nothing.
        const auto failing = std::find_if(
            testCase.findings.begin(), testCase.findings.end(),
            [failOnWarning](const Finding &finding) { return failsTheRun(finding, failOnWarning); });
        QStringList lines;
        for (const Finding &finding : testCase.findings)
            lines << findingText(finding);
        if (failing != testCase.findings.end()) {
            writer.writeStartElement(QStringLiteral("failure"));
            writer.writeAttribute(QStringLiteral("type"), testCase.check);
            writer.writeAttribute(QStringLiteral("message"), failing->message);
            writer.writeCharacters(lines.join(QLatin1Char('\n')));
            writer.writeEndElement();
        } else if (!lines.isEmpty()) {
            // Findings that fail nothing, such as accepted ones, are still told here while the
            // case passes. A case without findings stays an empty element.
            writer.writeTextElement(QStringLiteral("system-out"), lines.join(QLatin1Char('\n')));
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}
