#pragma once

#include "Words.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vsim {

// A generator's rate, 1 to maxGeneratorRate changes a second, or "off"; as
// the period between changes in microseconds (0: off).
constexpr std::uint32_t maxGeneratorRate = 100'000;
inline std::optional<std::uint32_t> parseGeneratorRate(std::string_view word)
{
    if (word == "off")
        return 0;
    const auto rate = ParseNumber<std::uint32_t>(word);
    if (!rate || *rate == 0 || *rate > maxGeneratorRate)
        return std::nullopt;
    return 1'000'000 / *rate;
}

// An input port: A, B or C (either case), as 0, 1 or 2.
inline std::optional<std::int32_t> parsePort(std::string_view word)
{
    if (word.size() != 1)
        return std::nullopt;
    const char letter = word[0];
    if (letter >= 'A' && letter <= 'C')
        return letter - 'A';
    if (letter >= 'a' && letter <= 'c')
        return letter - 'a';
    return std::nullopt;
}

} // namespace vsim
