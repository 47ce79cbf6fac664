#include "fittedlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QList>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <optional>

namespace {

constexpr int kLines = 2;
constexpr QChar kEllipsis(0x2026);
// Latin letters that reach up and down, and a Chinese character, whose fallback font may stand taller.
const QString kTwoLinesSample = QStringLiteral("Xg\u4E2D\nXg\u4E2D");

char32_t codePointBefore(const QString &text, qsizetype at)
{
    const QChar last = text.at(at - 1);
    if (last.isLowSurrogate() && at >= 2 && text.at(at - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(at - 2), last);
    return last.unicode();
}

char32_t codePointAt(const QString &text, qsizetype at)
{
    const QChar first = text.at(at);
    if (first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(at + 1));
    return first.unicode();
}

// Scripts written without spaces between their words, and the ideographic punctuation set among them.
bool isWrittenWithoutSpaces(char32_t codePoint)
{
    if ((codePoint >= 0x3000 && codePoint <= 0x303F) || (codePoint >= 0xFF00 && codePoint <= 0xFF60))
        return true;
    switch (QChar::script(codePoint)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Yi:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
        return true;
    default:
        return false;
    }
}

// Where the text may go on on the next line or be cut: where Unicode's line breaking rules let a line
// break, except inside a word of a script written with spaces (after its hyphen or slash, which those
// rules allow), so that every piece between two boundaries is made of whole words.
QList<qsizetype> boundariesOf(const QString &text)
{
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < text.size(); at = finder.toNextBoundary()) {
        if (text.at(at - 1).isSpace() || isWrittenWithoutSpaces(codePointBefore(text, at)) ||
            isWrittenWithoutSpaces(codePointAt(text, at)))
            boundaries << at;
    }
    return boundaries;
}

// A line as it is drawn: the spaces at which it was broken off are not part of it.
QString lineOf(const QString &text, qsizetype start, qsizetype end)
{
    while (end > start && text.at(end - 1).isSpace())
        --end;
    return text.mid(start, end - start);
}

// The start of a text and its end, each up to a boundary, with the ellipsis for what lies between.
QString withMiddleLeftOut(const QString &text, qsizetype headEnd, qsizetype tailStart)
{
    QString shown = text.left(headEnd) + kEllipsis;
    if (tailStart < text.size() && text.at(tailStart - 1).isSpace())
        shown += QLatin1Char(' ');
    return shown + text.mid(tailStart);
}

class LineFitter
{
public:
    LineFitter(const QFont &font, qreal room) : m_metrics(font), m_room(room) {}

    qreal width(const QString &text) const { return m_metrics.horizontalAdvance(text); }
    bool fitsOneLine(const QString &text) const { return width(text) <= m_room; }

    // The text broken onto two lines at its boundaries, each line as far as it fits; nothing when two lines
    // cannot hold it.
    std::optional<QString> onTwoLines(const QString &text) const
    {
        const QList<qsizetype> boundaries = boundariesOf(text);
        QStringList lines;
        qsizetype start = 0;
        qsizetype nextBoundary = 0;
        const auto endAt = [&](qsizetype i) {
            return i < boundaries.size() ? boundaries.at(i) : text.size();
        };
        while (start < text.size()) {
            if (lines.size() == kLines)
                return std::nullopt;
            // The furthest end that fits, found by halving: a line grows no narrower as it goes on.
            qsizetype fitting = nextBoundary - 1;
            qsizetype tooWide = boundaries.size() + 1;
            while (tooWide - fitting > 1) {
                const qsizetype middle = fitting + (tooWide - fitting) / 2;
                if (fitsOneLine(lineOf(text, start, endAt(middle))))
                    fitting = middle;
                else
                    tooWide = middle;
            }
            if (fitting < nextBoundary)
                return std::nullopt;
            lines << lineOf(text, start, endAt(fitting));
            start = endAt(fitting);
            nextBoundary = fitting + 1;
        }
        return lines.join(QLatin1Char('\n'));
    }

    // The text with its middle left out, at its boundaries, so that two lines hold it: its start and its
    // end are grown in turn, the narrower first, as long as they fit.
    QString shortened(const QString &text) const
    {
        QList<qsizetype> cuts = boundariesOf(text);
        cuts.prepend(0);
        cuts.append(text.size());
        qsizetype head = 0;
        qsizetype tail = cuts.size() - 1;
        qreal headWidth = 0;
        qreal tailWidth = 0;
        bool headCanGrow = true;
        bool tailCanGrow = true;
        QString shown = kEllipsis;
        while (headCanGrow || tailCanGrow) {
            const bool growHead = headCanGrow && (!tailCanGrow || headWidth <= tailWidth);
            const qsizetype nextHead = growHead ? head + 1 : head;
            const qsizetype nextTail = growHead ? tail : tail - 1;
            if (nextHead >= nextTail)
                break;
            if (const auto fitted =
                    onTwoLines(withMiddleLeftOut(text, cuts.at(nextHead), cuts.at(nextTail)))) {
                shown = *fitted;
                head = nextHead;
                tail = nextTail;
                headWidth = width(text.left(cuts.at(head)));
                tailWidth = width(text.mid(cuts.at(tail)));
            } else if (growHead) {
                headCanGrow = false;
            } else {
                tailCanGrow = false;
            }
        }
        return shown;
    }

private:
    QFontMetricsF m_metrics;
    qreal m_room;
};

} // namespace

FittedLabel::FittedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // A single line sits where it always did, on what it describes below it; a second one grows upwards.
    setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FittedLabel::setFullText(const QString &text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    fit();
    emit fullTextChanged(m_fullText);
}

QSize FittedLabel::sizeHint() const
{
    return {QLabel::sizeHint().width(), twoLinesHeight()};
}

QSize FittedLabel::minimumSizeHint() const
{
    return {QLabel::minimumSizeHint().width(), twoLinesHeight()};
}

void FittedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fit();
}

// A style sheet sets the font at polish time, after the first texts may have been fitted.
void FittedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

// The same whatever the text, so that a text that wraps or no longer wraps moves nothing around it.
int FittedLabel::twoLinesHeight() const
{
    const QMargins margins = contentsMargins();
    return QFontMetrics(font()).size(0, kTwoLinesSample).height() + margins.top() + margins.bottom() +
           2 * margin();
}

void FittedLabel::fit()
{
    const LineFitter fitter(font(), contentsRect().width() - 2 * margin() - 2 * qMax(indent(), 0));
    if (fitter.fitsOneLine(m_fullText)) {
        setText(m_fullText);
        return;
    }
    if (const auto wrapped = fitter.onTwoLines(m_fullText)) {
        setText(*wrapped);
        return;
    }
    setText(fitter.shortened(m_fullText));
    // A label not shown yet has not been given its room.
    if (isVisible())
        emit shortened(m_fullText);
}
