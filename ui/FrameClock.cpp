#include "FrameClock.h"

#include "FramePacer.h"

#include <QTimerEvent>

#include <algorithm>

TFrameClock::TFrameClock(QObject *parent) : QObject(parent)
{
    // Room for every window: joining never allocates.
    joined_.reserve(4);
}

void TFrameClock::Join(TFramePacer &pacer, std::chrono::milliseconds interval)
{
    if (std::find(joined_.begin(), joined_.end(), &pacer) == joined_.end())
        joined_.push_back(&pacer);
    if (!ticks_.isActive() || interval < interval_) {
        interval_ = interval;
        ticks_.start(static_cast<int>(interval.count()), Qt::PreciseTimer, this);
    }
}

void TFrameClock::Leave(const TFramePacer &pacer) noexcept
{
    const auto left = std::find(joined_.begin(), joined_.end(), &pacer);
    if (left == joined_.end())
        return;
    // While a tick serves them, the place stays (emptied) until it ends.
    if (ticking_)
        *left = nullptr;
    else
        joined_.erase(left);
    if (std::none_of(joined_.begin(), joined_.end(), [](const TFramePacer *p) { return p; }))
        ticks_.stop();
}

void TFrameClock::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != ticks_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    ticking_ = true;
    const auto now = std::chrono::steady_clock::now();
    // By index: a window may join during another's frame (the vector grows
    // under the loop), and gets this one.
    for (std::size_t i = 0; i < joined_.size(); ++i) // NOLINT(modernize-loop-convert)
        if (TFramePacer *const pacer = joined_[i])
            pacer->Frame(now);
    ticking_ = false;
    std::erase(joined_, nullptr);
}
