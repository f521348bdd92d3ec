#pragma once

// A time from outside, as gpiomon's periods are written: a number with
// decimals, in seconds or with a unit: "2", "0.5", "2s", "10ms", "500us".

#include "Words.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

// The time in whole microseconds (rounded to the nearest), or nothing for a
// word that is not one: no sign, no space, a digit or a point first, at
// most a million seconds.
inline std::optional<std::chrono::microseconds> ParseDuration(std::string_view word)
{
    double perUnit = 1e6; // microseconds
    for (const auto &[suffix, scale] :
         {std::pair{std::string_view("us"), 1.0}, std::pair{std::string_view("ms"), 1e3},
          std::pair{std::string_view("s"), 1e6}}) {
        if (word.ends_with(suffix)) {
            word.remove_suffix(suffix.size());
            perUnit = scale;
            break;
        }
    }
    const auto value = ParseDecimal(word);
    if (!value)
        return std::nullopt;
    const double microseconds = *value * perUnit;
    if (microseconds > 1e12)
        return std::nullopt;
    return std::chrono::microseconds(std::llround(microseconds));
}
