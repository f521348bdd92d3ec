#pragma once

#include "PeakRate.h"
#include "WatchLayout.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

// What an event changed against the one before it, byte by byte of the
// watched ports (PPI by PPI, port by port).
struct TEventChange {
    bool first = true; // no event before it to compare with
    // Its bytes equal the previous event's: the input changed and changed
    // back before the state was read (a pulse shorter than the time the card
    // and the PC take to serve the interrupt, or a bounce).
    bool same = false;
    std::array<std::uint8_t, maxEventBytes> rising{};  // bits that went 0 -> 1
    std::array<std::uint8_t, maxEventBytes> falling{}; // bits that went 1 -> 0
};

// The time between events: a histogram of fixed size (16 steps per
// doubling, so a percentile is within about 6 % of the true value) with the
// exact least and greatest time; memory does not grow with the watch.
class TIntervalHistogram {
public:
    void Add(std::chrono::microseconds interval) noexcept;
    [[nodiscard]] std::uint64_t Count() const noexcept { return count_; }
    [[nodiscard]] std::chrono::microseconds Min() const noexcept { return min_; }
    [[nodiscard]] std::chrono::microseconds Max() const noexcept { return max_; }
    // The interval below which the share p (0 to 1) of all intervals lie.
    [[nodiscard]] std::chrono::microseconds Percentile(double p) const noexcept;

private:
    static constexpr std::size_t buckets = 16 + 60 * 16;
    std::array<std::uint64_t, buckets> counts_{};
    std::uint64_t count_ = 0;
    std::chrono::microseconds min_{0};
    std::chrono::microseconds max_{0};
};

// What a watch did as a whole.
struct TWatchSummary {
    std::uint64_t events = 0;
    std::chrono::microseconds duration{0};
    double meanRate = 0; // events a second
    double peakRate = 0; // see TPeakRate
    // Time between events, when there were two or more.
    std::optional<std::chrono::microseconds> intervalMin, intervalMedian, intervalP99, intervalMax;
    std::uint64_t sameEvents = 0; // events with no visible change
    TWatchLayout layout;          // what was watched
    // Per bit of each watched byte (byte x 8 + bit): edges seen.
    std::array<std::uint64_t, maxEventBytes * 8> risingEdges{};
    std::array<std::uint64_t, maxEventBytes * 8> fallingEdges{};

    // The time between events as the records list it: min, median, 99th
    // percentile, max.
    [[nodiscard]] std::array<std::optional<std::chrono::microseconds>, 4> Intervals() const
    {
        return {intervalMin, intervalMedian, intervalP99, intervalMax};
    }

    // The share of events with no visible change, 0 to 1 (0 without events).
    [[nodiscard]] double SameShare() const noexcept
    {
        return events > 0 ? static_cast<double>(sameEvents) / static_cast<double>(events) : 0.0;
    }
};

// The analysis of one watch, event by event, on the output side of the
// watch (never the thread that waits in the driver). Nothing is allocated.
class TWatchAnalysis {
public:
    explicit TWatchAnalysis(const TWatchLayout &layout = {}) noexcept;

    // One event, at this time since the watch began (never earlier than the
    // one before), with its data PPI by PPI; the watched bytes are read.
    const TEventChange &Add(std::chrono::microseconds at,
                            std::span<const std::uint8_t> data) noexcept;

    [[nodiscard]] TWatchSummary Summary(std::chrono::microseconds duration) const noexcept;
    // Events a second over the last second before at: see TPeakRate::Recent.
    [[nodiscard]] double RecentRate(std::chrono::microseconds at) const noexcept
    {
        return rates_.Recent(at);
    }

private:
    TWatchLayout layout_;
    std::uint64_t events_ = 0;
    std::chrono::microseconds last_{0};
    std::array<std::uint8_t, maxEventBytes> previous_{};
    TEventChange change_;
    TIntervalHistogram intervals_;
    TPeakRate rates_;
    std::uint64_t same_ = 0;
    std::array<std::uint64_t, maxEventBytes * 8> rising_{};
    std::array<std::uint64_t, maxEventBytes * 8> falling_{};
};
