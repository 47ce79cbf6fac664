// Prints how long the dialog's process runner takes per run of a trivial program, against a bare
// QProcess start plus waitForFinished of the same program. The runner waits in a nested event loop that
// the child's end quits, so it should cost little more than the bare blocking wait.

#include "checkrunenvdialog.h"
#include "heldstart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 200;
constexpr double kTargetRatio = 1.2;

double medianMicroseconds(const std::function<void()> &runOnce)
{
    std::vector<qint64> samples;
    samples.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        runOnce();
        samples.push_back(timer.nsecsElapsed());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2] / 1000.0;
}

void silenceDebugOutput(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString program = QStringLiteral("true");
    CheckRunEnvDialog dialog(false);
    holdStartBack(dialog);
    auto *cpLibsCmd = dialog.findChild<QProcess *>(QStringLiteral("cpLibsCmd"));
    QList<QString> noArguments;
    qInstallMessageHandler(silenceDebugOutput);

    // One round of each first, so that the program is in the page cache for both.
    medianMicroseconds([&] { dialog.startProcess(cpLibsCmd, program, noArguments); });

    const double bare = medianMicroseconds([&] {
        QProcess process;
        process.start(program, {});
        process.waitForFinished();
    });
    const double runner = medianMicroseconds([&] { dialog.startProcess(cpLibsCmd, program, noArguments); });

    const double ratio = runner / bare;
    std::printf("process runner, %d runs of '%s'\n", kRuns, qPrintable(program));
    std::printf("  bare QProcess start + waitForFinished: median %8.1f us\n", bare);
    std::printf("  startProcess (nested event loop):      median %8.1f us\n", runner);
    std::printf("  ratio %.2f (target at most %.1f): %s\n", ratio, kTargetRatio,
                ratio <= kTargetRatio ? "met" : "NOT met");
    return 0;
}
