/*
 * Locates the configuration file and turns its text into a Config. ParseConfig goes through the
 * text line by line and passes the rest of a card line to Card, which reads its options through
 * Lines and Duration. The helpers work on views into the caller's text, so that text must outlive
 * the parse, while the results hold their own strings. A helper reports failure as nullopt;
 * ParseConfig adds the line number and stops at the first error.
 */
#include "Config.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace vgpio {

namespace {

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The next word of text (split at blanks), taken off its front.
std::string_view NextWord(std::string_view &text)
{
    // Leading blanks must go first, or the word found would be empty. An empty result therefore
    // means that nothing is left, which ends the option loop in Card.
    text = Trim(text);
    const auto end = text.find_first_of(" \t");
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
    return word;
}

std::optional<std::uint32_t> Number(std::string_view text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be digits: "12x" stops early and is refused, as are a sign and an
    // empty text.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// "2ms", "500us", "1s" or a bare number of microseconds, at most a second.
std::optional<std::uint32_t> Duration(std::string_view text)
{
    std::uint32_t scale = 1;
    // "s" has to come last, since "500us" and "5ms" end in it too.
    for (const auto &[unit, factor] : {std::pair{"us", 1u}, {"ms", 1000u}, {"s", 1000000u}}) {
        if (text.ends_with(unit)) {
            text.remove_suffix(std::string_view(unit).size());
            scale = factor;
            break;
        }
    }
    const auto value = Number(text);
    // Comparing before multiplying keeps the product from overflowing. With "ms" the limit is
    // 1000000 / 1000 = 1000, so "1000ms" passes and "1001ms" does not.
    if (!value || *value > 1000000 / scale)
        return std::nullopt;
    return *value * scale;
}

// "0-23,32-39,-,40": line offsets bit by bit, "-" for a bit with no line.
std::optional<LineMap> Lines(std::string_view text, std::string &message)
{
    LineMap map;
    map.fill(kNoLine);
    // The next bit to fill. Bits that the text does not reach keep kNoLine.
    int bit = 0;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        bool none = item == "-";
        if (!none) {
            const auto dash = item.find('-');
            const auto from = Number(item.substr(0, dash));
            // A single offset is a range of one. "5-" fails because Number refuses the empty end.
            const auto to = dash == std::string_view::npos ? from : Number(item.substr(dash + 1));
            if (!from || !to || *to < *from || *to > 0xFFFF) {
                message = "bad line or range '" + std::string(item) + "'";
                return std::nullopt;
            }
            first = *from;
            last = *to;
        }
        // For "-" both ends are still 0, so the loop runs once and uses up one bit. "0-1,-,5"
        // gives bits 0 to 3 the values 0, 1, kNoLine and 5.
        for (std::uint32_t line = first; line <= last; ++line) {
            if (bit == kBits) {
                message = "more than 72 lines";
                return std::nullopt;
            }
            map[bit++] = none ? kNoLine : static_cast<std::int32_t>(line);
        }
    }
    // A line may serve one bit only, because a card looks up a single bit for each line offset;
    // kNoLine may repeat.
    for (int b = 0; b < bit; ++b)
        for (int c = b + 1; c < bit; ++c)
            if (map[b] != kNoLine && map[b] == map[c]) {
                message = "line " + std::to_string(map[b]) + " given twice";
                return std::nullopt;
            }
    return map;
}

std::optional<CardConfig> Card(std::string_view rest, std::string &message)
{
    CardConfig card;
    const std::string_view chip = NextWord(rest);
    if (chip.empty()) {
        message = "card: no chip";
        return std::nullopt;
    }
    if (chip.starts_with("label=")) {
        card.by = ChipBy::label;
        card.chip = chip.substr(6);
    } else {
        // A bare name such as gpiochip0 becomes /dev/gpiochip0.
        card.chip = chip.starts_with('/') ? std::string(chip) : "/dev/" + std::string(chip);
    }
    // Options may come in any order, and a repeated one replaces the earlier value.
    for (std::string_view option = NextWord(rest); !option.empty(); option = NextWord(rest)) {
        const auto equals = option.find('=');
        const std::string_view key = option.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : option.substr(equals + 1);
        if (key == "lines") {
            card.lines = Lines(value, message);
            if (!card.lines)
                return std::nullopt;
        } else if (key == "debounce") {
            const auto us = Duration(value);
            if (!us) {
                message = "bad debounce '" + std::string(value) + "' (up to 1s: 5ms, 500us)";
                return std::nullopt;
            }
            card.debounceUs = *us;
        } else {
            message = "unknown option '" + std::string(option) + "'";
            return std::nullopt;
        }
    }
    return card;
}

} // namespace

LineMap DefaultLineMap(std::uint32_t lineCount)
{
    LineMap map;
    // With 32 lines, bits 0 to 31 map to themselves and bits 32 to 71 get kNoLine. Lines from 72
    // up have no bit.
    for (int bit = 0; bit < kBits; ++bit)
        map[bit] = static_cast<std::uint32_t>(bit) < lineCount ? bit : kNoLine;
    return map;
}

ParsedConfig ParseConfig(std::string_view text)
{
    ParsedConfig parsed;
    int number = 0;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        ++number;
        // A comment may follow a setting on the same line. Without a "#", find gives npos and
        // substr keeps the whole line.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        const std::string_view keyword = NextWord(line);
        std::string message;
        if (keyword == "card") {
            if (auto card = Card(line, message)) {
                parsed.config.cards.push_back(std::move(*card));
                continue;
            }
        } else if (keyword == "lost-events") {
            const std::string_view value = NextWord(line);
            // Anything after the value makes the line invalid.
            if (Trim(line).empty() && (value == "fail" || value == "count")) {
                parsed.config.lostEvents = value == "fail" ? LostEvents::fail : LostEvents::count;
                continue;
            }
            message = "lost-events takes fail or count";
        } else {
            message = "unknown keyword '" + std::string(keyword) + "'";
        }
        parsed.error = ConfigError{number, message};
        // Cards from earlier lines are dropped as well, so an error never comes with half a
        // configuration.
        parsed.config = {};
        return parsed;
    }
    return parsed;
}

std::optional<std::string> FindConfig()
{
    if (const char *named = std::getenv("VELDRAN_GPIO_CONFIG"))
        return std::string(named);
    std::vector<std::string> candidates;
    // A relative XDG_CONFIG_HOME is treated as unset, and HOME is tried in its place.
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        candidates.push_back(std::string(xdg) + "/cos-tester/gpio.conf");
    else if (const char *home = std::getenv("HOME"); home != nullptr && *home == '/')
        candidates.push_back(std::string(home) + "/.config/cos-tester/gpio.conf");
    candidates.emplace_back("/etc/cos-tester/gpio.conf");
    for (const std::string &candidate : candidates) {
        std::error_code error;
        // The error_code overload does not throw; a path that cannot be examined counts as
        // missing.
        if (std::filesystem::exists(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

} // namespace vgpio
