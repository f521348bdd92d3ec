#include "Painting.h"

#include <QEvent>
#include <QPainter>
#include <QRect>
#include <QStaticText>

QStaticText PlainStaticText(const QString &text)
{
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    return laidOut;
}

void DrawStaticText(QPainter &painter, const QRect &place, Qt::Alignment across,
                    const QStaticText &text)
{
    const QSizeF size = text.size();
    qreal x = place.left();
    if ((across & Qt::AlignHCenter) != 0)
        x += (place.width() - size.width()) / 2;
    else if ((across & Qt::AlignRight) != 0)
        x += place.width() - size.width();
    // Whole pixels, as QPainter::drawText places a line: the same text lands
    // on the same pixels wherever it is drawn from.
    painter.drawStaticText(
        QPoint(qRound(x), place.top() + (place.height() - qRound(size.height())) / 2), text);
}

bool ChangesLook(const QEvent &event) noexcept
{
    switch (event.type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        return true;
    default:
        return false;
    }
}
