#pragma once

#include "Schemes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class TReadoutLine;

// The texts of the three readout lines between two frames. Each event
// writes its PPIs' bytes here as hexadecimal text, in storage of a fixed
// size (no allocation); Show sets the lines from it, at most once a frame,
// so that an interrupt storm costs no label text, repaint request or
// screen-reader event per event.
class TReadoutLines {
public:
    explicit TReadoutLines(const std::array<TReadoutLine *, 3> &lines);

    // The latest bytes of PPI ppi (0 to 2; at most maxBytesPerPPI).
    void Set(std::size_t ppi, std::span<const std::uint8_t> bytes) noexcept;

    // Sets every line whose bytes came since the last Show; false when there
    // were none.
    bool Show();

private:
    struct Line {
        std::array<char, maxBytesPerPPI * 3 - 1> text{};
        std::size_t length = 0;
        bool pending = false;
    };
    std::array<TReadoutLine *, 3> labels_;
    std::array<Line, 3> lines_{};
};
