#pragma once

#include <QProgressBar>

// A progress bar whose busy look (no range) is a segment that moves only when told, drawn with the bar's
// own style. The style's busy animation would wake the GUI thread sixty times a second on a timer of its
// own, beside the kernel wait's wake-ups, and cost the board more than the wait itself.
class BusyBar : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;

    // Where the segment stands, from 0 to kBusyPositions - 1; read only while the bar has no range.
    void setBusyPosition(int position);

    static constexpr int kBusyPositions = 16;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_busyPosition = 0;
};
