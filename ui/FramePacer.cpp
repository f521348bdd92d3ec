#include "FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

TFramePacer::TFramePacer(QWidget &window, std::function<bool()> beforeFrame)
    : QObject(&window), window_(window), beforeFrame_(std::move(beforeFrame))
{
    window_.installEventFilter(this);
}

bool TFramePacer::RequestFrame()
{
    QWindow *const frame = window_.windowHandle();
    if (frame == nullptr || !window_.isVisible() || !frame->isExposed())
        return false;
    if (frames_ != frame) {
        frame->installEventFilter(this);
        frames_ = frame;
    }
    frame->requestUpdate(); // once a frame: Qt keeps one request pending at most
    return true;
}

bool TFramePacer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest)
        return false;
    if (watched == &window_ && !framing_) {
        // The widgets' request to paint what is dirty waits for the next frame.
        return RequestFrame();
    }
    if (watched == frames_) {
        // The frame: the latest texts, then paint what is dirty now (not the
        // whole window). The requests to paint that the new texts posted are
        // served by that already: they go now, not as a frame of their own.
        const auto now = std::chrono::steady_clock::now();
        if (beforeFrame_())
            lastChange_ = now;
        framing_ = true;
        QEvent paintDirty(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window_, &paintDirty);
        QCoreApplication::sendPostedEvents(&window_, QEvent::UpdateRequest);
        framing_ = false;
        if (now - lastChange_ < frameTail)
            RequestFrame();
        return true;
    }
    return false;
}
