// update_check-preview: shows a release engineer what an update payload will do to a board, by running the
// real tool from the same build on a simulated board, start after start, and checks the payload's files.

#include "baseline.h"
#include "boardrun.h"
#include "commandline.h"
#include "leftoverguard.h"
#include "librarychecks.h"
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

// The board's libraries: the list the engineer gave, or the reference board's, built in.
std::optional<QSet<QString>> boardLibraries(const Options &options)
{
    QFile list(options.boardLibrariesFile.isEmpty() ? QStringLiteral(":/board-libraries.txt")
                                                    : options.boardLibrariesFile);
    if (!list.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseLibraryList(list.readAll());
}

// Tells each finding as it is made, marked first by the baseline, and keeps it.
class FindingsTold
{
public:
    FindingsTold(Report &report, std::optional<Baseline> &baseline, Findings &kept)
        : m_report(report), m_baseline(baseline), m_kept(kept)
    {
    }

    void operator()(Findings found)
    {
        if (m_baseline)
            m_baseline->accept(found);
        m_report.found(found);
        m_kept += found;
    }

private:
    Report &m_report;
    std::optional<Baseline> &m_baseline;
    Findings &m_kept;
};

// Every start is reported as it ends; the run stops at the first start that does not reboot.
QList<Start> runUntilSettled(BoardRun &board, int maxStarts, Report &report, FindingsTold &tell,
                             const Findings &findings)
{
    QList<Start> starts;
    for (int number = 1; number <= maxStarts; ++number) {
        starts << board.runStart(number);
        report.startEnded(starts.last());
        tell(checkStart(starts.last(), findings));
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
    const std::optional<QSet<QString>> libraries = boardLibraries(options);
    if (!libraries) {
        print(stderr,
              QStringLiteral("update_check-preview: cannot read the list of the board's libraries %1\n")
                  .arg(options.boardLibrariesFile));
        return kBadUsage;
    }
    std::optional<Baseline> baseline;
    if (!options.baselineFile.isEmpty()) {
        QString why;
        baseline = Baseline::read(options.baselineFile, &why);
        if (!baseline) {
            print(stderr, QStringLiteral("update_check-preview: %1\n").arg(why));
            return kBadUsage;
        }
    }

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
    const Findings payloadFindings =
        checkPayload(preview.payloadDir, preview.plan, BoardContext{*libraries, options.sessionDesktops});
    const QString problem = probe.get();
    if (!problem.isEmpty()) {
        print(stderr,
              QStringLiteral("update_check-preview: the sandbox cannot start on this machine (it needs user "
                             "namespaces), so nothing was run: %1\n")
                  .arg(problem));
        return kSandboxUnavailable;
    }

    Report report(options.format, options.verbose, options.failOnWarning);
    FindingsTold tell(report, baseline, preview.findings);
    // What needs no run of the tool is told at once.
    report.begin(preview);
    tell(preview.plan.findings);
    tell(payloadFindings);

    if (::isatty(STDERR_FILENO))
        board.setProgressListener(
            [&report](const BoardRun::Progress &progress) { report.progress(progress); });
    const QString failure = board.prepare(preview.payloadDir, preview.result.text);
    if (!failure.isEmpty()) {
        print(stderr, QStringLiteral("update_check-preview: %1\n").arg(failure));
        return kErrors;
    }
    preview.starts = runUntilSettled(board, options.maxStarts, report, tell, preview.findings);
    preview.verdict = verdictOf(preview.starts, sectionsStillDue(board, preview));
    preview.verdict.resultDamaged = preview.plan.resultDamaged;
    preview.verdict.doesNothingFrom = preview.plan.doesNothingFrom;
    tell(checkRun(preview.starts, preview.verdict, preview.findings));
    if (baseline)
        tell(baseline->unmatched());
    if (!options.writeBaselineFile.isEmpty()) {
        QString why;
        if (!Baseline::write(options.writeBaselineFile, preview.findings, &why)) {
            print(stderr, QStringLiteral("update_check-preview: %1\n").arg(why));
            return kErrors;
        }
        // What was just written is accepted: the run that writes a baseline passes by it.
        for (Finding &finding : preview.findings)
            finding.accepted =
                finding.accepted || (!finding.isEcho() && finding.severity != Finding::Severity::Info);
    }
    report.finish(preview);
    return fails(preview, options) ? kErrors : kNoErrors;
}
