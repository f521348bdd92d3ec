#pragma once

#include <QBasicTimer>
#include <QObject>

#include <chrono>
#include <vector>

class TFramePacer;

// The frames of all the program's windows, from one timer: a window that has
// something to show joins, and each tick gives every window joined its
// frame. Two open windows then cost one wake-up a frame, not two at times of
// their own. A frame only sets a window's texts; Qt paints them in a later
// pass of the event loop. One tick serves every window: on Windows an event
// posted for the next window's frame waits for the system's next timer
// message, which would cost that window every other tick. The timer runs
// while a window is joined.
class TFrameClock : public QObject {
    Q_OBJECT
public:
    explicit TFrameClock(QObject *parent = nullptr);

    // Frames for the pacer from the next tick on; the ticks come at the
    // shortest interval asked since the clock last stopped.
    void Join(TFramePacer &pacer, std::chrono::milliseconds interval);
    // No more frames for it; the clock stops with the last.
    void Leave(const TFramePacer &pacer) noexcept;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    std::vector<TFramePacer *> joined_; // in the order joined
    QBasicTimer ticks_;
    std::chrono::milliseconds interval_{0};
    bool ticking_ = false; // a tick is serving the pacers now
};
