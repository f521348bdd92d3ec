#include "FigureLabel.h"

#include <QEvent>
#include <QPainter>

TFigureLabel::TFigureLabel(QWidget *parent)
    : QLabel(parent), glyphs_(QStringLiteral("0123456789.-+e ()%/\u00b5snovty"))
{
    // It paints its own background: the window's need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    glyphs_.Make(font(), palette().color(foregroundRole()), devicePixelRatioF());
}

void TFigureLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        glyphs_.Make(font(), palette().color(foregroundRole()), devicePixelRatioF());
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void TFigureLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = text();
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().brush(backgroundRole()));
        if (glyphs_.Covers(shown)) {
            const QRect room = contentsRect();
            glyphs_.Draw(painter,
                         QPoint(room.left(), room.top() + (room.height() - glyphs_.Height()) / 2),
                         QStringView(shown));
            return;
        }
    }
    QLabel::paintEvent(event);
}
