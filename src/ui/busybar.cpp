#include "busybar.h"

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

// The segment is the style's own chunk of a bar filled to a share, moved along the groove.
void BusyBar::paintEvent(QPaintEvent *event)
{
    if (maximum() != minimum()) {
        QProgressBar::paintEvent(event);
        return;
    }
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
