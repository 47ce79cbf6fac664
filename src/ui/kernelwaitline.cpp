#include "kernelwaitline.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

namespace {
// The line grows by a run of dots chosen by the poll counter.
constexpr int kDotCounts[] = {1, 3, 5, 7, 11, 16};
} // namespace

KernelWaitLine::KernelWaitLine(QTextBrowser *log) : m_log(log)
{
    static_assert(std::size(kDotCounts) == kDotCountsShown);
    for (int i = 0; i < kDotCountsShown; ++i)
        m_lines[i] = QStringLiteral("Updating Kernel") + QString(kDotCounts[i], QLatin1Char('.'));
}

const QString &KernelWaitLine::lineOf(qint64 poll) const
{
    return m_lines[poll % kDotCountsShown];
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
            replaceText(lineOf(m_nextPoll));
        document->setPageSize(pageSize);
    }
    redrawStrip();
}

void KernelWaitLine::showFirst()
{
    m_log->clear();
    m_log->append(lineOf(0));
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
    const QRectF strip =
        m_log->document()->documentLayout()->blockBoundingRect(m_log->document()->lastBlock());
    m_log->viewport()->update(0, qFloor(strip.top()) - m_log->verticalScrollBar()->value(),
                              m_log->viewport()->width(), qCeil(strip.height()) + 1);
}
