#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <string_view>

// One input bit's lamp as the lamps show it: lit while the bit is set, with
// the bit's rising and falling edges beneath ("rising/falling"); a bit that
// has not changed during the watch (stuck, or not connected) is shown
// hollow and says so. Screen readers get the bit's name and its state as
// text.
class TLamp {
public:
    struct State {
        bool set = false;
        std::uint64_t rising = 0;
        std::uint64_t falling = 0;
        bool operator==(const State &) const = default;
        [[nodiscard]] bool Changed() const noexcept { return rising + falling > 0; }
    };

    // What a new state changed.
    enum class Change {
        none,
        described, // its text only: the counts shown are rounded past 9999
        shown,     // what the lamp shows
    };

    TLamp();

    // The bit's, as "PPI 0 port A bit 7".
    void SetName(const QString &name) { name_ = name; }
    [[nodiscard]] const QString &Name() const noexcept { return name_; }

    // Nothing is allocated: a storm's frame brings every lamp new counts.
    Change Show(const State &state) noexcept;
    [[nodiscard]] const State &Shown() const noexcept { return state_; }
    // The counts beneath the lamp: "3/2", "1.2e+04/9876", "never".
    [[nodiscard]] std::string_view Counts() const noexcept { return counts_.View(); }
    // The state as text: "set, 3 rising, 2 falling", "clear, never changed".
    [[nodiscard]] QString Description() const;

private:
    struct CountsText {
        std::array<char, 48> text{};
        std::size_t size = 0;
        [[nodiscard]] std::string_view View() const noexcept { return {text.data(), size}; }
    };
    [[nodiscard]] static CountsText countsOf(const State &state) noexcept;

    QString name_;
    State state_;
    CountsText counts_;
};
