#pragma once

#include "LiveWatch.h"

#include <QWidget>

#include <array>

class QLabel;
class TLamp;

// A lamp per watched input bit (up to 72: 3 PPIs of 3 ports under M3X), a
// row per port, bit 7 on the left, with the row's PPI and port.
class TBitLamps : public QWidget {
    Q_OBJECT
public:
    explicit TBitLamps(QWidget *parent = nullptr);

    // Shows the watched ports' rows, hides the others.
    void Show(const TLiveFigures &figures);
    // Bit (byte x 8 + bit) of the watched bytes, PPI by PPI, port by port.
    [[nodiscard]] const TLamp &Lamp(std::size_t bit) const { return *lamps_.at(bit); }

private:
    std::array<QLabel *, maxEventBytes> rows_{};
    std::array<TLamp *, maxEventBytes * 8> lamps_{};
    std::int32_t bytesPerPPI_ = 0; // the rows' names are for this scheme
    std::size_t shownRows_ = maxEventBytes;
};
