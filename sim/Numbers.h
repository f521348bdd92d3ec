#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vsim {

// A number in decimal, or in hexadecimal after 0x; the whole word or nothing.
template <class Number>
std::optional<Number> parseNumber(std::string_view word)
{
    int base = 10;
    if (word.starts_with("0x") || word.starts_with("0X")) {
        word.remove_prefix(2);
        base = 16;
    }
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

// A generator's rate, 1 to maxGeneratorRate changes a second, or "off"; as
// the period between changes in microseconds (0: off).
constexpr std::uint32_t maxGeneratorRate = 100'000;
inline std::optional<std::uint32_t> parseGeneratorRate(std::string_view word)
{
    if (word == "off")
        return 0;
    const auto rate = parseNumber<std::uint32_t>(word);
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
