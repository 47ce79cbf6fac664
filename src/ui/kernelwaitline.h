#pragma once

#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>

class QTextBrowser;

// The kernel wait's line in the log view. After each poll the log holds exactly that poll's line, as
// clearing it and appending the line would leave it. Rebuilding the document and repainting the whole view
// a hundred times a second cost the board more CPU than the install's own waiting, so after the first
// poll only the line's text is replaced, the line is laid out once for all the polls a screen refresh
// shows, and only its strip of the view is redrawn: from a copy of what the log view drew for the same
// line, as the line takes only six forms.
class KernelWaitLine : public QObject
{
public:
    explicit KernelWaitLine(QTextBrowser *log);

    // Puts the line of every poll after the last one shown, up to `poll`, in the log in turn.
    void showUpTo(qint64 poll);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static int formOf(qint64 poll);
    void showFirst();
    void replaceText(const QString &line);
    void redrawStrip();

    static constexpr int kForms = 6;

    QTextBrowser *m_log;
    QString m_lines[kForms];
    // The strip of the view as the log view drew it with each form of the line, and where it lies.
    QPixmap m_drawn[kForms];
    QRect m_strip;
    qint64 m_nextPoll = 0;
    int m_shownForm = 0;
    bool m_drawingAfresh = false;
};
