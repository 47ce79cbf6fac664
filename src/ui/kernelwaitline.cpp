#include "kernelwaitline.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QtMath>

void KernelWaitLine::show(const QString &line)
{
    if (!m_shown) {
        m_log->clear();
        m_log->append(line);
        m_shown = true;
        return;
    }
    replaceText(line);
    redrawStrip();
}

void KernelWaitLine::replaceText(const QString &line)
{
    // The layout would have the whole view repainted for any change; the line's strip is redrawn instead.
    const QSignalBlocker quietLayout(m_log->document()->documentLayout());
    const QTextBlock block = m_log->document()->lastBlock();
    QTextCursor cursor(m_log->document());
    cursor.beginEditBlock();
    cursor.setPosition(block.position());
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    cursor.insertText(line);
    cursor.endEditBlock();
}

void KernelWaitLine::redrawStrip()
{
    const QRectF strip =
        m_log->document()->documentLayout()->blockBoundingRect(m_log->document()->lastBlock());
    m_log->viewport()->update(0, qFloor(strip.top()) - m_log->verticalScrollBar()->value(),
                              m_log->viewport()->width(), qCeil(strip.height()) + 1);
}
