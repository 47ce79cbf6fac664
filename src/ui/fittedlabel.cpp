#include "fittedlabel.h"

#include <QEvent>
#include <QFontMetrics>

FittedLabel::FittedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    setSizePolicy(policy);
}

void FittedLabel::setFullText(const QString &text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    fit();
    emit fullTextChanged(m_fullText);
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

void FittedLabel::fit()
{
    const int room = contentsRect().width() - 2 * margin() - 2 * qMax(indent(), 0);
    const QFontMetrics metrics(font());
    const bool fits = metrics.horizontalAdvance(m_fullText) <= room;
    setText(fits ? m_fullText : metrics.elidedText(m_fullText, Qt::ElideMiddle, room));
    // A label not shown yet has not been given its room.
    if (!fits && isVisible())
        emit shortened(m_fullText);
}
