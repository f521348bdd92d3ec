/*
 * Turns the events of one watch into edge counts, event rates and interval statistics, keeping
 * only fixed-size state. TWatchAnalysis::Add compares each event with the bytes kept from the one
 * before, then feeds the time between them to the histogram. Summary can be taken at any point,
 * since it only reads the running totals.
 */
#include "WatchAnalysis.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// 16 steps per doubling: values below 16 have a bucket each; above, the
// top five bits of the value choose it.
std::size_t bucketOf(std::uint64_t value) noexcept
{
    if (value < 16)
        return static_cast<std::size_t>(value);
    // Example: 100 is 7 bits wide, so shift is 2, 100 >> 2 is 25, and the bucket is 16 + 32 + 9 =
    // 57, shared by 100 to 103.
    const auto shift = static_cast<std::size_t>(std::bit_width(value)) - 5;
    return 16 + shift * 16 + static_cast<std::size_t>((value >> shift) - 16);
}

// The middle of a bucket's values.
std::uint64_t bucketValue(std::size_t bucket) noexcept
{
    if (bucket < 16)
        return bucket;
    // The inverse of bucketOf: bucket 57 gives shift 2 and low 25 << 2 = 100, and half the
    // bucket's width of 4 makes it 102.
    const std::size_t shift = (bucket - 16) / 16;
    const std::uint64_t low = (16 + (bucket - 16) % 16) << shift;
    return low + ((std::uint64_t{1} << shift) >> 1);
}

} // namespace

void TIntervalHistogram::Add(std::chrono::microseconds interval) noexcept
{
    const auto value = static_cast<std::uint64_t>(std::max<std::int64_t>(interval.count(), 0));
    // A negative interval counts as 0, because cast to unsigned it would land in a very high
    // bucket.
    ++counts_.at(std::min(bucketOf(value), buckets - 1));
    min_ = count_ == 0 ? interval : std::min(min_, interval);
    max_ = count_ == 0 ? interval : std::max(max_, interval);
    ++count_;
}

std::chrono::microseconds TIntervalHistogram::Percentile(double p) const noexcept
{
    if (count_ == 0)
        return std::chrono::microseconds(0);
    // The rank of the value asked for, from 1: the median of 3 is the 2nd.
    const auto rank = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::ceil(p * static_cast<double>(count_))));
    std::uint64_t seen = 0;
    for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
        seen += counts_.at(bucket);
        if (seen >= rank) {
            const auto value =
                std::chrono::microseconds(static_cast<std::int64_t>(bucketValue(bucket)));
            // A bucket's middle can lie outside what was seen: a single interval of 100 us would
            // read 102 without the clamp.
            return std::clamp(value, min_, max_);
        }
    }
    return max_;
}

TWatchAnalysis::TWatchAnalysis(const TWatchLayout &layout) noexcept : layout_(layout) {}

// The result refers to change_, which the next call overwrites.
const TEventChange &TWatchAnalysis::Add(std::chrono::microseconds at,
                                        std::span<const std::uint8_t> data) noexcept
{
    const std::size_t bytes = std::min(layout_.WatchedBytes(), data.size());
    change_.first = events_ == 0;
    change_.same = !change_.first;
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint8_t now = data[i];
        // The first event is compared with itself, so it yields no edges.
        const std::uint8_t before = change_.first ? now : previous_.at(i);
        // Example: from 0x0F to 0x3C, changed is 0x33, of which 0x30 rose and 0x03 fell.
        const auto changed = static_cast<std::uint8_t>(now ^ before);
        change_.rising.at(i) = static_cast<std::uint8_t>(changed & now);
        change_.falling.at(i) = static_cast<std::uint8_t>(changed & before);
        change_.same = change_.same && changed == 0;
        for (int bit = 0; changed >> bit != 0; ++bit) {
            if ((change_.rising.at(i) >> bit & 1) != 0)
                ++rising_.at(i * 8 + static_cast<std::size_t>(bit));
            if ((change_.falling.at(i) >> bit & 1) != 0)
                ++falling_.at(i * 8 + static_cast<std::size_t>(bit));
        }
        previous_.at(i) = now;
    }
    if (change_.same)
        ++same_;
    // Must run before last_ takes the new time; n events give n - 1 intervals.
    if (!change_.first)
        intervals_.Add(at - last_);
    last_ = at;
    rates_.Count(at);
    ++events_;
    return change_;
}

TWatchSummary TWatchAnalysis::Summary(std::chrono::microseconds duration) const noexcept
{
    TWatchSummary summary;
    summary.events = events_;
    summary.duration = duration;
    const double seconds = static_cast<double>(duration.count()) / 1e6;
    summary.meanRate = seconds > 0 ? static_cast<double>(events_) / seconds : 0.0;
    summary.peakRate = rates_.Peak(events_, duration);
    // With fewer than two events the four optionals stay empty, which tells "no interval" from an
    // interval of 0.
    if (intervals_.Count() > 0) {
        summary.intervalMin = intervals_.Min();
        summary.intervalMedian = intervals_.Percentile(0.5);
        summary.intervalP99 = intervals_.Percentile(0.99);
        summary.intervalMax = intervals_.Max();
    }
    summary.sameEvents = same_;
    summary.layout = layout_;
    summary.risingEdges = rising_;
    summary.fallingEdges = falling_;
    return summary;
}
