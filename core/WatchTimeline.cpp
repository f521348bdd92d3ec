/*
 * Keeps the newest events in a ring that overwrites its oldest slot once full.
 */
#include "WatchTimeline.h"

#include <algorithm>

TWatchTimeline::TWatchTimeline() : ring_(capacity) {}

void TWatchTimeline::Clear() noexcept
{
    next_ = 0;
    size_ = 0;
}

void TWatchTimeline::Add(std::chrono::microseconds at, std::span<const std::uint8_t> bytes,
                         bool same) noexcept
{
    TTimelineEvent &event = ring_[next_];
    event.at = at;
    // The slot may hold an older event, whose bytes would show through after a shorter one.
    event.bytes.fill(0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), event.bytes.size()), event.bytes.begin());
    event.same = same;
    next_ = (next_ + 1) % capacity;
    size_ = std::min(size_ + 1, capacity);
}

const TTimelineEvent &TWatchTimeline::At(std::size_t i) const noexcept
{
    // Adding capacity keeps the unsigned difference from wrapping. With next_ 3 and size_ 3 the
    // oldest is slot 0; once full, it is slot next_. i must be below Size().
    return ring_[(next_ + capacity - size_ + i) % capacity];
}
