#include "FrameClock.h"

#include "FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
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

namespace {

// The clock's own event: the next window's frame of the tick.
const QEvent::Type nextFrame = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

void TFrameClock::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != ticks_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // A tick that comes before the last has served every window waits.
    if (ticking_)
        return;
    ticking_ = true;
    tickAt_ = std::chrono::steady_clock::now();
    next_ = 0;
    serveNext();
}

bool TFrameClock::event(QEvent *event)
{
    if (event->type() != nextFrame)
        return QObject::event(event);
    serveNext();
    return true;
}

void TFrameClock::serveNext()
{
    // By index: a window may join during another's frame (the vector grows
    // under the tick), and gets this one.
    while (next_ < joined_.size() && joined_[next_] == nullptr)
        ++next_;
    if (next_ < joined_.size())
        joined_[next_++]->Frame(tickAt_);
    while (next_ < joined_.size() && joined_[next_] == nullptr)
        ++next_;
    if (next_ < joined_.size()) {
        QCoreApplication::postEvent(this, new QEvent(nextFrame));
        return;
    }
    ticking_ = false;
    std::erase(joined_, nullptr);
}
