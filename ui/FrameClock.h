#pragma once

#include <QBasicTimer>
#include <QObject>

#include <chrono>
#include <vector>

class TFramePacer;

// The frames of all the program's windows, from one timer: a window that has
// something to show joins, and each tick gives every window joined its
// frame. Two open windows then cost one wake-up a frame, not two at times of
// their own. Each window's frame is a pass of the event loop of its own (the
// first at the tick, the next from an event the clock posts to itself), so
// that the main thread is never held by two windows' frames at once: the
// hand-offs that come meanwhile are served between them. The timer runs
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

    bool event(QEvent *event) override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // The next joined window's frame of this tick, and a later pass of the
    // event loop for the one after.
    void serveNext();

    std::vector<TFramePacer *> joined_; // in the order joined
    QBasicTimer ticks_;
    std::chrono::milliseconds interval_{0};
    bool ticking_ = false; // a tick is serving the pacers now
    std::chrono::steady_clock::time_point tickAt_{};
    std::size_t next_ = 0; // the next pacer this tick serves
};
