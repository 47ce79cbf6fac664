#include "busybar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include <algorithm>
#include <iterator>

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

// Polishing the bar with a style sheet takes the opaque painting back. A new style, palette or size
// draws the busy look anew.
bool BusyBar::event(QEvent *event)
{
    const bool handled = QProgressBar::event(event);
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
        setAttribute(Qt::WA_OpaquePaintEvent, m_backdrop.isValid());
        forgetBusyLooks();
        break;
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::Resize:
        forgetBusyLooks();
        break;
    default:
        break;
    }
    return handled;
}

void BusyBar::paintEvent(QPaintEvent *event)
{
    if (maximum() == minimum() && m_backdrop.isValid()) {
        QPainter(this).drawPixmap(0, 0, busyLook(m_busyPosition));
        return;
    }
    if (m_backdrop.isValid())
        QPainter(this).fillRect(event->rect(), m_backdrop);
    if (maximum() != minimum()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    paintBusy(painter, m_busyPosition);
}

// The busy look takes one of a few positions, each drawn by the style once: the style sheet's rounded
// groove and chunk cost the board far more than copying the picture.
const QPixmap &BusyBar::busyLook(int position)
{
    QPixmap &look = m_busyLooks[position];
    if (look.isNull()) {
        look = QPixmap(size() * devicePixelRatio());
        look.setDevicePixelRatio(devicePixelRatio());
        look.fill(m_backdrop);
        QStylePainter painter(&look, this);
        paintBusy(painter, position);
    }
    return look;
}

void BusyBar::forgetBusyLooks()
{
    std::fill(std::begin(m_busyLooks), std::end(m_busyLooks), QPixmap());
}

// The segment is the style's own chunk of a bar filled to a share, moved along the groove.
void BusyBar::paintBusy(QStylePainter &painter, int position) const
{
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_ProgressBarGroove, option);
    option.minimum = 0;
    option.maximum = kSegmentShare;
    option.progress = 1;
    const QRect groove = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    const int travel = groove.width() - groove.width() / kSegmentShare;
    painter.setClipRect(groove);
    painter.translate(travel * position / (kBusyPositions - 1), 0);
    painter.drawControl(QStyle::CE_ProgressBarContents, option);
}
