/*
 * Paints a label's text from a QStaticText, which is laid out again when the text or the look
 * changes.
 */
#include "ReadoutLine.h"

#include "Painting.h"

#include <QPainter>

TReadoutLine::TReadoutLine(QWidget *parent) : QLabel(parent), laidOut_(PlainStaticText({}))
{
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
}

void TReadoutLine::SetLine(const QString &text)
{
    setText(text);
    layOut();
}

void TReadoutLine::layOut()
{
    laidOut_.setText(text());
    // Does the layout now instead of at the first draw; the font must be the one paintEvent sets,
    // or the layout is done again there.
    laidOut_.prepare({}, font());
}

void TReadoutLine::changeEvent(QEvent *event)
{
    if (ChangesLook(*event))
        layOut();
    QLabel::changeEvent(event);
}

void TReadoutLine::paintEvent(QPaintEvent * /*event*/)
{
    // A text set as any label's (setText) is laid out here, once.
    if (laidOut_.text() != text())
        layOut();
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    DrawStaticText(painter, contentsRect(), Qt::AlignHCenter, laidOut_);
}
