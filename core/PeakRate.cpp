/*
 * Keeps a ring of counts, one slot per step, and a running total of the last second, so an event
 * costs at most one pass round the ring. Count moves the ring forward and raises the maximum; Peak
 * and Recent only read what it left.
 */
#include "PeakRate.h"

#include <algorithm>

void TPeakRate::Count(std::chrono::microseconds at) noexcept
{
    const std::int64_t step = at.count() / stepMicroseconds;
    // The steps that have left the window since the last event.
    const std::int64_t gone = std::min<std::int64_t>(step - step_, steps);
    // From step 5 to step 8 this clears slots 6, 7 and 8; after a long gap the cap of 100 clears
    // each slot once.
    for (std::int64_t i = 1; i <= gone; ++i) {
        std::uint64_t &old = perStep_.at(static_cast<std::size_t>((step_ + i) % steps));
        inWindow_ -= old;
        old = 0;
    }
    step_ = std::max(step_, step);
    ++perStep_.at(static_cast<std::size_t>(step_ % steps));
    ++inWindow_;
    most_ = std::max(most_, inWindow_);
}

double TPeakRate::Peak(std::uint64_t events, std::chrono::microseconds duration) const noexcept
{
    const double seconds = static_cast<double>(duration.count()) / 1e6;
    const double mean = seconds > 0 ? static_cast<double>(events) / seconds : 0.0;
    return std::max(static_cast<double>(most_), mean);
}

double TPeakRate::Recent(std::chrono::microseconds at) const noexcept
{
    if (at.count() <= 0)
        return 0.0;
    const std::int64_t now = std::max<std::int64_t>(at.count() / stepMicroseconds, step_);
    std::uint64_t events = 0;
    // With now at 150 and the newest step at 120, steps 51 to 120 are added.
    for (std::int64_t step = std::max<std::int64_t>(now - static_cast<std::int64_t>(steps) + 1, 0);
         step <= step_; ++step)
        events += perStep_.at(static_cast<std::size_t>(step % steps));
    const double seconds = std::min(static_cast<double>(at.count()) / 1e6, 1.0);
    return static_cast<double>(events) / seconds;
}
