/*
 * Keeps one text as a ready picture and paints the widget by drawing that picture. A new text or
 * look only marks the picture stale and asks for a repaint; the next paint renders it, so several
 * texts set between two paints cost one rendering. The glyph strip has the font and colours drawn
 * in, so a change of either makes it again.
 */
#include "FigureLabel.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>

TFigureLabel::TFigureLabel(QWidget *parent)
    : QWidget(parent), glyphs_(QStringLiteral("0123456789.-+e ()%/\u00b5snovty"))
{
    // Its picture covers it: the window's background need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    makeGlyphs();
}

void TFigureLabel::makeGlyphs()
{
    glyphs_.Make(font(), palette().color(foregroundRole()), palette().color(backgroundRole()),
                 devicePixelRatioF());
    stale_ = true;
}

void TFigureLabel::SetText(const QString &text)
{
    // The same text again costs neither a repaint nor a screen reader event.
    if (text == text_)
        return;
    text_ = text;
    stale_ = true;
    update();
    // Only a screen reader needs to know at once; it asks for the text.
    if (QAccessible::isActive() && isVisible()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void TFigureLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        makeGlyphs();
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TFigureLabel::render()
{
    const qreal ratio = devicePixelRatioF();
    if (picture_.size() != size() * ratio || picture_.devicePixelRatio() != ratio) {
        picture_ = QImage(size() * ratio, TGlyphStrip::format);
        picture_.setDevicePixelRatio(ratio);
    }
    picture_.fill(palette().color(backgroundRole()));
    if (glyphs_.Covers(text_)) {
        // Centred in height: in a widget 30 high, glyphs 16 high start at 7.
        glyphs_.Copy(picture_, QPoint(0, (height() - glyphs_.Height()) / 2), QStringView(text_));
    } else {
        // One character outside the strip sends the whole text here, as Copy would leave that
        // character out.
        QPainter painter(&picture_);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }
    stale_ = false;
}

void TFigureLabel::paintEvent(QPaintEvent *)
{
    if (stale_ || picture_.size() != size() * devicePixelRatioF())
        render();
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}
