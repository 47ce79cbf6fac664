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

KernelWaitLine::~KernelWaitLine()
{
    layOut();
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
    holdLayout();
    for (; m_nextPoll <= poll; ++m_nextPoll)
        replaceText(m_lines[formOf(m_nextPoll)]);
    m_shownForm = formOf(poll);
    redrawStrip();
}

// A document without a page size is not laid out. Its layout's signals are held back both ways, as they
// would have the whole view repainted; the line's strip is redrawn instead.
void KernelWaitLine::holdLayout()
{
    QTextDocument *document = m_log->document();
    if (document->pageSize().isNull())
        return;
    m_pageSize = document->pageSize();
    const QSignalBlocker quietLayout(document->documentLayout());
    document->setPageSize(QSizeF(0, 0));
}

// Lays the log out again, before anything but a copy is drawn, and when the wait ends.
void KernelWaitLine::layOut()
{
    QTextDocument *document = m_log->document();
    if (!document->pageSize().isNull() || m_pageSize.isNull())
        return;
    const QSignalBlocker quietLayout(document->documentLayout());
    document->setPageSize(m_pageSize);
}

void KernelWaitLine::showFirst()
{
    m_log->clear();
    m_log->append(m_lines[0]);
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
    if (m_drawn[m_shownForm].isNull())
        layOut();
    QRect strip = stripOfLine();
    if (strip != m_strip) {
        layOut();
        strip = stripOfLine();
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

// The line's strip of the view, from where the line was when the document was last laid out.
QRect KernelWaitLine::stripOfLine()
{
    if (!m_log->document()->pageSize().isNull())
        m_block = m_log->document()->documentLayout()->blockBoundingRect(m_log->document()->lastBlock());
    return QRect(0, qFloor(m_block.top()) - m_log->verticalScrollBar()->value(), m_log->viewport()->width(),
                 qCeil(m_block.height()) + 1);
}

// A repaint of the line's strip alone is a copy of what the log view drew there for the same line; any
// other is left to the log view, laid out first.
bool KernelWaitLine::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || m_drawingAfresh || m_nextPoll == 0)
        return QObject::eventFilter(watched, event);
    const QPixmap &drawn = m_drawn[m_shownForm];
    if (drawn.isNull() || !m_strip.contains(static_cast<QPaintEvent *>(event)->region().boundingRect())) {
        layOut();
        return QObject::eventFilter(watched, event);
    }
    QPainter(m_log->viewport()).drawPixmap(m_strip.topLeft(), drawn);
    return true;
}
