#pragma once

// The GPIO driver's configuration: which chips are the cards, how each
// card's 72 port bits map onto the chip's lines, the debounce time, and what
// a lost edge does. Parsed from text; found by FindConfig.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vgpio {

inline constexpr int kPpis = 3;
inline constexpr int kPorts = 3;
inline constexpr int kBits = kPpis * kPorts * 8; // 72
inline constexpr std::int32_t kNoLine = -1;

// Bit b (24 PPI + 8 port + bit) to the chip's line offset, or kNoLine.
using LineMap = std::array<std::int32_t, kBits>;

// Line b for bit b, for the bits below lineCount.
LineMap DefaultLineMap(std::uint32_t lineCount);

enum class ChipBy {
    path,  // a device file: /dev/gpiochipN, or gpiochipN
    label, // the first chip (in number order) with this label
};

struct CardConfig {
    ChipBy by = ChipBy::path;
    std::string chip;             // the path or the label
    std::optional<LineMap> lines; // none: DefaultLineMap of the chip's lines
    std::uint32_t debounceUs = 0; // 0: no debounce
};

enum class LostEvents {
    fail,  // the wait that finds a gap fails with VGPIO_E_LOST_EVENTS
    count, // only counted
};

struct Config {
    std::vector<CardConfig> cards; // empty: every /dev/gpiochipN
    LostEvents lostEvents = LostEvents::fail;
};

struct ConfigError {
    int line = 0; // from 1
    std::string message;
};

struct ParsedConfig {
    Config config;
    std::optional<ConfigError> error;
};

ParsedConfig ParseConfig(std::string_view text);

// The configuration file to read: $VELDRAN_GPIO_CONFIG if set (even if it is
// missing), else $XDG_CONFIG_HOME/cos-tester/gpio.conf (~/.config when
// XDG_CONFIG_HOME is unset), else /etc/cos-tester/gpio.conf, the first that
// exists; none when neither exists.
std::optional<std::string> FindConfig();

} // namespace vgpio
