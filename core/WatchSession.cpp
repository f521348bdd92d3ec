/*
 * Runs one watch at a time and hands its beginning, events and end to the registered sinks in the
 * order they were added. Events pass through the analysis first, so that every sink gets the same
 * finished record. Begin resets what the last watch left, and events or ends outside a running
 * watch are dropped.
 */
#include "WatchSession.h"

#include <algorithm>

void TWatchSession::AddSink(TWatchSink &sink)
{
    sinks_.push_back(&sink);
}

void TWatchSession::RemoveSink(const TWatchSink &sink)
{
    std::erase(sinks_, &sink);
}

void TWatchSession::Begin(const TWatchSetup &setup, const QString &cardLine,
                          Clock::time_point began)
{
    setup_ = setup;
    began_ = began;
    begin_ = {1, std::chrono::system_clock::now(), cardLine, true};
    analysis_ = TWatchAnalysis(setup.layout);
    end_ = {};
    lastEvent_ = {};
    events_ = 0;
    begun_ = true;
    ended_ = false;
    for (TWatchSink *const sink : sinks_)
        sink->Begin(setup_, begin_);
}

std::chrono::microseconds TWatchSession::Since(Clock::time_point at) const noexcept
{
    if (ended_)
        return end_;
    // Example: a reading 500 us after the start, when the last event was at 700 us, gives 700 us.
    return std::max(std::chrono::duration_cast<std::chrono::microseconds>(at - began_), lastEvent_);
}

void TWatchSession::Event(Clock::time_point at, std::chrono::system_clock::time_point wallClock,
                          std::span<const std::uint8_t> data) noexcept
{
    Event(Since(at), wallClock, data);
}

void TWatchSession::Event(std::chrono::microseconds since,
                          std::chrono::system_clock::time_point wallClock,
                          std::span<const std::uint8_t> data) noexcept
{
    if (!Watching())
        return;
    // Repeated here for callers that pass a time of their own; the analysis relies on times that
    // never go back.
    since = std::max(since, lastEvent_);
    data = data.first(std::min(data.size(), setup_.layout.WatchedBytes()));
    const TEventChange &change = analysis_.Add(since, data);
    lastEvent_ = since;
    // The record points at the caller's bytes and the analysis's change_, so a sink that needs
    // them after its call must copy them.
    const TEventRecord record{++events_, since, wallClock, data, &change};
    for (TWatchSink *const sink : sinks_)
        sink->Event(record);
}

TWatchEnd TWatchSession::Ending(Clock::time_point at, const QString &message,
                                const TWatchOutcome &outcome) const
{
    const std::chrono::microseconds since = Since(at);
    return {since, std::chrono::system_clock::now(), message, outcome, analysis_.Summary(since)};
}

void TWatchSession::End(const TWatchEnd &end)
{
    if (!Watching())
        return;
    // Set before the sinks are called, so that a sink asking Since gets the end's time, and a
    // second End does nothing.
    ended_ = true;
    end_ = end.since;
    for (TWatchSink *const sink : sinks_)
        sink->End(end);
}
