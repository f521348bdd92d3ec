/*
 * Shows the last byte of a card's interrupts in a label. The worker waits on the driver and stays
 * blocked until Take has run on the main thread; Take stores the byte and marks a frame pending,
 * and ShowLast writes the label when that frame comes. last_ and framePending_ stay on the main
 * thread and need no lock, while two atomics carry the end of the worker.
 */
#include "BareReadout.h"

#include "veldran.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

BareReadout::BareReadout(Pace pace) : pace_(pace), label_(new QLabel(QStringLiteral("00"), this))
{
    auto *const layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, &BareReadout::ShowLast);
}

BareReadout::~BareReadout()
{
    Stop();
}

void BareReadout::Start(std::int32_t card)
{
    Stop();
    // A widget has a window handle only once its native window exists. At the frameRequest pace no
    // label update comes without it, so show the widget before Start.
    if (windowHandle() != nullptr)
        windowHandle()->installEventFilter(this);
    card_ = card;
    stopping_ = false;
    finished_ = false;
    SetCOSScheme(card, VELDRAN_SCHEME_1_BYTE);
    if (pace_ == Pace::timer16ms)
        frameTimer_.start();
    worker_ = std::thread([this] {
        std::uint8_t data[3] = {};
        while (!stopping_ && COSWaitForIRQ(card_, 1, data) != 0) {
            const std::uint8_t byte = data[0];
            QMetaObject::invokeMethod(
                this, [this, byte] { Take(byte); }, Qt::BlockingQueuedConnection);
        }
        finished_ = true;
    });
}

void BareReadout::Stop()
{
    if (!worker_.joinable())
        return;
    // Joining at once could deadlock, as the worker may sit in the blocking call that only this
    // thread can serve. The abort is repeated because the worker can enter another wait after an
    // earlier one.
    stopping_ = true;
    // The worker may be waiting on the driver or on this thread: both end.
    while (!finished_) {
        AbortRequest(card_);
        QCoreApplication::processEvents();
    }
    worker_.join();
    frameTimer_.stop();
}

void BareReadout::Take(std::uint8_t byte)
{
    last_ = byte;
    if (pace_ == Pace::timer16ms) {
        framePending_ = true;
        return;
    }
    // Bytes that arrive while a frame is pending just replace last_; no second request is made.
    if (!framePending_ && windowHandle() != nullptr) {
        framePending_ = true;
        windowHandle()->requestUpdate();
    }
}

bool BareReadout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::UpdateRequest
        && pace_ == Pace::frameRequest)
        ShowLast();
    // The event goes on to the window, which still needs it for its own painting.
    return false;
}

void BareReadout::ShowLast()
{
    if (!std::exchange(framePending_, false))
        return;
    label_->setText(QString::asprintf("%02X", last_));
}
