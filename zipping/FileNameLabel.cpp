/*
 * Draws one line of text in a frame and shortens it only while painting, so the stored text stays
 * whole and a resize needs no new text.
 */
#include "FileNameLabel.h"

#include <QPainter>
#include <QStyle>

namespace qvzip {

FileNameLabel::FileNameLabel(const QString &text, QWidget *parent) : QFrame(parent), m_text(text)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FileNameLabel::setText(const QString &text)
{
    // The same text again costs no repaint.
    if (text == m_text)
        return;
    m_text = text;
    update();
}

QSize FileNameLabel::sizeHint() const
{
    const int frame = 2 * frameWidth();
    // With a frame width of 1 and a font 15 pixels high, this gives 202 by 23.
    return {200 + frame, fontMetrics().height() + 6 + frame};
}

QSize FileNameLabel::minimumSizeHint() const
{
    const int frame = 2 * frameWidth();
    return {40 + frame, fontMetrics().height() + 6 + frame};
}

void FileNameLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    // Four pixels stay free on each side, and the text is shortened to what remains.
    const QRect area = contentsRect().adjusted(4, 0, -4, 0);
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideMiddle, area.width());
    style()->drawItemText(&painter, area, Qt::AlignCenter, palette(), isEnabled(), shown, foregroundRole());
}

}  // namespace qvzip
