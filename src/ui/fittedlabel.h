#pragma once

#include <QLabel>
#include <QString>

// A one-line label that never widens its window: its width is what the layout gives it, and a text longer
// than that is shortened in the middle with an ellipsis, so that both the start (which step) and the end
// (the time so far) stay readable. The whole text is fullText(), and shortened() hands it to whoever keeps
// it for the engineer.
class FittedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit FittedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }

signals:
    // A line may stand for less than a screen refresh (the restart's, where nobody reads the screen), so
    // whoever follows the progress is told of each one as it is set.
    void fullTextChanged(const QString &text);
    // The label shows less than `text`: it had to be shortened to fit the room it has on the screen.
    void shortened(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fit();

    QString m_fullText;
};
