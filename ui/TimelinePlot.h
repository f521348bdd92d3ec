#pragma once

#include "WatchTimeline.h"

#include <QRect>
#include <QRgb>
#include <QSize>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

class QPainter;
class QPoint;

// The traces and event marks of a timeline, drawn a pixel column at a time
// as filled rectangles (a level held over columns is one rectangle): a
// column per span / width of time, counted from the watch's beginning, so
// that the same time lies in the same column at every frame and a timeline
// that moves by some columns draws only those. The rectangles' lists keep
// their room from one drawing to the next.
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

    // The columns first to first + count - 1 (count at most the layout's
    // width), the first at x of at, the plot's top at its y.
    void Draw(QPainter &painter, const QPoint &at, const TWatchTimeline &events, Column first,
              int count, std::chrono::microseconds span, const Layout &layout,
              const Colours &colours);

private:
    // A level held by a row from column from on, at height y.
    struct Run {
        int from = -1; // none
        int y = 0;
    };
    void hold(std::size_t row, int x, int y);
    void endRun(std::size_t row, int x);

    std::array<Run, maxEventBytes * 8> runs_;
    std::vector<QRect> traces_;
    std::vector<QRect> events_;
    std::vector<QRect> same_;
};
