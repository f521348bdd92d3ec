#pragma once

#include "Lamp.h"
#include "LiveWatch.h"
#include "PartsAccessible.h"

#include <QAccessible>
#include <QPixmap>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <optional>

// A lamp per watched input bit (up to 72: 3 PPIs of 3 ports under M3X), a
// row per port, bit 7 on the left, with the row's PPI and port. One widget
// paints them all: a lamp is one of four pictures made once (QPixmap) and
// its counts, a text laid out when they change; a frame repaints only the
// lamps that changed. Screen readers get a child per lamp, named by its bit
// ("PPI 0 port A bit 7") and described by its state ("set, 3 rising, 2
// falling").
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
    // The lamps' pictures, the sizes and every text laid out again, in the
    // fonts and the palette.
    void makeTools();
    void layOutCounts(std::size_t bit);
    void paintLamp(QPainter &painter, std::size_t bit) const;
    [[nodiscard]] QRect rowLabelRect(std::size_t byte) const noexcept;
    [[nodiscard]] QRect headerRect(int bit) const noexcept;
    [[nodiscard]] const TLamp *lampAt(const QPoint &at) const noexcept;
    void tellScreenReaders(std::size_t bit, QAccessible::Event change);

    std::array<TLamp, maxEventBytes * 8> lamps_;
    std::array<QStaticText, maxEventBytes * 8> counts_; // beneath each lamp
    std::array<QStaticText, maxEventBytes> rows_;
    std::array<QStaticText, 8> bitNames_;
    std::optional<TWatchLayout> named_; // the rows' names are for its scheme
    std::size_t shownRows_ = maxEventBytes;

    QFont countFont_;
    // Indexed by set, then by changed; over the window's colour.
    std::array<std::array<QPixmap, 2>, 2> lampPictures_;
    int labelWidth_ = 0;
    int headerHeight_ = 0;
    int columnWidth_ = 0;
    int rowHeight_ = 0;
};
