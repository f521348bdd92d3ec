#include "Painting.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QRect>
#include <QStaticText>

#include <algorithm>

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
    // Centred on its ascent and descent, as QPainter::drawText centres a
    // line: a laid-out text's height also holds the font's leading (Windows'
    // fonts have some). Whole pixels, so that the same text lands on the
    // same pixels wherever it is drawn from.
    const qreal height = size.height() - std::max(0.0, QFontMetricsF(painter.font()).leading());
    painter.drawStaticText(QPoint(qRound(x), place.top() + (place.height() - qRound(height)) / 2),
                           text);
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
