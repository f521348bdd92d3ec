#pragma once

#include <array>
#include <chrono>
#include <cstdint>

// The highest number of events in any one second of a watch, counted in
// steps of 10 ms, in memory of a fixed size however long the watch runs.
// The peak rate is that number, or the mean rate where that is higher: for
// a watch shorter than a second, and for one whose events bunch at both
// ends of a second-long stretch.
class TPeakRate {
public:
    // One event, at this time since the watch began; times never go back.
    void Count(std::chrono::microseconds at) noexcept;

    // Events a second.
    [[nodiscard]] double Peak(std::uint64_t events,
                              std::chrono::microseconds duration) const noexcept;
    // Events a second over the second before at (a time no earlier than the
    // last event's), or over the whole watch while it is shorter; to the
    // step.
    [[nodiscard]] double Recent(std::chrono::microseconds at) const noexcept;

private:
    static constexpr std::int64_t stepMicroseconds = 10'000;
    static constexpr std::size_t steps = 100; // one second

    std::array<std::uint64_t, steps> perStep_{};
    std::int64_t step_ = 0; // the newest step counted in perStep_
    std::uint64_t inWindow_ = 0;
    std::uint64_t most_ = 0;
};
