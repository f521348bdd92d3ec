/*
 * Draws each character once into a wide picture and writes texts by copying pieces of it. Make
 * comes first: it fills the table of places and advances that the lookups, widths and copies use,
 * and until then widths are 0 and a copy does nothing. It has to run again for another font,
 * colour or pixel ratio, as all three are fixed in the picture.
 */
#include "GlyphStrip.h"

#include "PixelCopy.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

TGlyphStrip::TGlyphStrip(QString characters)
    : characters_(std::move(characters)), glyphs_(static_cast<std::size_t>(characters_.size()))
{
}

void TGlyphStrip::Make(const QFont &font, const QColor &colour, const QColor &background,
                       qreal pixelRatio)
{
    const QFontMetrics metrics(font);
    height_ = metrics.height();
    // Room on each side of a glyph in the strip for what overhangs its
    // advance; what is copied is the advance.
    const int pad = std::max(metrics.maxWidth() / 4, 1);
    const auto pixels = [pixelRatio](int x) {
        return static_cast<int>(std::lround(x * pixelRatio));
    };
    int x = 0;
    for (qsizetype i = 0; i < characters_.size(); ++i) {
        const int advance = metrics.horizontalAdvance(characters_.at(i));
        // With a pad of 4 and advances of 8, the glyphs start at 4 and 20; at a pixel ratio of 2
        // the table holds 8 and 40, each 16 pixels wide.
        glyphs_.at(static_cast<std::size_t>(i)) = {pixels(x + pad), pixels(advance), advance};
        x += advance + 2 * pad;
    }
    picture_ = QImage(QSize(std::max(pixels(x), 1), std::max(pixels(height_), 1)), pictureFormat);
    picture_.setDevicePixelRatio(pixelRatio);
    picture_.fill(background);
    QPainter painter(&picture_);
    painter.setFont(font);
    painter.setPen(colour);
    // The same steps as in the first pass, so that each glyph is drawn where the table says it is.
    x = 0;
    for (qsizetype i = 0; i < characters_.size(); ++i) {
        const int advance = glyphs_.at(static_cast<std::size_t>(i)).advance;
        painter.drawText(x + pad, metrics.ascent(), QString(characters_.at(i)));
        x += advance + 2 * pad;
    }
}

const TGlyphStrip::Glyph *TGlyphStrip::glyphOf(char16_t c) const noexcept
{
    const qsizetype i = characters_.indexOf(QChar(c));
    return i < 0 ? nullptr : &glyphs_.at(static_cast<std::size_t>(i));
}

bool TGlyphStrip::Covers(QStringView text) const noexcept
{
    // An empty text counts as covered.
    return std::all_of(text.begin(), text.end(),
                       [this](QChar c) { return glyphOf(code(c)) != nullptr; });
}

template <typename Text>
int TGlyphStrip::width(const Text &text) const noexcept
{
    int width = 0;
    for (const auto c : text)
        if (const Glyph *const glyph = glyphOf(code(c)))
            width += glyph->advance;
    return width;
}

template <typename Text>
void TGlyphStrip::copy(QImage &picture, const QPoint &at, const Text &text) const
{
    if (picture.format() != pictureFormat || picture_.isNull())
        return;
    // The size of 1 by 1 only makes a rectangle to convert; its corner alone is used.
    const QRect place = PixelsOf(QRect(at, QSize(1, 1)), picture.devicePixelRatio());
    QPoint to = place.topLeft();
    for (const auto c : text) {
        const Glyph *const glyph = glyphOf(code(c));
        if (glyph == nullptr)
            continue;
        CopyPixels(picture, to, picture_, QRect(glyph->x, 0, glyph->pixels, picture_.height()));
        // Steps by the rounded advance, so that glyphs meet without a gap. At a ratio of 1.5 an
        // advance of 7 becomes 11 pixels, and four such characters take 44, not 42.
        to.rx() += glyph->pixels;
    }
}

// The header's inline functions call these templates, whose bodies are only here; a further type
// of text needs its own lines.
template int TGlyphStrip::width(const QStringView &) const noexcept;
template int TGlyphStrip::width(const std::string_view &) const noexcept;
template void TGlyphStrip::copy(QImage &, const QPoint &, const QStringView &) const;
template void TGlyphStrip::copy(QImage &, const QPoint &, const std::string_view &) const;
