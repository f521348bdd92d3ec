#pragma once

// Words from outside (a command line, a scenario file, a control request):
// the numbers read from them and how they are shown back.

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// A number in decimal, or in hexadecimal after 0x: the whole word or
// nothing (no sign, no space, nothing after the digits), whatever the type
// it is read into. The digits are read as an unsigned number, since
// std::from_chars takes a '-' before them for a signed type, also after
// the 0x this function removes; a signed type holds 0 to its maximum.
template <std::integral Number>
requires(!std::same_as<Number, bool>) std::optional<Number> ParseNumber(std::string_view word)
{
    int base = 10;
    if (word.starts_with("0x") || word.starts_with("0X")) {
        word.remove_prefix(2);
        base = 16;
    }
    std::make_unsigned_t<Number> value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (word.empty() || error != std::errc() || end != word.data() + word.size()
        || value > std::make_unsigned_t<Number>(std::numeric_limits<Number>::max()))
        return std::nullopt;
    return static_cast<Number>(value);
}

// A number with decimals, not negative and finite: "2", "0.5", ".25",
// "1e-3"; the whole word or nothing (no sign, no space, no "inf" or "nan").
inline std::optional<double> ParseDecimal(std::string_view word)
{
    const bool digitFirst = !word.empty() && ((word[0] >= '0' && word[0] <= '9') || word[0] == '.');
    double value = 0;
    const char *const end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    if (!digitFirst || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The digits of upper-case hexadecimal, by value.
inline constexpr char HexDigits[] = "0123456789ABCDEF";

// A word as it may be shown on a terminal: printable ASCII as it stands,
// every other byte (and the backslash) as \xHH; at most maxBytes bytes of
// it, then "...".
inline std::string ShownBytes(std::string_view word, std::size_t maxBytes = std::string_view::npos)
{
    std::string shown;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (i == maxBytes)
            return shown + "...";
        const auto c = static_cast<unsigned char>(word[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += HexDigits[c >> 4];
            shown += HexDigits[c & 0x0F];
        }
    }
    return shown;
}
