#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;
class TFrameClock;
class TFramePacer;

// The least a second window beside the main window costs, the floor of the
// watch view's cost: a window of one label whose number changes at every
// frame of the main window's clock, as the view's figures do, painted in the
// same pass as the main window; nothing computed, nothing else drawn.
class SecondWindow : public QWidget {
public:
    explicit SecondWindow(TFrameClock &clock);

    // The number changes at every frame from now until Stop.
    void Start();
    void Stop() noexcept { running_ = false; }

private:
    QLabel *const label_;
    TFramePacer *const pacer_;
    bool running_ = false;
    std::uint64_t frames_ = 0;
};
