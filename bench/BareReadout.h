#pragma once

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <thread>

class QLabel;

// What a readout costs at the least in Qt, to compare the window with: a
// bare window whose worker waits on the driver and hands each event to the
// main thread with Qt's blocking queued call; the main thread keeps the last
// byte and sets one label at most once a frame.
class BareReadout : public QWidget {
public:
    // How the label's frames come.
    enum class Pace {
        frameRequest, // QWindow::requestUpdate, Qt's own frame pace
        timer16ms,    // a 16 ms timer: a 60 Hz screen's
    };

    explicit BareReadout(Pace pace);
    ~BareReadout() override;
    BareReadout(const BareReadout &) = delete;
    BareReadout &operator=(const BareReadout &) = delete;

    // Watches the card, one byte per interrupt, until Stop.
    void Start(std::int32_t card);
    void Stop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Take(std::uint8_t byte);
    void ShowLast();

    const Pace pace_;
    QLabel *const label_;
    QTimer frameTimer_;
    std::int32_t card_ = 0;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::uint8_t last_ = 0;
    bool framePending_ = false;
};
