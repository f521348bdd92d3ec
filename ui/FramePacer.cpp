/*
 * Joins the window to the shared clock when a frame is asked for, runs beforeFrame on the ticks it
 * accepts, and leaves once changes stop or the window is no longer exposed. After leaving, only
 * another RequestFrame brings frames again.
 */
#include "FramePacer.h"

#include "FrameClock.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <utility>

TFramePacer::TFramePacer(QWidget &window, TFrameClock &clock, std::function<bool()> beforeFrame)
    : QObject(&window), window_(window), clock_(&clock), beforeFrame_(std::move(beforeFrame))
{
}

TFramePacer::~TFramePacer()
{
    leave();
}

void TFramePacer::leave()
{
    if (joined_ && clock_ != nullptr)
        clock_->Leave(*this);
    joined_ = false;
}

std::chrono::milliseconds TFramePacer::FrameInterval(double refreshRate)
{
    // Below 1 Hz or above 1000 Hz no screen refreshes: the platform did not know.
    const double rate = refreshRate >= 1 && refreshRate <= 1000 ? refreshRate : defaultRefreshRate;
    // 60 Hz gives 16.7, so 17 ms; 144 Hz gives 6.9, so 7 ms.
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(1000 / rate)));
}

bool TFramePacer::RequestFrame()
{
    const QWindow *const frame = window_.windowHandle();
    if (frame == nullptr || !window_.isVisible() || !frame->isExposed() || clock_ == nullptr)
        return false;
    if (!joined_) {
        const QScreen *const screen = window_.screen();
        interval_ = FrameInterval(screen != nullptr ? screen->refreshRate() : 0);
        clock_->Join(*this, interval_);
        joined_ = true;
    }
    return true;
}

void TFramePacer::Frame(std::chrono::steady_clock::time_point now)
{
    // With a 17 ms frame the half is 8 ms: on a clock ticking every 7 ms, the tick after 7 is
    // skipped and the one after 14 served.
    if (now - lastFrame_ < interval_ / 2)
        return;
    lastFrame_ = now;
    if (beforeFrame_())
        lastChange_ = now;
    const QWindow *const frame = window_.windowHandle();
    if (now - lastChange_ >= frameTail || frame == nullptr || !frame->isExposed())
        leave();
}
