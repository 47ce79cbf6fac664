// update_check-preview: shows a release engineer what an update payload will do to a board, by running the
// real tool from the same build on a simulated board, start after start, and checks the payload's files.

#include "baseline.h"
#include "boardrun.h"
#include "commandline.h"
#include "fleet.h"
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
#include <QThread>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// kErrors also stands for a payload that could not be copied, and for warnings under --fail-on
// warning. kSandboxUnavailable is returned only before the first start, so with it the tool has
// not run on the payload.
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
    // Found from the program's own place, not the working directory: "/opt/x/bin" gives
    // "/opt/x/libexec/update_check/sandbox" once cleanPath() has folded the "..".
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
    return options.fromVersions.isEmpty()
               ? StartingResult::fromFile(options.resultFile)
               : StartingResult::fromVersion(options.fromVersions.first(), options.downloaded);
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

QStringList sectionsStillDue(const BoardRun &board, const UpdatePlan &plan, const StartingResult &result)
{
    if (plan.resultDamaged)
        return {};
    return board.sectionsStillDue(ResultFile::stateOf(result.object, result.present).fromVersionNumber);
}

std::optional<QByteArray> resultFileText(const StartingResult &result)
{
    return result.present ? std::optional<QByteArray>(result.text) : std::nullopt;
}

// What a board run of one path through the plan showed; `failure` when the board could not be made.
struct PathRun
{
    QList<Start> starts;
    Verdict verdict;
    Findings findings;
    QString failure;
};

// The board of one path runs in a sandbox of its own, beside the others; what it tells goes through
// `told`, one at a time.
PathRun runPath(BoardRun &board, const Options &options, const VersionPath &path, const QString &payloadDir,
                const Findings &earlier, Report &report, std::mutex &told)
{
    PathRun run;
    if (::isatty(STDERR_FILENO))
        board.setProgressListener([&report, &told, &path](const BoardRun::Progress &progress) {
            const std::lock_guard<std::mutex> lock(told);
            report.progress(progress, path.versions);
        });
    run.failure = board.prepare(payloadDir, resultFileText(path.result));
    if (!run.failure.isEmpty())
        return run;
    Findings known = earlier;
    for (int number = 1; number <= options.maxStarts; ++number) {
        run.starts << board.runStart(number);
        {
            const std::lock_guard<std::mutex> lock(told);
            report.startEnded(run.starts.last(), path.versions);
        }
        const Findings found = checkStart(run.starts.last(), known);
        known += found;
        run.findings += found;
        if (run.starts.last().ending != Start::Ending::Reboot)
            break;
    }
    run.verdict = verdictOf(run.starts, sectionsStillDue(board, path.plan, path.result));
    run.verdict.resultDamaged = path.plan.resultDamaged;
    run.verdict.doesNothingFrom = path.plan.doesNothingFrom;
    run.verdict.doesNothingExpected = path.plan.doesNothingExpected;
    run.findings += checkRun(run.starts, run.verdict, known);
    return run;
}

// Every path's board at once, as many side by side as the machine has cores.
QList<PathRun> runEveryPath(const Helpers &helpers, const Options &options, const QList<VersionPath> &paths,
                            const QString &payloadDir, const QList<Findings> &earlier, Report &report)
{
    QList<PathRun> runs(paths.size());
    // Each board's folder is watched over by a process forked from this one: forked before any thread
    // starts a command, it holds none of their pipes open.
    std::vector<std::unique_ptr<BoardRun>> boards;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        boards.push_back(std::make_unique<BoardRun>(
            helpers, BoardRun::Limits{options.idleLimitSeconds, options.startLimitSeconds}));
        boards.back()->setKeepsJournal(options.verbose);
        if (!removeWhenProcessEnds(boards.back()->rootDir())) {
            runs[i].failure = QStringLiteral("cannot watch over the temporary folder; nothing was run");
            return runs;
        }
    }
    std::mutex told;
    std::atomic<qsizetype> next{0};
    const auto work = [&]() {
        for (qsizetype i = next++; i < paths.size(); i = next++) {
            runs[i] = runPath(*boards[i], options, paths.at(i), payloadDir, earlier.at(i), report, told);
            // The board's folder goes while the other paths still run, not after the last of them.
            boards[i].reset();
        }
    };
    std::vector<std::thread> workers;
    const qsizetype side = qBound(qsizetype(1), qsizetype(QThread::idealThreadCount()), paths.size());
    for (qsizetype i = 0; i < side; ++i)
        workers.emplace_back(work);
    for (std::thread &worker : workers)
        worker.join();
    return runs;
}

