#include "FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

TFramePacer::TFramePacer(QWidget &window) : QObject(&window), window_(window)
{
    window_.installEventFilter(this);
}

bool TFramePacer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest)
        return false;
    QWindow *const frame = window_.windowHandle();
    if (watched == &window_ && !framing_ && frame != nullptr) {
        // The widgets' request to paint what is dirty waits for the next frame.
        frame->removeEventFilter(this);
        frame->installEventFilter(this);
        frame->requestUpdate();
        return true;
    }
    if (watched == frame) {
        // The frame: paint what is dirty now (not the whole window).
        framing_ = true;
        QEvent paintDirty(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window_, &paintDirty);
        framing_ = false;
        return true;
    }
    return false;
}
