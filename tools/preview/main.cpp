// update_check-preview: shows a release engineer what an update payload will do to a board, by running the
// real tool from the same build on a simulated board, start after start, and checks the payload's files.

#include "boardrun.h"
#include "commandline.h"
#include "leftoverguard.h"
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
#include <future>
#include <unistd.h>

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

StartingResult startingResult(const Options &options)
{
    return options.fromVersion.isNull()
               ? StartingResult::fromFile(options.resultFile)
               : StartingResult::fromVersion(options.fromVersion, options.downloaded);
}

// Every start is reported as it ends; the run stops at the first start that does not reboot.
QList<Start> runUntilSettled(BoardRun &board, int maxStarts, Report &report, Findings &findings)
{
    QList<Start> starts;
    for (int number = 1; number <= maxStarts; ++number) {
        starts << board.runStart(number);
        report.startEnded(starts.last());
        const Findings found = checkStart(starts.last(), findings);
        report.found(found);
        findings += found;
        if (starts.last().ending != Start::Ending::Reboot)
            break;
    }
    return starts;
}

QStringList sectionsStillDue(const BoardRun &board, const Preview &preview)
{
    if (preview.plan.resultDamaged)
        return {};
    return board.sectionsStillDue(ResultFile::stateOf(preview.result.object, true).fromVersionNumber);
}

bool fails(const Preview &preview, const Options &options)
{
    return preview.count(Finding::Severity::Error) > 0 ||
           (options.failOnWarning && preview.count(Finding::Severity::Warning) > 0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const ParsedOptions parsed = parseOptions(app.arguments());
    if (parsed.helpAsked) {
        print(stdout, help());
        return kNoErrors;
    }
    if (parsed.versionAsked) {
        print(stdout, QStringLiteral("update_check-preview %1\n").arg(QStringLiteral(UPDATE_CHECK_VERSION)));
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
    board.setShowsWindow(options.window);
    if (!removeWhenProcessEnds(board.rootDir())) {
        print(stderr,
              QStringLiteral("update_check-preview: cannot watch over the temporary folder; nothing was "
                             "run\n"));
        return kSandboxUnavailable;
    }
    // The sandbox's probe runs beside the payload's checks; nothing is told before it has answered.
    std::future<QString> probe = std::async(std::launch::async, [&board] { return board.sandboxProblem(); });
    Preview preview;
    preview.payloadDir = QFileInfo(options.payloadDir).absoluteFilePath();
    preview.result = startingResult(options);
    preview.plan = planUpdate(preview.result, preview.payloadDir);
    const Findings payloadFindings = checkPayload(preview.payloadDir, preview.plan);
    const QString problem = probe.get();
    if (!problem.isEmpty()) {
        print(stderr,
              QStringLiteral("update_check-preview: the sandbox cannot start on this machine (it needs user "
                             "namespaces), so nothing was run: %1\n")
                  .arg(problem));
        return kSandboxUnavailable;
    }

    Report report(options.format, options.verbose);
    // What needs no run of the tool is told at once.
    report.begin(preview);
    preview.findings = preview.plan.findings;
    report.found(preview.findings);
    report.found(payloadFindings);
    preview.findings += payloadFindings;

    if (::isatty(STDERR_FILENO))
        board.setProgressListener(
            [&report](const BoardRun::Progress &progress) { report.progress(progress); });
    const QString failure = board.prepare(preview.payloadDir, preview.result.text);
    if (!failure.isEmpty()) {
        print(stderr, QStringLiteral("update_check-preview: %1\n").arg(failure));
        return kErrors;
    }
    preview.starts = runUntilSettled(board, options.maxStarts, report, preview.findings);
    preview.verdict = verdictOf(preview.starts, sectionsStillDue(board, preview));
    preview.verdict.resultDamaged = preview.plan.resultDamaged;
    preview.verdict.doesNothingFrom = preview.plan.doesNothingFrom;
    const Findings runFindings = checkRun(preview.starts, preview.verdict, preview.findings);
    report.found(runFindings);
    preview.findings += runFindings;
    report.finish(preview);
    return fails(preview, options) ? kErrors : kNoErrors;
}
