// The yardsticks for the tool's own cost, both measured by scripts/benchmark.sh from outside:
//   bench_baredialog                 a dialog of the tool's size with nothing in it, shown as soon as the
//                                    application object exists: exec to mapped window.
//   bench_baredialog --redraw-line   the same dialog with one line of text that takes the kernel wait's
//                                    next line at every screen refresh: the least a line redrawn as often
//                                    as the screen shows it costs.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace {

constexpr int kPollMs = 10;
constexpr int kDotCounts[] = {1, 3, 5, 7, 11, 16};

void redrawLineAtEveryRefresh(QDialog *dialog)
{
    auto *line = new QLabel(dialog);
    line->setGeometry(10, 10, 600, 30);
    const qreal refreshRate = dialog->screen()->refreshRate() > 0 ? dialog->screen()->refreshRate() : 60;
    auto *refresh = new QTimer(dialog);
    refresh->setTimerType(Qt::PreciseTimer);
    refresh->setInterval(qRound(1000 / refreshRate));
    QElapsedTimer clock;
    clock.start();
    QObject::connect(refresh, &QTimer::timeout, line, [line, clock] {
        const qint64 poll = clock.elapsed() / kPollMs;
        line->setText(QStringLiteral("Updating Kernel") + QString(kDotCounts[poll % 6], QLatin1Char('.')));
    });
    refresh->start();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Bare dialog"));
    dialog.resize(755, 456);
    if (app.arguments().contains(QStringLiteral("--redraw-line")))
        redrawLineAtEveryRefresh(&dialog);
    dialog.show();
    return app.exec();
}
