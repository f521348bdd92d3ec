#pragma once

#include "WatchTimeline.h"

#include <QImage>
#include <QRgb>
#include <QSize>

#include <chrono>
#include <cstdint>

// The traces and event marks of a timeline, drawn a pixel column at a time
// into a picture made once for the size: a column per span / width of time,
// counted from the watch's beginning, so that the same time lies in the
// same column at every frame and a timeline that moves by some columns
// draws only those; nothing is laid out or allocated.
class TTimelinePlot {
public:
    using Column = std::int64_t; // since the watch began

    struct Colours {
        QRgb background = 0;
        QRgb band = 0; // every other port
        QRgb trace = 0;
        QRgb event = 0;
        QRgb same = 0;
        bool operator==(const Colours &) const = default;
    };
    // Where the traces go: rows of rowHeight from top, each of 8 a port;
    // size is the whole plot's, its width the columns shown.
    struct Layout {
        QSize size;
        int rows = 0;
        int top = 0;
        int rowHeight = 0;
        int markHeight = 0; // each of the two lines of marks
        bool operator==(const Layout &) const = default;
    };

    // The column of that time, the plot being width columns wide over span.
    [[nodiscard]] static Column ColumnOf(std::chrono::microseconds at,
                                         std::chrono::microseconds span, int width) noexcept;

    // The columns first to first + count - 1 at the picture's left, in
    // that order (count at most the layout's width).
    const QImage &Draw(const TWatchTimeline &events, Column first, int count,
                       std::chrono::microseconds span, const Layout &layout,
                       const Colours &colours);

private:
    void fillColumn(int x, int from, int to, QRgb colour);
    void clearColumn(int x);

    QImage picture_;
    Layout layout_;
    Colours colours_;
};
