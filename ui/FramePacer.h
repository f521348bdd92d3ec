#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
class QWindow;

// Paints a window at the pace of the platform's frames (QWindow::requestUpdate)
// instead of once per pass of the event loop. In an interrupt storm every
// event passes through the loop on its own; what it changes is shown once a
// frame: beforeFrame runs first at each frame (the readout lines take their
// latest texts there), then the window paints what is dirty.
class TFramePacer : public QObject {
public:
    TFramePacer(QWidget &window, std::function<void()> beforeFrame);

    // Asks for the next frame. False when the window has no frames to give
    // (not shown, or not exposed): the caller shows what it has at once.
    bool RequestFrame();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &window_;
    const std::function<void()> beforeFrame_;
    QPointer<QWindow> frames_; // the window's platform window, once filtered
    bool framing_ = false;     // a frame is painting the window now
};
