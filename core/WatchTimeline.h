#pragma once

#include "WatchAnalysis.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// One event as a timeline draws it.
struct TTimelineEvent {
    std::chrono::microseconds at{0}; // since the watch began
    std::array<std::uint8_t, maxEventBytes> bytes{};
    bool same = false; // no visible change against the event before
};

// The latest events of a watch, in a ring of fixed size filled once: a
// watch of any length holds the last `capacity` events, and adding one
// allocates nothing.
class TWatchTimeline {
public:
    // Some seconds at a thousand events a second; fewer in a storm.
    static constexpr std::size_t capacity = 8192;

    TWatchTimeline();

    void Clear() noexcept;
    // The bytes beyond maxEventBytes are not kept.
    void Add(std::chrono::microseconds at, std::span<const std::uint8_t> bytes, bool same) noexcept;

    [[nodiscard]] std::size_t Size() const noexcept { return size_; }
    // The i-th event held, from the oldest (0) to the newest (Size() - 1).
    [[nodiscard]] const TTimelineEvent &At(std::size_t i) const noexcept;

private:
    std::vector<TTimelineEvent> ring_;
    std::size_t next_ = 0; // where the next event goes
    std::size_t size_ = 0;
};
