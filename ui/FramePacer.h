#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QWidget;
class QWindow;

// Paints a window at the pace of the platform's frames (QWindow::requestUpdate)
// instead of once per pass of the event loop. In an interrupt storm every
// event passes through the loop on its own; what it changes is shown once a
// frame: beforeFrame runs first at each frame (the readout lines take their
// latest texts there) and tells whether it changed anything, then the window
// paints what is dirty.
//
// While changes keep coming, the frames keep coming: a frame asks for the
// next one until frameTail has passed without a change, so that the changes
// of a steady stream find their frame asked for already (asking costs the
// platform a timer, and an allocation, each time).
class TFramePacer : public QObject {
public:
    // How long frames go on after the last one that changed something.
    static constexpr std::chrono::milliseconds frameTail{40};

    TFramePacer(QWidget &window, std::function<bool()> beforeFrame);

    // Asks for the next frame. False when the window has no frames to give
    // (not shown, or not exposed): the caller shows what it has at once.
    bool RequestFrame();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &window_;
    const std::function<bool()> beforeFrame_;
    QPointer<QWindow> frames_; // the window's platform window, once filtered
    bool framing_ = false;     // a frame is painting the window now
    std::chrono::steady_clock::time_point lastChange_{};
};
