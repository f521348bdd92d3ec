#pragma once

#include "LiveWatch.h"

#include <QKeySequence>
#include <QObject>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class QAction;
class QLabel;
class QWidget;
class TFrameClock;
class TWatchView;

// The key that opens the watch view from the main window (cos-tester --view
// opens it at start).
QKeySequence WatchViewKey();

// Keeps the main window's watch as the watch view reads it (a sink of the
// window's watch) and opens the view, without a visible control of the
// window's own: a key, and the readout lines' context menu. The watch is
// kept whether the view is open or not, so that a view opened during a
// watch shows it from its beginning.
class TWatchViewer : public QObject {
public:
    // The view's frames come from the window's clock; it reads the window's
    // watch.
    TWatchViewer(QWidget &window, TFrameClock &frames, const std::array<QLabel *, 3> &readoutLines,
                 const TWatchSession &watch);
    ~TWatchViewer() override;

    // The sink the window's watch hands its records to.
    [[nodiscard]] TLiveWatch &Live() noexcept { return live_; }
    // The watch began or ended: an open view shows it at its next frame
    // (while it runs, its frames go on by themselves).
    void Wake();

    // Shows the view (made at its first opening) and raises it.
    void Open();
    // Null until the view was first opened.
    [[nodiscard]] TWatchView *View() const noexcept { return view_.get(); }

private:
    TLiveWatch live_;
    TFrameClock &frames_;
    std::unique_ptr<TWatchView> view_;
    QAction *open_;
};
