#pragma once

#include "WatchTimeline.h"

#include <QImage>
#include <QRgb>
#include <QSize>

#include <chrono>

// The traces and event marks of a timeline as a picture kept from frame to
// frame: a pixel column per span / width of time, counted from the watch's
// beginning, so that a new frame scrolls the picture by the columns passed
// and draws only those (and the last one again, which may have had events
// since), pixel by pixel; nothing is laid out or allocated. Anything else
// that changed (size, span, bits, colours, the events shown, a new watch)
// draws it all again.
class TTimelinePlot {
public:
    struct Colours {
        QRgb background = 0;
        QRgb band = 0; // every other port
        QRgb trace = 0;
        QRgb event = 0;
        QRgb same = 0;
        bool operator==(const Colours &) const = default;
    };
    // Where the traces go: rows of rowHeight from top, each of 8 a port.
    struct Layout {
        QSize size;
        int rows = 0;
        int top = 0;
        int rowHeight = 0;
        int markHeight = 0; // each of the two lines of marks
        bool operator==(const Layout &) const = default;
    };

    // The picture of events up to until over span.
    const QImage &Draw(const TWatchTimeline &events, std::chrono::microseconds until,
                       std::chrono::microseconds span, const Layout &layout,
                       const Colours &colours);
    // Draws it all at the next Draw: other events are shown.
    void Invalidate() noexcept { valid_ = false; }

private:
    using Column = std::int64_t; // since the watch began
    [[nodiscard]] Column columnOf(std::chrono::microseconds at) const noexcept;
    // The columns first to last (absolute) at their places.
    void drawColumns(const TWatchTimeline &events, Column first, Column last);
    void fillColumn(int x, int from, int to, QRgb colour);
    void clearColumn(int x);

    QImage picture_;
    bool valid_ = false;
    Layout layout_;
    Colours colours_;
    std::chrono::microseconds span_{0};
    Column right_ = 0; // the column at the right edge
};
