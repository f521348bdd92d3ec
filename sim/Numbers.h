#pragma once

#include <charconv>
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

} // namespace vsim
