#pragma once

#include <QString>

class QTextBrowser;

// The kernel wait's line in the log view. After each poll the log holds exactly that poll's line, as
// clearing it and appending the line would leave it. Rebuilding the document and repainting the whole view
// a hundred times a second cost the board more CPU than the install's own waiting, so after the first
// poll only the line's text is replaced and only the line's strip of the view is redrawn.
class KernelWaitLine
{
public:
    explicit KernelWaitLine(QTextBrowser *log) : m_log(log) {}

    void show(const QString &line);

private:
    void replaceText(const QString &line);
    void redrawStrip();

    QTextBrowser *m_log;
    bool m_shown = false;
};
