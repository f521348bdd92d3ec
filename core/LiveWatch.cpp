#include "LiveWatch.h"

#include <algorithm>

namespace {

std::chrono::microseconds between(TLiveWatch::Clock::time_point from,
                                  TLiveWatch::Clock::time_point to)
{
    return std::max(std::chrono::duration_cast<std::chrono::microseconds>(to - from),
                    std::chrono::microseconds(0));
}

} // namespace

void TLiveWatch::Begin(const TWatchSetup &setup, Clock::time_point at)
{
    begun_ = true;
    ended_ = false;
    setup_ = setup;
    began_ = at;
    analysis_.emplace(setup.ppiCount, setup.bytesPerPPI);
    timeline_.Clear();
    events_ = 0;
    lastEvent_ = {};
    inputs_.fill(0);
    endMessage_.clear();
}

void TLiveWatch::Event(Clock::time_point at, std::span<const std::uint8_t> data) noexcept
{
    if (!Watching())
        return;
    // Times never go back, even when the clock's readings come out of order.
    const auto since = std::max(between(began_, at), lastEvent_);
    const auto bytes = std::min<std::size_t>(
        {data.size(), inputs_.size(),
         static_cast<std::size_t>(std::max(setup_.ppiCount * setup_.bytesPerPPI, 0))});
    const TEventChange &change = analysis_->Add(since, data.first(bytes));
    std::copy_n(data.begin(), bytes, inputs_.begin());
    timeline_.Add(since, data.first(bytes), change.same);
    lastEvent_ = since;
    ++events_;
}

void TLiveWatch::End(Clock::time_point at, const QString &message)
{
    if (!Watching())
        return;
    ended_ = true;
    end_ = std::max(at, began_ + lastEvent_);
    endMessage_ = message;
}

std::chrono::microseconds TLiveWatch::Since(Clock::time_point now) const noexcept
{
    if (!begun_)
        return {};
    return std::max(between(began_, ended_ ? end_ : now), lastEvent_);
}

TLiveFigures TLiveWatch::Figures(Clock::time_point now) const
{
    TLiveFigures figures;
    figures.begun = begun_;
    figures.watching = Watching();
    if (!begun_)
        return figures;
    const auto at = Since(now);
    figures.setup = setup_;
    figures.summary = analysis_->Summary(at);
    if (events_ > 0)
        figures.sinceLastEvent = at - lastEvent_;
    figures.recentRate = analysis_->RecentRate(at);
    figures.inputs = inputs_;
    figures.endMessage = endMessage_;
    return figures;
}
