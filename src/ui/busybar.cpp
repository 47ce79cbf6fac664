#include "busybar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace {
// The segment covers this share of the bar.
constexpr int kSegmentShare = 4;
} // namespace

void BusyBar::setBusyPosition(int position)
{
    if (position == m_busyPosition)
        return;
    m_busyPosition = position;
    if (maximum() == minimum())
        update();
}

void BusyBar::setBackdrop(const QColor &backdrop)
{
    m_backdrop = backdrop;
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop.isValid());
    update();
}

// Polishing the bar with a style sheet takes the opaque painting back.
bool BusyBar::event(QEvent *event)
{
    const bool handled = QProgressBar::event(event);
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent, m_backdrop.isValid());
    return handled;
}

void BusyBar::paintEvent(QPaintEvent *event)
{
    if (m_backdrop.isValid())
        QPainter(this).fillRect(event->rect(), m_backdrop);
    if (maximum() != minimum())
        QProgressBar::paintEvent(event);
    else
        paintBusy();
}

// The segment is the style's own chunk of a bar filled to a share, moved along the groove.
void BusyBar::paintBusy()
{
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_ProgressBarGroove, option);
    option.minimum = 0;
    option.maximum = kSegmentShare;
    option.progress = 1;
    const QRect groove = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    const int travel = groove.width() - groove.width() / kSegmentShare;
    painter.setClipRect(groove);
    painter.translate(travel * m_busyPosition / (kBusyPositions - 1), 0);
    painter.drawControl(QStyle::CE_ProgressBarContents, option);
}
