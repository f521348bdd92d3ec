#pragma once

#include <QObject>

class QWidget;

// Paints a window at the pace of the platform's frames (QWindow::requestUpdate)
// instead of once per pass of the event loop. In an interrupt storm every
// event passes through the loop on its own; its texts are still set at once,
// but the screen shows them once a frame, not once an event.
class TFramePacer : public QObject {
public:
    explicit TFramePacer(QWidget &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &window_;
    bool framing_ = false; // a frame is painting the window now
};
