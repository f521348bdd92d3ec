#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QWidget;
class TFrameClock;

// Paces a window's changes at most once a frame of its screen
// (QScreen::refreshRate) instead of once per pass of the event loop. In an
// interrupt storm every event passes through the loop on its own; what it
// changes is shown once a frame: beforeFrame runs at each frame (the readout
// lines take their latest texts there, laid out as they are set) and tells
// whether it changed anything. What it changed is painted by Qt's own
// request to paint, in a later pass of the event loop: the frame's work is
// two short blocks of the main thread, and a hand-off that comes between
// them is served between them.
//
// The frames come from a clock's timer at the screen's rate (TFrameClock,
// one for all the program's windows), not from QWindow::requestUpdate:
// without a compositor's frame clock (X11, and Windows without one) Qt
// serves that from a 5 ms timer, up to 200 paints a second, three times more
// than a screen shows. The clock ticks for the fastest screen among its
// windows; a window on a slower one skips the ticks that come sooner than
// its own screen's frame.
//
// While changes keep coming, the frames keep coming: the pacer stays joined
// to the clock until frameTail has passed without a change, so that the
// changes of a steady stream find its timer running already (starting a
// timer costs the platform a registration, and an allocation, each time).
class TFramePacer : public QObject {
    Q_OBJECT
public:
    // How long frames go on after the last one that changed something.
    static constexpr std::chrono::milliseconds frameTail{40};
    // The rate where the platform gives none, or none that makes sense.
    static constexpr double defaultRefreshRate = 60;

    TFramePacer(QWidget &window, TFrameClock &clock, std::function<bool()> beforeFrame);
    ~TFramePacer() override;

    // Asks for the next frame. False when the window has no frames to give
    // (not shown, or not exposed): the caller shows what it has at once.
    bool RequestFrame();

    // The time between two frames on a screen of that refresh rate, whole
    // milliseconds rounded up: never more frames than the screen shows.
    static std::chrono::milliseconds FrameInterval(double refreshRate);

    // The clock's tick at that time (one for all its windows, so that
    // windows of one screen decide alike): the latest texts; nothing when it
    // comes within half a frame of the window's screen after the last (the
    // clock ticks for a faster screen).
    void Frame(std::chrono::steady_clock::time_point now);

private:
    void leave();

    QWidget &window_;
    const QPointer<TFrameClock> clock_; // its owner may go first
    const std::function<bool()> beforeFrame_;
    bool joined_ = false;                   // the clock gives it frames
    std::chrono::milliseconds interval_{0}; // its screen's frame, when it joined
    std::chrono::steady_clock::time_point lastChange_{};
    std::chrono::steady_clock::time_point lastFrame_{};
};
