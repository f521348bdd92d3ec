#include "FigureLabel.h"

#include <QEvent>
#include <QPainter>

TFigureLabel::TFigureLabel(QWidget *parent)
    : QWidget(parent), glyphs_(QStringLiteral("0123456789.-+e ()%/\u00b5snovty"))
{
    // It paints its own background: the window's need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    glyphs_.Make(font(), palette().color(foregroundRole()), devicePixelRatioF());
}

void TFigureLabel::SetText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    update();
}

void TFigureLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        glyphs_.Make(font(), palette().color(foregroundRole()), devicePixelRatioF());
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TFigureLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(backgroundRole()));
    if (glyphs_.Covers(text_)) {
        glyphs_.Draw(painter, QPoint(0, (height() - glyphs_.Height()) / 2), QStringView(text_));
        return;
    }
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
}
