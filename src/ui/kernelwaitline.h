#pragma once

#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QSizeF>
#include <QString>

class QTextBrowser;

// The kernel wait's line in the log view. After each poll the log holds exactly that poll's line, as
// clearing it and appending the line would leave it. Rebuilding the document and repainting the whole view
// a hundred times a second cost the board more CPU than the install's own waiting, and even laying out
// and drawing the one line at every screen refresh cost more than a label showing it. The line takes only
// six forms: each is drawn by the log view once, its strip of the view copied, and afterwards the polls'
// lines go into the document as text only, not laid out, while the strip is redrawn from the copy of the
// form shown. Anything else the view draws meanwhile has the document laid out first, and so does the
// wait's end.
class KernelWaitLine : public QObject
{
public:
    explicit KernelWaitLine(QTextBrowser *log);
    ~KernelWaitLine() override;

    // Puts the line of every poll after the last one shown, up to `poll`, in the log in turn.
    void showUpTo(qint64 poll);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static int formOf(qint64 poll);
    void showFirst();
    void holdLayout();
    void layOut();
    void replaceText(const QString &line);
    void redrawStrip();
    QRect stripOfLine();

    static constexpr int kForms = 6;

    QTextBrowser *m_log;
    QString m_lines[kForms];
    // The strip of the view as the log view drew it with each form of the line, and where it lies.
    QPixmap m_drawn[kForms];
    QRect m_strip;
    // The line's place in the document when it was last laid out, and the page size it was laid out to.
    QRectF m_block;
    QSizeF m_pageSize;
    qint64 m_nextPoll = 0;
    int m_shownForm = 0;
    bool m_drawingAfresh = false;
};
