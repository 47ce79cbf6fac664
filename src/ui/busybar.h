#pragma once

#include <QColor>
#include <QPixmap>
#include <QProgressBar>

class QStylePainter;

// A progress bar whose busy look (no range) is a segment that moves only when told, drawn with the bar's
// own style. The style's busy animation would wake the GUI thread sixty times a second on a timer of its
// own, beside the kernel wait's wake-ups, and cost the board more than the wait itself.
class BusyBar : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;

    // Where the segment stands, from 0 to kBusyPositions - 1; read only while the bar has no range.
    void setBusyPosition(int position);
    // The even colour the bar stands on. The bar then paints its whole rectangle itself, so that a moved
    // segment or count repaints the bar alone rather than the window's frames beneath it as well.
    void setBackdrop(const QColor &backdrop);

    static constexpr int kBusyPositions = 16;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const QPixmap &busyLook(int position);
    void forgetBusyLooks();
    void paintBusy(QStylePainter &painter, int position) const;

    int m_busyPosition = 0;
    QColor m_backdrop;
    QPixmap m_busyLooks[kBusyPositions];
};