QString sandboxUnavailable(const QString &problem)
{
    return QStringLiteral("update_check-preview: the sandbox cannot start on this machine (it needs user "
                          "namespaces), so nothing was run: %1\n")
        .arg(problem);
}

bool fails(const Preview &preview, const Options &options)
{
    // Findings of severity Info leave the status at 0. One warning gives 0 by default and 1 with
    // --fail-on warning.
    return preview.count(Finding::Severity::Error) > 0 ||
           (options.failOnWarning && preview.count(Finding::Severity::Warning) > 0);
}

// The baseline's findings no longer made, the baseline written when asked, and the report's end.
int finishRun(Preview &preview, const Options &options, std::optional<Baseline> &baseline, Report &report,
              FindingsTold &tell)
{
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

// One result file: the findings told as they are made, each start as it ends.
int previewOnePath(const Options &options, const Helpers &helpers, const BoardContext &context,
                   std::optional<Baseline> &baseline)
{
    BoardRun board(helpers, {options.idleLimitSeconds, options.startLimitSeconds});
    board.setShowsWindow(options.window);
    board.setKeepsJournal(options.verbose);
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
    const Findings payloadFindings = checkPayload(preview.payloadDir, preview.plan, context);
    const QString problem = probe.get();
    if (!problem.isEmpty()) {
        print(stderr, sandboxUnavailable(problem));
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
    const QString failure = board.prepare(preview.payloadDir, resultFileText(preview.result));
    if (!failure.isEmpty()) {
        print(stderr, QStringLiteral("update_check-preview: %1\n").arg(failure));
        return kErrors;
    }
    preview.starts = runUntilSettled(board, options.maxStarts, report, tell, preview.findings);
    preview.verdict = verdictOf(preview.starts, sectionsStillDue(board, preview.plan, preview.result));
    preview.verdict.resultDamaged = preview.plan.resultDamaged;
    preview.verdict.doesNothingFrom = preview.plan.doesNothingFrom;
    tell(checkRun(preview.starts, preview.verdict, preview.findings));
    return finishRun(preview, options, baseline, report, tell);
}

// Several versions: each path through the plan checked and run once, its board beside the others', and
// each finding told once at the end with the versions it holds for.
int previewEveryPath(const Options &options, const Helpers &helpers, const BoardContext &context,
                     std::optional<Baseline> &baseline)
{
    const BoardRun probing(helpers, {options.idleLimitSeconds, options.startLimitSeconds});
    std::future<QString> probe =
        std::async(std::launch::async, [&probing] { return probing.sandboxProblem(); });
    Preview preview;
    preview.payloadDir = QFileInfo(options.payloadDir).absoluteFilePath();
    preview.result.origin = QStringLiteral("--from");
    const QList<VersionPath> paths = pathsOf(
        versionsToPreview(options.fromVersions, options.downloaded, preview.payloadDir), preview.payloadDir);
    QList<Findings> found;
    for (const VersionPath &path : paths)
        found << path.plan.findings + checkPayload(preview.payloadDir, path.plan, context);
    const QString problem = probe.get();
    if (!problem.isEmpty()) {
        print(stderr, sandboxUnavailable(problem));
        return kSandboxUnavailable;
    }
    for (const VersionPath &path : paths)
        preview.paths.push_back({path.versions, path.result, path.plan, {}, {}});

    Report report(options.format, options.verbose, options.failOnWarning);
    report.begin(preview);
    const QList<PathRun> runs = runEveryPath(helpers, options, paths, preview.payloadDir, found, report);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (!runs.at(i).failure.isEmpty()) {
            print(stderr, QStringLiteral("update_check-preview: %1\n").arg(runs.at(i).failure));
            return kErrors;
        }
        preview.paths[i].starts = runs.at(i).starts;
        preview.paths[i].verdict = runs.at(i).verdict;
        found[i] += runs.at(i).findings;
    }
    FindingsTold tell(report, baseline, preview.findings);
    tell(findingsOfEveryPath(paths, found, preview.payloadDir) + unusedFiles(paths, preview.payloadDir));
    return finishRun(preview, options, baseline, report, tell);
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
    const BoardContext context{*libraries, options.sessionDesktops};
    return previewsSeveralVersions(options) ? previewEveryPath(options, helpers, context, baseline)
                                            : previewOnePath(options, helpers, context, baseline);
}
