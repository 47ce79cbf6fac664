// update_check-preview: shows a release engineer what an update payload will do to a board, by running the
// real tool from the same build on a simulated board, start after start, and checks the payload's files.

#include "boardrun.h"
#include "commandline.h"
#include "options.h"
#include "payloadchecks.h"
#include "report.h"
#include "resultfile.h"
#include "runchecks.h"
#include "updateplan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>

namespace {

enum ExitStatus
{
    kNoErrors = 0,
    kErrors = 1,
    kBadUsage = 2,
    kSandboxUnavailable = 3
};

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
}

// The helpers lie in libexec/update_check beside the bin folder of the preview, in the build tree as
// where it is installed.
Helpers locateHelpers()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/update_check/");
    return {QDir::cleanPath(dir + QStringLiteral("sandbox")), QDir::cleanPath(dir + QStringLiteral("sudo")),
            QDir::cleanPath(dir + kProgramName)};
}

QString missingHelper(const Helpers &helpers)
{
    for (const QString &path : {helpers.sandbox, helpers.fakeSudo, helpers.tool}) {
        if (!QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QByteArray startingResultFile(const Options &options)
{
    if (options.fromVersion.isNull()) {
        QFile file(options.resultFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    const QJsonObject result{{ResultFile::kFromVersionKey, options.fromVersion},
                             {ResultFile::kDownloadedKey, options.downloaded}};
    return QJsonDocument(result).toJson(QJsonDocument::Indented);
}

QList<Start> runUntilSettled(BoardRun &board, int maxStarts)
{
    QList<Start> starts;
    for (int number = 1; number <= maxStarts; ++number) {
        starts << board.runStart(number);
        if (starts.last().ending != Start::Ending::Reboot)
            break;
    }
    return starts;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const ParsedOptions parsed = parseOptions(app.arguments());
    if (parsed.helpAsked) {
        print(stdout, usage());
        return kNoErrors;
    }
    if (!parsed.options) {
        print(stderr, QStringLiteral("update_check-preview: %1\n%2").arg(parsed.error, usage()));
        return kBadUsage;
    }
    const Options &options = *parsed.options;

    const Helpers helpers = locateHelpers();
    const QString missing = missingHelper(helpers);
    if (!missing.isEmpty()) {
        print(stderr,
              QStringLiteral("update_check-preview: incomplete installation, no %1; nothing was run\n")
                  .arg(missing));
        return kSandboxUnavailable;
    }
    BoardRun board(helpers, {options.idleLimitSeconds, options.startLimitSeconds});
    const QString problem = board.sandboxProblem();
    if (!problem.isEmpty()) {
        print(stderr,
              QStringLiteral("update_check-preview: the sandbox cannot start on this machine (it needs user "
                             "namespaces), so nothing was run: %1\n")
                  .arg(problem));
        return kSandboxUnavailable;
    }

    const QByteArray resultFile = startingResultFile(options);
    const QString payloadDir = QFileInfo(options.payloadDir).absoluteFilePath();
    const QString failure = board.prepare(payloadDir, resultFile);
    if (!failure.isEmpty()) {
        print(stderr, QStringLiteral("update_check-preview: %1\n").arg(failure));
        return kErrors;
    }

    Preview preview;
    preview.payloadDir = payloadDir;
    preview.resultFile = QJsonDocument::fromJson(resultFile).object();
    preview.plan = planUpdate(preview.resultFile, payloadDir);
    preview.starts = runUntilSettled(board, options.maxStarts);
    preview.verdict = verdictOf(preview.starts);
    preview.findings = preview.plan.findings + checkPayload(payloadDir, preview.plan) +
                       checkRun(preview.starts, preview.verdict);

    if (options.json)
        print(stdout, QString::fromUtf8(QJsonDocument(jsonReport(preview)).toJson(QJsonDocument::Indented)));
    else
        print(stdout, textReport(preview));
    return preview.count(Finding::Severity::Error) > 0 ? kErrors : kNoErrors;
}
