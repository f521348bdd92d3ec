/*
 * Draws short texts by copying characters from a picture prepared beforehand. Make must run first
 * and again for a new font, colour or pixel ratio: it draws the characters side by side and
 * records where each one lies, which Width and Draw then look up.
 */
#include "CountGlyphs.h"

#include <QFontMetrics>
#include <QPainter>

void TCountGlyphs::Make(const QFont &font, const QColor &colour, qreal pixelRatio)
{
    const QFontMetrics metrics(font);
    height_ = metrics.height();
    pad_ = std::max(metrics.maxWidth() / 4, 1);
    int x = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // Each strip is the advance plus padding on both sides: with advances of 7 and a pad of 2,
        // strips start at 0, 11 and 22.
        glyphs_.at(i) = {x, metrics.horizontalAdvance(QLatin1Char(characters.at(i)))};
        x += glyphs_.at(i).advance + 2 * pad_;
    }
    picture_ = QImage(QSize(std::max(x, 1), std::max(height_, 1)) * pixelRatio,
                      QImage::Format_ARGB32_Premultiplied);
    picture_.setDevicePixelRatio(pixelRatio);
    picture_.fill(Qt::transparent);
    QPainter painter(&picture_);
    painter.setFont(font);
    painter.setPen(colour);
    for (std::size_t i = 0; i < characters.size(); ++i)
        painter.drawText(glyphs_.at(i).x + pad_, metrics.ascent(),
                         QString(QLatin1Char(characters.at(i))));
}

const TCountGlyphs::Glyph *TCountGlyphs::glyphOf(char c) const noexcept
{
    const std::size_t i = characters.find(c);
    return i == std::string_view::npos ? nullptr : &glyphs_.at(i);
}

int TCountGlyphs::Width(std::string_view text) const noexcept
{
    int width = 0;
    for (const char c : text)
        if (const Glyph *const glyph = glyphOf(c))
            width += glyph->advance;
    return width;
}

void TCountGlyphs::Draw(QPainter &painter, const QPoint &at, std::string_view text) const
{
    const qreal ratio = picture_.devicePixelRatio();
    int x = at.x();
    for (const char c : text) {
        const Glyph *const glyph = glyphOf(c);
        if (glyph == nullptr)
            continue;
        // The padded strip is copied but x moves by the advance alone, so neighbouring strips
        // overlap where they are transparent and the spacing matches Width. The source rectangle
        // is in device pixels, hence the ratio.
        const int width = glyph->advance + 2 * pad_;
        painter.drawImage(QRectF(x - pad_, at.y(), width, height_), picture_,
                          QRectF(glyph->x * ratio, 0, width * ratio, height_ * ratio));
        x += glyph->advance;
    }
}
