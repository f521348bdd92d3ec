#include "GlyphStrip.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <utility>

TGlyphStrip::TGlyphStrip(QString characters)
    : characters_(std::move(characters)), glyphs_(static_cast<std::size_t>(characters_.size()))
{
}

void TGlyphStrip::Make(const QFont &font, const QColor &colour, qreal pixelRatio)
{
    const QFontMetrics metrics(font);
    height_ = metrics.height();
    pad_ = std::max(metrics.maxWidth() / 4, 1);
    int x = 0;
    for (qsizetype i = 0; i < characters_.size(); ++i) {
        Glyph &glyph = glyphs_.at(static_cast<std::size_t>(i));
        glyph = {x, metrics.horizontalAdvance(characters_.at(i))};
        x += glyph.advance + 2 * pad_;
    }
    picture_ = QImage(QSize(std::max(x, 1), std::max(height_, 1)) * pixelRatio,
                      QImage::Format_ARGB32_Premultiplied);
    picture_.setDevicePixelRatio(pixelRatio);
    picture_.fill(Qt::transparent);
    QPainter painter(&picture_);
    painter.setFont(font);
    painter.setPen(colour);
    for (qsizetype i = 0; i < characters_.size(); ++i)
        painter.drawText(glyphs_.at(static_cast<std::size_t>(i)).x + pad_, metrics.ascent(),
                         QString(characters_.at(i)));
}

const TGlyphStrip::Glyph *TGlyphStrip::glyphOf(char16_t c) const noexcept
{
    const qsizetype i = characters_.indexOf(QChar(c));
    return i < 0 ? nullptr : &glyphs_.at(static_cast<std::size_t>(i));
}

bool TGlyphStrip::Covers(QStringView text) const noexcept
{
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
void TGlyphStrip::draw(QPainter &painter, const QPoint &at, const Text &text) const
{
    const qreal ratio = picture_.devicePixelRatio();
    int x = at.x();
    for (const auto c : text) {
        const Glyph *const glyph = glyphOf(code(c));
        if (glyph == nullptr)
            continue;
        const int width = glyph->advance + 2 * pad_;
        painter.drawImage(QRectF(x - pad_, at.y(), width, height_), picture_,
                          QRectF(glyph->x * ratio, 0, width * ratio, height_ * ratio));
        x += glyph->advance;
    }
}

template int TGlyphStrip::width(const QStringView &) const noexcept;
template int TGlyphStrip::width(const std::string_view &) const noexcept;
template void TGlyphStrip::draw(QPainter &, const QPoint &, const QStringView &) const;
template void TGlyphStrip::draw(QPainter &, const QPoint &, const std::string_view &) const;
