#pragma once

#include "PixelCopy.h"

#include <QImage>
#include <QString>
#include <QStringView>

#include <string_view>
#include <vector>

class QColor;
class QFont;
class QPoint;

// The few characters a changing figure is written with (digits and a
// unit), drawn once in a font and colour over an opaque background, and
// then copied where a text goes, row of pixels by row: a text copied so is
// laid out and allocates nothing, and costs no painter's work per
// character, where a text drawn by QPainter or a QLabel is laid out each
// time, and a storm's frame writes every count anew. Characters are placed
// by their advances, without kerning, which digits and units do not use.
class TGlyphStrip {
public:
    explicit TGlyphStrip(QString characters);

    void Make(const QFont &font, const QColor &colour, const QColor &background, qreal pixelRatio);

    // Whether each character of the text is one of the strip's.
    [[nodiscard]] bool Covers(QStringView text) const noexcept;
    // In pixels of the widget; characters not in the strip are skipped.
    [[nodiscard]] int Width(QStringView text) const noexcept { return width(text); }
    [[nodiscard]] int Width(std::string_view text) const noexcept { return width(text); }
    [[nodiscard]] int Height() const noexcept { return height_; }
    // The text into the picture (of the strip's format and pixel ratio), its
    // top left corner there in the widget's pixels; what falls outside the
    // picture is cut.
    void Copy(QImage &picture, const QPoint &at, QStringView text) const
    {
        copy(picture, at, text);
    }
    void Copy(QImage &picture, const QPoint &at, std::string_view text) const
    {
        copy(picture, at, text);
    }

private:
    // Each character's place in the picture and its advance, in the
    // picture's pixels, and its advance in the widget's.
    struct Glyph {
        int x = 0;
        int pixels = 0;
        int advance = 0;
    };
    [[nodiscard]] const Glyph *glyphOf(char16_t c) const noexcept;
    static char16_t code(QChar c) noexcept { return c.unicode(); }
    static char16_t code(char c) noexcept { return static_cast<unsigned char>(c); }
    template <typename Text>
    [[nodiscard]] int width(const Text &text) const noexcept;
    template <typename Text>
    void copy(QImage &picture, const QPoint &at, const Text &text) const;

    const QString characters_;
    QImage picture_;
    std::vector<Glyph> glyphs_;
    int height_ = 0;
};
