#pragma once

#include <QImage>

#include <array>
#include <string_view>

class QColor;
class QFont;
class QPainter;
class QPoint;

// The characters counts are written with ("0123456789/.e+-", and "never"), drawn once
// in a font and colour and then copied where a count goes: a count drawn so
// lays out no text and allocates nothing, where a text drawn by QPainter
// does both, and a storm's frame draws every lamp's counts anew.
class TCountGlyphs {
public:
    void Make(const QFont &font, const QColor &colour, qreal pixelRatio);

    // In pixels of the widget; characters of others are skipped.
    [[nodiscard]] int Width(std::string_view text) const noexcept;
    [[nodiscard]] int Height() const noexcept { return height_; }
    // The text with its top left corner there.
    void Draw(QPainter &painter, const QPoint &at, std::string_view text) const;

private:
    static constexpr std::string_view characters = "0123456789/.e+-nvr";
    // Each character's place in the picture and its advance.
    struct Glyph {
        int x = 0;
        int advance = 0;
    };
    [[nodiscard]] const Glyph *glyphOf(char c) const noexcept;

    QImage picture_;
    std::array<Glyph, characters.size()> glyphs_{};
    int height_ = 0;
    int pad_ = 0; // room on each side of a glyph for what overhangs its advance
};
