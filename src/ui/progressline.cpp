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
// As the step line's and the warning's, so that the labels keep their height of two lines.
constexpr int kOutcomePixelSize = 13;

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
    m_stepLook = m_stepLabel->styleSheet();
    m_warningLook = m_warningLabel->styleSheet();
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
    leaveOutcome();
    // The warning first: whoever follows the line reads the warning that stands beside it.
    showWarning();
    showProgress();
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
    if (m_outcomeShown || (!m_tracker.hasCurrentStep() && what.isEmpty()))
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

ProgressTracker::Outcome ProgressLine::showOutcome(ProgressTracker::Next next)
{
    m_tracker.handOver();
    const ProgressTracker::Outcome outcome = m_tracker.outcome(next);
    if (outcome.kind == ProgressTracker::Outcome::Kind::None) {
        showWarning();
        return outcome;
    }
    m_outcomeShown = true;
    m_bar->hide();
    applyOutcomeLook(outcome.kind);
    m_warningLabel->setText(outcome.next);
    m_stepLabel->setFullText(outcome.text);
    return outcome;
}

// A restart that was refused returns to the work: the next step shows its progress again.
void ProgressLine::leaveOutcome()
{
    if (!m_outcomeShown)
        return;
    m_outcomeShown = false;
    m_stepLabel->setStyleSheet(m_stepLook);
    m_warningLabel->setStyleSheet(m_warningLook);
    m_warningLabel->clear();
    m_bar->setVisible(m_tracker.hasPlan());
}

// Told apart by lightness and symbol as well as by hue: success lightest, a retry darker, giving up darker
// still, and a kernel that is not installed a filled red box.
void ProgressLine::applyOutcomeLook(ProgressTracker::Outcome::Kind kind)
{
    using Kind = ProgressTracker::Outcome::Kind;
    QString colour;
    // The lines under it: the same colour, but for the kernel's box, whose words stand beside it.
    QString nextColour;
    QString background = QStringLiteral("transparent");
    switch (kind) {
    case Kind::None:
    case Kind::Finished:
        colour = QStringLiteral("#B4F0B4");
        break;
    case Kind::RestartingToGoOn:
        colour = QStringLiteral("#9CD2FF");
        break;
    case Kind::FailedWillRetry:
        colour = QStringLiteral("#F0A63C");
        break;
    case Kind::GivenUp:
        colour = QStringLiteral("#FF7466");
        break;
    case Kind::KernelNotInstalled:
        colour = QStringLiteral("#FFFFFF");
        nextColour = QStringLiteral("#FF9C92");
        background = QStringLiteral("#A3261B");
        break;
    }
    const QString look = QStringLiteral(
        "QLabel#%1{color:%2;background:%3;font-weight:bold;font-family: Arial;font-size: %4px;}");
    m_stepLabel->setStyleSheet(
        look.arg(m_stepLabel->objectName(), colour, background).arg(kOutcomePixelSize));
    m_warningLabel->setStyleSheet(look.arg(m_warningLabel->objectName(),
                                           nextColour.isEmpty() ? colour : nextColour,
                                           QStringLiteral("transparent"))
                                      .arg(kOutcomePixelSize));
}

// The commands after the outcome (the hand-over's own, the syncs) leave it standing.
void ProgressLine::showProgress()
{
    if (m_outcomeShown)
        return;
    m_bar->setRange(0, m_tracker.total());
    m_bar->setValue(m_tracker.done());
    m_stepLabel->setFullText(m_tracker.stepLine());
    m_sinceShown.restart();
}

// Called at every command: the label is touched only when the warning comes or goes.
void ProgressLine::showWarning()
{
    if (m_outcomeShown)
        return;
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
