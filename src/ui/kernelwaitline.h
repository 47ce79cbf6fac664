#pragma once

#include <QString>

class QTextBrowser;

// The kernel wait's line in the log view. After each poll the log holds exactly that poll's line, as
// clearing it and appending the line would leave it. Rebuilding the document and repainting the whole view
// a hundred times a second cost the board more CPU than the install's own waiting, so after the first
// poll only the line's text is replaced, the line is laid out once for all the polls a screen refresh
// shows, and only its strip of the view is redrawn.
class KernelWaitLine
{
public:
    explicit KernelWaitLine(QTextBrowser *log);

    // Puts the line of every poll after the last one shown, up to `poll`, in the log in turn.
    void showUpTo(qint64 poll);

private:
    const QString &lineOf(qint64 poll) const;
    void showFirst();
    void replaceText(const QString &line);
    void redrawStrip();

    static constexpr int kDotCountsShown = 6;

    QTextBrowser *m_log;
    QString m_lines[kDotCountsShown];
    qint64 m_nextPoll = 0;
};
