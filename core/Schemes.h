#pragma once

#include "veldran.h"

#include <algorithm>
#include <array>
#include <cstdint>

// The two COS schemes, by the position of the window's "COS Scheme" items:
// caption, the code passed to SetCOSScheme, and the bytes each PPI reports.
struct TSchemeRow {
    const char *caption;
    std::uint32_t code;
    std::int32_t bytesPerPPI;
};

constexpr std::array<TSchemeRow, 2> COSSchemes{{
    {"M3X", VELDRAN_SCHEME_3_BYTES, 3},
    {"TAVO", VELDRAN_SCHEME_1_BYTE, 1},
}};

// The most bytes a PPI reports under any scheme. The driver writes by the
// scheme the card has when the event comes, which a later Go (after a watch
// was given up) or another program on the card may have set since the watch
// began: a watch's buffer holds this many bytes per PPI, whatever its own
// scheme.
constexpr std::int32_t maxBytesPerPPI = [] {
    std::int32_t most = 0;
    for (const TSchemeRow &row : COSSchemes)
        most = std::max(most, row.bytesPerPPI);
    return most;
}();
