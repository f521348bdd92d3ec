#pragma once

#include <QBasicTimer>
#include <QObject>

#include <chrono>
#include <vector>

class TFramePacer;

// The frames of all the program's windows, from one timer: a window that has
// something to show joins, and each tick paints every window joined in the
// same pass of the event loop. Two open windows then cost one wake-up a
// frame, not two at times of their own, and their paints reach the X server
// together. The timer runs while a window is joined.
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
