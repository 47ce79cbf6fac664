#include "progressline.h"

#include "busybar.h"
#include "fittedlabel.h"

#include <QLabel>
#include <QRegularExpression>

namespace {
// A line redrawn for every library copied would cost more than the copy's own wait; a few times a second
// is as often as anyone reads it.
constexpr qint64 kCommandCountShownEveryMs = 250;
// The busy segment moves a stride four times a second, there and back: enough to look alive.
constexpr qint64 kBusyStrideMs = 250;

int busyPosition(qint64 stride)
{
    const int last = BusyBar::kBusyPositions - 1;
    const int phase = int(stride % (2 * last));
    return phase <= last ? phase : 2 * last - phase;
}
} // namespace

ProgressLine::ProgressLine(FittedLabel *stepLabel, QLabel *warningLabel, BusyBar *bar,
                           std::function<void(const QString &)> journal)
    : m_stepLabel(stepLabel), m_warningLabel(warningLabel), m_bar(bar), m_journalShortened(std::move(journal))
{
    m_stepLabel->setFullText(QString());
    m_warningLabel->clear();
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    // The bar keeps its place while hidden, so that the log view never changes size.
    QSizePolicy policy = m_bar->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_bar->setSizePolicy(policy);
    m_bar->hide();
    m_sinceShown.start();
    QObject::connect(m_stepLabel, &FittedLabel::shortened, m_stepLabel,
                     [this](const QString &text) { journalShortened(text); });
}

void ProgressLine::planned(const QList<PlannedStep> &steps)
{
    m_tracker.planned(steps);
    m_bar->setVisible(m_tracker.hasPlan());
    showProgress();
}

void ProgressLine::preparationStarted()
{
    m_tracker.preparationStarted();
    showProgress();
}

void ProgressLine::stepStarted(SectionId section)
{
    m_tracker.stepStarted(section);
    showProgress();
    showWarning();
}

void ProgressLine::stepEnded(SectionId section, bool succeeded)
{
    m_tracker.stepEnded(section, succeeded);
    showProgress();
}

void ProgressLine::commandStarted()
{
    m_tracker.commandStarted();
    showWarning();
}

void ProgressLine::commandEnded(const Command &command)
{
    if (m_tracker.commandEnded(command) && m_sinceShown.hasExpired(kCommandCountShownEveryMs))
        showProgress();
}

// Called at every screen refresh of the wait; the line changes once a second.
void ProgressLine::longCommandRunning(qint64 elapsedMs, const QString &what)
{
    if (!m_tracker.hasCurrentStep() && what.isEmpty())
        return;
    if (m_bar->maximum() != 0) {
        m_bar->setRange(0, 0);
        m_shownSecond = -1;
    }
    if (const qint64 stride = elapsedMs / kBusyStrideMs; stride != m_shownStride) {
        m_shownStride = stride;
        m_bar->setBusyPosition(busyPosition(stride));
    }
    const qint64 second = elapsedMs / 1000;
    if (second == m_shownSecond)
        return;
    m_shownSecond = second;
    m_stepLabel->setFullText(what.isEmpty() ? m_tracker.longCommandLine(elapsedMs)
                                            : m_tracker.waitingLine(what, elapsedMs));
}

void ProgressLine::longCommandEnded()
{
    m_shownSecond = -1;
    m_shownStride = -1;
    showProgress();
}

void ProgressLine::overdue(const QString &text)
{
    m_warningLabel->setText(text);
}

void ProgressLine::aboutToReboot()
{
    m_stepLabel->setFullText(m_tracker.rebootLine());
}

void ProgressLine::aboutToHandOver()
{
    m_tracker.handOver();
    if (m_tracker.hasPlan())
        m_stepLabel->setFullText(m_tracker.summaryLine());
    showWarning();
}

void ProgressLine::showProgress()
{
    m_bar->setRange(0, m_tracker.total());
    m_bar->setValue(m_tracker.done());
    m_stepLabel->setFullText(m_tracker.stepLine());
    m_sinceShown.restart();
}

// Called at every command: the label is touched only when the warning comes or goes.
void ProgressLine::showWarning()
{
    const bool shown = !m_warningLabel->text().isEmpty();
    if (shown != m_tracker.mustStayOn())
        m_warningLabel->setText(shown ? QString() : tr("Do not switch off the camera."));
}

// The whole of a line the window shortened, for the engineer: once for each form of it, since the counts
// and the time so far change it several times a second.
void ProgressLine::journalShortened(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("\\d+"));
    const QString form = QString(text).replace(number, QStringLiteral("#"));
    if (form == m_shortenedForm)
        return;
    m_shortenedForm = form;
    m_journalShortened(text);
}
