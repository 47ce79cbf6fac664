/*
 * Works out from a starting result and a payload folder what the update would do, and collects
 * what stands in its way. planUpdate calls planStart twice: first without a configuration, to
 * learn which file the start reads, then with it, to learn which sections are due. The helpers add
 * to one shared UpdatePlan, and its configFile must be set before readConfig and noteSections,
 * which use it as path and as the findings' file. Planning ends early when the result is damaged,
 * its version cannot be compared, nothing was downloaded or no configuration can be read.
 */
#include "updateplan.h"

#include "configshape.h"
#include "jsonlocation.h"
#include "payloadfile.h"
#include "plan.h"
#include "resultfile.h"
#include "sections.h"
#include "statefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <optional>

namespace {

QString payloadPath(const QString &payloadDir, const QString &file)
{
    return payloadDir + QLatin1Char('/') + file;
}

// The preparation installs its variant as the configuration, which the update then runs by. Without the
// variant the preparation fails at every start up to its last attempt; then the update runs by the
// configuration itself.
QString configFileUsed(const StartPlan &start, const QString &payloadDir)
{
    // Existence alone decides: a variant that is there but holds no valid configuration is still
    // the file named and read, and its problems are reported under its own name.
    return QFileInfo::exists(payloadPath(payloadDir, start.configFile)) ? start.configFile
                                                                        : UpdateConfig::kFileName;
}

Finding notJson(const QString &code, const QString &file, const QString &what, const QByteArray &text,
                const QJsonParseError &why, const QString &consequence)
{
    const TextPosition at = positionOf(text, why.offset);
    // The parser has no error for valid JSON of the wrong kind, such as a list at the top level,
    // so that reason is given in words of its own.
    const QString reason =
        why.error == QJsonParseError::NoError ? QStringLiteral("it is no object") : why.errorString();
    return error(code, file, QStringLiteral("%1 is not JSON (%2): %3").arg(what, reason, consequence))
        .atPosition(at.line, at.column);
}

QString findingCode(ConfigShape::Problem::Kind kind)
{
    // SectionNotObject and WrongType share one code. NotAVersion breaks out to the last return,
    // and its code is the one fromVersionFinding uses for the starting version.
    switch (kind) {
    case ConfigShape::Problem::Kind::UnknownSection:
        return QStringLiteral("config-unknown-section");
    case ConfigShape::Problem::Kind::MissingSection:
        return QStringLiteral("config-section-missing");
    case ConfigShape::Problem::Kind::UnknownKey:
        return QStringLiteral("config-unknown-key");
    case ConfigShape::Problem::Kind::SectionNotObject:
    case ConfigShape::Problem::Kind::WrongType:
        return QStringLiteral("config-wrong-type");
    case ConfigShape::Problem::Kind::NotAVersion:
        break;
    }
    return QStringLiteral("version-not-comparable");
}

// A section that the payload ships files for is meant to be there; Apt_Get has no folder of its own.
bool payloadHasFolderOf(SectionId section, const QString &payloadDir)
{
    // The payload folder takes the place of the application folder, so sectionDir gives where the
    // section's files lie in the payload.
    UpdatePaths paths;
    paths.applicationDir = payloadDir;
    const QString dir = sectionDir(paths, section);
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

bool isError(const ConfigShape::Problem &problem, const QString &payloadDir)
{
    // The section is dereferenced here, so a MissingSection problem must carry one. It is an error
    // only if the payload has that section's folder; otherwise the section may have been left out
    // on purpose.
    if (problem.kind == ConfigShape::Problem::Kind::MissingSection)
        return payloadHasFolderOf(*problem.section, payloadDir);
    // An unknown name is an error only when it resembles a known one and a due section is
    // affected: then a setting is probably misspelt and lost. Any other unknown name is a warning.
    if (problem.kind == ConfigShape::Problem::Kind::UnknownSection ||
        problem.kind == ConfigShape::Problem::Kind::UnknownKey)
        return !problem.suggestion.isEmpty() && problem.affectsDueSection;
    return problem.affectsDueSection;
}

void noteShape(UpdatePlan &plan, const QJsonObject &root, const QByteArray &text, const QString &payloadDir)
{
    // The positions are keyed by JSON pointer, as the problems are, so each problem can be looked
    // up in the text.
    const QHash<QString, TextPosition> positions = keyPositions(text);
    for (const ConfigShape::Problem &problem : ConfigShape::check(root)) {
        const QString code = findingCode(problem.kind);
        Finding finding = isError(problem, payloadDir) ? error(code, plan.configFile, problem.message)
                                                       : warning(code, plan.configFile, problem.message);
        finding = finding.at(problem.pointer);
        // A missing section has no place in the text; a position is attached only when its line
        // number is above 0.
        const TextPosition at = positions.value(problem.pointer);
        if (at.line > 0)
            finding = finding.atPosition(at.line, at.column);
        // The section name lets the run's checks tie a later failure of that section to this
        // finding. They accept only errors as causes, so a warning gets no name.
        if (problem.section && finding.severity == Finding::Severity::Error)
            finding = finding.explaining(sectionName(*problem.section));
        plan.findings << finding;
    }
}

// The configuration, or nothing with the reason noted. The tool's own reading decides what it holds (a
// power cut's NUL bytes after the object are passed over); the parser's error tells where it goes wrong.
std::optional<UpdateConfig> readConfig(UpdatePlan &plan, const QString &payloadDir)
{
    // Only a regular file inside the payload is read; what else stands there is named by the payload checks.
    const QString path = payloadPath(payloadDir, plan.configFile);
    const std::optional<QByteArray> read = PayloadFile::readWhole(path, payloadDir, StateFile::kMaxBytes + 1);
    // Only a file that is absent is noted here. In both cases the empty result makes planUpdate
    // leave the list of due sections empty.
    if (!read) {
        if (PayloadFile::kindOf(path) == PayloadFile::Kind::Missing)
            plan.findings << warning(QStringLiteral("config-missing"), plan.configFile,
                                     QStringLiteral("no update configuration: no section will run"));
        return std::nullopt;
    }
    const QByteArray &text = *read;
    const StateFile::Reading reading = StateFile::parse(text);
    if (reading.kind != StateFile::Reading::Kind::Object) {
        // The text is parsed a second time just for the error and its offset, which the finding
        // shows.
        QJsonParseError why;
        QJsonDocument::fromJson(text, &why);
        // A comment mark counts at the start of the text or after white space, a comma or an
        // opening bracket, so the "//" that follows the colon in a URL is not taken for one. The
        // match changes only the wording of the advice.
        static const QRegularExpression comment(QStringLiteral("(^|[\\s,{\\[])(//|/\\*)"));
        const bool hasComments = comment.match(QString::fromUtf8(text)).hasMatch();
        plan.findings << notJson(QStringLiteral("config-unreadable"), plan.configFile,
                                 QStringLiteral("the configuration"), text, why,
                                 hasComments ? QStringLiteral("JSON has no comments; remove the // and /* */ "
                                                              "comments. No section will run")
                                             : QStringLiteral("no section will run"));
        return std::nullopt;
    }
    // Problems of shape do not stop the planning: they are noted, and the configuration is then
    // used as it is.
    noteShape(plan, reading.object, text, payloadDir);
    return UpdateConfig::fromJson(reading.object);
}

void noteSections(UpdatePlan &plan, const UpdateConfig &config, const StartPlan &start)
{
    // Held back until every section has been seen, since how they are told depends on whether any
    // section is due at all.
    Findings notDue;
    // A section that is not due for any reason but its BeforeVersion limit is passed over in
    // silence. That reason comes from comparing two versions, so both are there to be
    // dereferenced.
    for (const StartPlan::Section &section : start.sections) {
        if (section.due()) {
            plan.dueSections << sectionName(section.id);
            // One entry for each due section, in the same order as dueSections. The last number is
            // the kernel's own overdue time, and 0 for every other section.
            plan.timeLimits << SectionTimeLimit{
                sectionName(section.id), config.timeLimitSeconds(section.id),
                section.id == SectionId::Kernel ? config.kernelInstallOverdueSeconds() : 0};
        } else if (section.reason == StartPlan::Reason::NotBeforeLimit)
            notDue << warning(QStringLiteral("section-not-due"), plan.configFile,
                              QStringLiteral("%1 is marked due but does not run from version %2 "
                                             "(BeforeVersion %3)")
                                  .arg(sectionName(section.id), start.result.fromVersionNumber->toString(),
                                       config.section(section.id).beforeVersionNumber->toString()))
                          .at(QLatin1Char('/') + sectionName(section.id));
    }
    // Sections marked due of which none runs: the update changes nothing on such a board, most likely
    // because their BeforeVersion was not raised. Said once; each section's reason is its echo.
    if (!plan.dueSections.isEmpty() || notDue.isEmpty()) {
        // Either some section runs, and each one held back is a warning of its own, or none was
        // held back and this adds nothing.
        plan.findings += notDue;
        return;
    }
    // For a board at 1.2.0 and two marked sections with BeforeVersion 1.2.0 and 1.1.0, neither
    // runs: one update-does-nothing warning is told, followed by two echoes of it.
    plan.doesNothingFrom = start.result.fromVersionNumber->toString();
    plan.findings << warning(QStringLiteral("update-does-nothing"), plan.configFile,
                             QStringLiteral("the update does nothing on a board at version %1: every section "
                                            "marked due has a BeforeVersion of %1 or lower (raise it to the "
                                            "version this update brings)")
                                 .arg(plan.doesNothingFrom));
    for (const Finding &finding : std::as_const(notDue))
        plan.findings << finding.echoing(QStringLiteral("update-does-nothing"));
}

Finding fromVersionFinding(const StartingResult &result, const QString &explanation)
{
    // A version given on the command line has no file or position, so the option itself stands as
    // the finding's key.
    if (result.fromCommandLine)
        return error(QStringLiteral("version-not-comparable"), QString(),
                     QStringLiteral("--from %1 is no version (numbers joined by dots, as 1.1.1): the tool "
                                    "would run no preparation and no section for it")
                         .arg(result.object.value(ResultFile::kFromVersionKey).toString()))
            .at(QStringLiteral("--from"));
    Finding finding = error(QStringLiteral("version-not-comparable"), result.origin, explanation)
                          .at(QLatin1Char('/') + ResultFile::kFromVersionKey);
    // finding.key is the pointer set just above, in the form that keyPositions uses. If the file
    // lacks the key, the finding goes out without a position.
    const TextPosition at = keyPositions(result.text).value(finding.key);
    return at.line > 0 ? finding.atPosition(at.line, at.column) : finding;
}

} // namespace

StartingResult StartingResult::fromFile(const QString &path)
{
    StartingResult result;
    result.origin = path;
    QFile file(path);
    // A file that cannot be opened leaves the text empty, and the parse below then judges that
    // empty text.
    if (file.open(QIODevice::ReadOnly))
        result.text = file.readAll();
    // As the tool reads it on the board.
    const StateFile::Reading reading = StateFile::parse(result.text);
    result.isJson = reading.kind == StateFile::Reading::Kind::Object;
    result.object = reading.object;
    return result;
}

// Builds the result a board at `version` would have. The text is written from the object, so the
// two agree; isJson and present keep their defaults.
StartingResult StartingResult::fromVersion(const QString &version, bool downloaded)
{
    StartingResult result;
    result.origin = QStringLiteral("--from");
    result.fromCommandLine = true;
    result.object = {{ResultFile::kFromVersionKey, version}, {ResultFile::kDownloadedKey, downloaded}};
    result.text = QJsonDocument(result.object).toJson(QJsonDocument::Indented);
    return result;
}

StartingResult StartingResult::none()
{
    StartingResult result;
    result.origin = QStringLiteral("--from");
    result.fromCommandLine = true;
    // Tells planStart that the board has no result file at all, which differs from a file that is
    // there but damaged.
    result.present = false;
    return result;
}

UpdatePlan planUpdate(const StartingResult &result, const QString &payloadDir)
{
    UpdatePlan plan;
    if (!result.isJson) {
        QJsonParseError why;
        // Parsed again only for the reason and the place of the error, as isJson has already
        // settled that the file is damaged.
        QJsonDocument::fromJson(result.text, &why);
        plan.resultDamaged = true;
        plan.downloaded = false;
        plan.findings << notJson(
            QStringLiteral("result-not-json"), result.origin, QStringLiteral("your result file"), result.text,
            why,
            QStringLiteral("the tool takes it for a damaged file, leaves it as it is and "
                           "runs nothing but the camera application"));
        // configFile and the due sections stay unset on this path, so callers should look at
        // resultDamaged first.
        return plan;
    }
    // The result file alone decides the way of the start and the configuration it reads.
    UpdatePaths payload;
    payload.applicationDir = payloadDir;
    // No configuration is passed yet, because its file name is itself part of this answer; the
    // sections are taken from the second call below.
    const StartPlan start = planStart(result.object, result.present, std::nullopt, payload, true);
    plan.downloaded = start.result.downloaded;
    plan.legacyPreparation = start.legacyPreparation;
    plan.configFile = configFileUsed(start, payloadDir);

    const QString fromExplanation = fromVersionExplanation(result.object, start.result);
    if (!fromExplanation.isEmpty()) {
        plan.findings << fromVersionFinding(result, fromExplanation);
        // Returns before the configuration is read, so its problems are not told until the version
        // is put right.
        return plan;
    }
    if (!plan.downloaded)
        return plan;
    // The same inputs with the configuration added now give each section its reason. The way of
    // the start and the file name stay as the first call set them.
    if (const std::optional<UpdateConfig> config = readConfig(plan, payloadDir))
        noteSections(plan, *config, planStart(result.object, result.present, config, payload, true));
    return plan;
}
