#pragma once

#include <QLabel>
#include <QString>

// A label of two lines that never widens or heightens its window: its width is what the layout gives it,
// and its height is always that of two lines, so that the widgets around it keep their places whatever it
// shows.
//
// A text that fits on one line is shown as it is. A longer one is broken onto two lines, at a space or, in
// scripts written without spaces (Chinese, Japanese), between two characters; only a text that two lines
// cannot hold is shortened. It is then cut in the middle, so that its start (which step) and its end (the
// time so far) stay readable, and only between whole words: the shown text is a start of the whole text
// and an end of it, each ending at such a boundary, with "…" between them. A word longer than a line is
// left out whole rather than cut. The whole text is fullText(), and shortened() hands it to whoever keeps
// it for the engineer.
class FittedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit FittedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A line may stand for less than a screen refresh (the restart's, where nobody reads the screen), so
    // whoever follows the progress is told of each one as it is set.
    void fullTextChanged(const QString &text);
    // The label shows less than `text`: two lines of the room it has on the screen could not hold it.
    void shortened(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fit();
    int twoLinesHeight() const;

    QString m_fullText;
};
