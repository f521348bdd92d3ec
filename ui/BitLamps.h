#pragma once

#include "GlyphStrip.h"
#include "Lamp.h"
#include "LiveWatch.h"
#include "PartsAccessible.h"

#include <QAccessible>
#include <QImage>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <optional>

// A lamp per watched input bit (up to 72: 3 PPIs of 3 ports under M3X), a
// row per port, bit 7 on the left, with the row's PPI and port. One widget
// shows them all from a picture of its own, where a frame puts only the
// lamps that changed, from pictures made once; screen readers get a child
// per lamp, named by its bit ("PPI 0 port A bit 7") and described by its
// state ("set, 3 rising, 2 falling").
class TBitLamps : public QWidget, public TPaintedParts {
    Q_OBJECT
public:
    explicit TBitLamps(QWidget *parent = nullptr);

    // Shows the watched ports' rows, hides the others.
    void Show(const TLiveFigures &figures);
    // Bit (byte x 8 + bit) of the watched bytes, PPI by PPI, port by port.
    [[nodiscard]] const TLamp &Lamp(std::size_t bit) const { return lamps_.at(bit); }
    // The lamps shown, in reading order (a row's bit 7 first): their bits.
    [[nodiscard]] std::size_t ShownCount() const noexcept { return shownRows_ * 8; }
    [[nodiscard]] static std::size_t BitOfShown(std::size_t index) noexcept;
    // Where a lamp is, in the widget.
    [[nodiscard]] QRect LampRect(std::size_t bit) const noexcept;

    // The lamps shown, in reading order.
    [[nodiscard]] std::size_t PartCount() const override { return ShownCount(); }
    [[nodiscard]] QString PartName(std::size_t part) const override;
    [[nodiscard]] QString PartDescription(std::size_t part) const override;
    [[nodiscard]] QRect PartRect(std::size_t part) const override;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void nameRows(const TWatchLayout &layout);
    // The fonts' and the palette's pictures and sizes, made once.
    void makeTools();
    // The whole picture: the names of the bits and rows, and every lamp.
    void render();
    // One lamp into the picture.
    void renderLamp(std::size_t bit);
    [[nodiscard]] QRect rowLabelRect(std::size_t byte) const noexcept;
    [[nodiscard]] QRect headerRect(int bit) const noexcept;
    [[nodiscard]] const TLamp *lampAt(const QPoint &at) const noexcept;
    void tellScreenReaders(std::size_t bit, QAccessible::Event change);

    std::array<TLamp, maxEventBytes * 8> lamps_;
    std::array<QStaticText, maxEventBytes> rows_;
    std::array<QStaticText, 8> bitNames_;
    std::optional<TWatchLayout> named_; // the rows' names are for its scheme
    std::size_t shownRows_ = maxEventBytes;

    TGlyphStrip counts_; // the counts' characters, "never"'s too
    // Indexed by set, then by changed; over the window's colour.
    std::array<std::array<QImage, 2>, 2> lampPictures_;
    QImage picture_;
    bool pictureStale_ = true; // the names, the rows or the look changed
    int labelWidth_ = 0;
    int headerHeight_ = 0;
    int columnWidth_ = 0;
    int rowHeight_ = 0;
};
