#pragma once

#include "veldran.h"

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
