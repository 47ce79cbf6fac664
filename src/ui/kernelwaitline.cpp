#include "kernelwaitline.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <iterator>

namespace {
// The line grows by a run of dots chosen by the poll counter.
constexpr int kDotCounts[] = {1, 3, 5, 7, 11, 16};
} // namespace

KernelWaitLine::KernelWaitLine(QTextBrowser *log) : m_log(log)
{
    static_assert(std::size(kDotCounts) == kForms);
    for (int i = 0; i < kForms; ++i)
        m_lines[i] = QStringLiteral("Updating Kernel") + QString(kDotCounts[i], QLatin1Char('.'));
    m_log->viewport()->installEventFilter(this);
}

int KernelWaitLine::formOf(qint64 poll)
{
    return int(poll % kForms);
}

void KernelWaitLine::showUpTo(qint64 poll)
{
    if (m_nextPoll > poll)
        return;
    if (m_nextPoll == 0) {
        showFirst();
        if (++m_nextPoll > poll)
            return;
    }
    {
        // A document without a page size is not laid out: the polls in between are put in the log as
        // text only, and the line is laid out once, when the page size comes back. The layout would
        // have the whole view repainted for any change; the line's strip is redrawn instead.
        QTextDocument *document = m_log->document();
        const QSignalBlocker quietLayout(document->documentLayout());
        const QSizeF pageSize = document->pageSize();
        document->setPageSize(QSizeF(0, 0));
        for (; m_nextPoll <= poll; ++m_nextPoll)
            replaceText(m_lines[formOf(m_nextPoll)]);
        document->setPageSize(pageSize);
    }
    m_shownForm = formOf(poll);
    redrawStrip();
}

void KernelWaitLine::showFirst()
{
    m_log->clear();
    m_log->append(m_lines[0]);
    // The document drops a block's glyphs after laying it out and shapes the text again to draw it;
    // the line is drawn once a refresh, so its glyphs are kept from the layout instead.
    m_log->document()->lastBlock().layout()->setCacheEnabled(true);
}

void KernelWaitLine::replaceText(const QString &line)
{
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
    const QRectF block =
        m_log->document()->documentLayout()->blockBoundingRect(m_log->document()->lastBlock());
    const QRect strip(0, qFloor(block.top()) - m_log->verticalScrollBar()->value(),
                      m_log->viewport()->width(), qCeil(block.height()) + 1);
    if (strip != m_strip) {
        m_strip = strip;
        std::fill(std::begin(m_drawn), std::end(m_drawn), QPixmap());
    }
    QPixmap &drawn = m_drawn[m_shownForm];
    if (drawn.isNull()) {
        m_drawingAfresh = true;
        drawn = m_log->viewport()->grab(m_strip);
        m_drawingAfresh = false;
    }
    m_log->viewport()->update(m_strip);
}

// A repaint of the line's strip alone is a copy of what the log view drew there for the same line; any
// other is left to the log view.
bool KernelWaitLine::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || m_drawingAfresh || m_nextPoll == 0)
        return QObject::eventFilter(watched, event);
    const QPixmap &drawn = m_drawn[m_shownForm];
    if (drawn.isNull() || !m_strip.contains(static_cast<QPaintEvent *>(event)->region().boundingRect()))
        return QObject::eventFilter(watched, event);
    QPainter(m_log->viewport()).drawPixmap(m_strip.topLeft(), drawn);
    return true;
}
