/*
 * Keeps the latest bytes and timeline of a watch as its events arrive, and combines them with the
 * session's own analysis when a view asks for figures. Reading also advances a shared time mark
 * that later events are held to.
 */
#include "LiveWatch.h"

#include <algorithm>

void TLiveWatch::Begin(const TWatchSetup &, const TWatchBegin &)
{
    timeline_.Clear();
    // Left at the old watch's end, the mark would push the new watch's early events forward.
    read_ = {};
    inputs_.fill(0);
    endMessage_.clear();
}

void TLiveWatch::Event(const TEventRecord &event) noexcept
{
    const std::size_t bytes = std::min(event.data.size(), inputs_.size());
    std::copy_n(event.data.begin(), bytes, inputs_.begin());
    // If a view has read up to 5.000 s, an event stamped 4.998 s is placed at 5.000 s.
    timeline_.Add(std::max(event.since, read_), event.data, event.change->same);
}

void TLiveWatch::End(const TWatchEnd &end)
{
    endMessage_ = end.message;
}

std::chrono::microseconds TLiveWatch::Since(Clock::time_point now) const noexcept
{
    if (!session_.Begun())
        return {};
    read_ = std::max(read_, session_.Since(now));
    return read_;
}

TLiveFigures TLiveWatch::Figures(Clock::time_point now) const
{
    TLiveFigures figures;
    figures.begun = session_.Begun();
    figures.watching = session_.Watching();
    if (!figures.begun)
        return figures;
    // One moment serves all the figures, so they agree with each other; this call also moves read_
    // forward.
    const auto at = Since(now);
    figures.setup = session_.Setup();
    figures.summary = session_.Analysis().Summary(at);
    if (session_.Events() > 0)
        figures.sinceLastEvent = at - session_.LastEvent();
    figures.recentRate = session_.Analysis().RecentRate(at);
    figures.inputs = inputs_;
    figures.endMessage = endMessage_;
    return figures;
}
