#include "TimelinePlot.h"

#include <QPainter>

#include <algorithm>

TTimelinePlot::Column TTimelinePlot::ColumnOf(std::chrono::microseconds at,
                                              std::chrono::microseconds span, int width) noexcept
{
    // Whole microseconds of a column's share: the same time lies in the
    // same column at every frame.
    return static_cast<Column>(at.count() * std::max<std::int64_t>(width, 1)
                               / std::max<std::int64_t>(span.count(), 1));
}

void TTimelinePlot::hold(std::size_t row, int x, int y)
{
    Run &run = runs_.at(row);
    if (run.from >= 0 && run.y == y)
        return;
    endRun(row, x);
    run = {x, y};
}

void TTimelinePlot::endRun(std::size_t row, int x)
{
    Run &run = runs_.at(row);
    if (run.from >= 0 && x > run.from)
        traces_.emplace_back(run.from, run.y, x - run.from, 1);
    run.from = -1;
}

namespace {

// Marks in column x, joined to those of the column before.
void mark(std::vector<QRect> &marks, int x, int top, int height)
{
    if (!marks.empty() && marks.back().right() == x - 1)
        marks.back().setRight(x);
    else
        marks.emplace_back(x, top, 1, height);
}

void fill(QPainter &painter, const std::vector<QRect> &rects, QRgb colour)
{
    if (rects.empty())
        return;
    painter.setBrush(QColor(colour));
    painter.drawRects(rects.data(), static_cast<int>(rects.size()));
}

} // namespace

void TTimelinePlot::Draw(QPainter &painter, const QPoint &at, const TWatchTimeline &events,
                         Column first, int count, std::chrono::microseconds span,
                         const Layout &layout, const Colours &colours)
{
    const int width = std::max(layout.size.width(), 1);
    count = std::clamp(count, 0, width);
    if (count == 0)
        return;
    painter.save();
    painter.translate(at);
    painter.setClipRect(QRect(0, 0, count, layout.size.height()), Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRect(0, 0, count, layout.size.height()), QColor(colours.background));
    // The ports told apart by their band.
    for (int row = 8; row < layout.rows; row += 16)
        painter.fillRect(QRect(0, layout.top + row * layout.rowHeight, count, layout.rowHeight * 8),
                         QColor(colours.band));
    traces_.clear();
    events_.clear();
    same_.clear();
    const auto columnOf = [&](std::chrono::microseconds time) {
        return ColumnOf(time, span, width);
    };
    // The first event in the first column: times only grow along the ring.
    std::size_t next = 0;
    for (std::size_t low = 0, high = events.Size(); low < high;) {
        const std::size_t middle = (low + high) / 2;
        if (columnOf(events.At(middle).at) < first)
            low = middle + 1;
        else
            high = middle;
        next = low;
    }
    using Bytes = std::array<std::uint8_t, maxEventBytes>;
    // The levels entering the column, known once an event has been seen.
    bool known = next > 0;
    Bytes level = known ? events.At(next - 1).bytes : Bytes{};
    const int markHeight = layout.markHeight;
    const auto rows =
        static_cast<std::size_t>(std::clamp(layout.rows, 0, static_cast<int>(runs_.size())));
    for (int x = 0; x < count; ++x) {
        const Column column = first + x;
        Bytes changed{};
        bool event = false;
        bool same = false;
        for (; next < events.Size() && columnOf(events.At(next).at) == column; ++next) {
            const TTimelineEvent &taken = events.At(next);
            if (known)
                for (std::size_t b = 0; b < maxEventBytes; ++b)
                    changed.at(b) |= static_cast<std::uint8_t>(taken.bytes.at(b) ^ level.at(b));
            level = taken.bytes;
            known = true;
            (taken.same ? same : event) = true;
        }
        if (event)
            mark(events_, x, 1, markHeight - 2);
        if (same)
            mark(same_, x, markHeight + 1, markHeight - 2);
        if (!known)
            continue;
        // A trace per bit, bit 7 of the first port on top: a bit that
        // changed within the column is a stroke from high to low, as logic
        // analysers draw a busy line when strokes lie side by side.
        for (std::size_t row = 0; row < rows; ++row) {
            const std::size_t byte = row / 8;
            const auto bit = static_cast<int>(7 - row % 8);
            const int y = layout.top + static_cast<int>(row) * layout.rowHeight;
            const int high = y + 1;
            const int low = y + layout.rowHeight - 2;
            if ((changed.at(byte) >> bit & 1) != 0) {
                endRun(row, x);
                traces_.emplace_back(x, high, 1, low - high + 1);
            } else {
                hold(row, x, (level.at(byte) >> bit & 1) != 0 ? high : low);
            }
        }
    }
    for (std::size_t row = 0; row < rows; ++row)
        endRun(row, count);
    fill(painter, traces_, colours.trace);
    fill(painter, events_, colours.event);
    fill(painter, same_, colours.same);
    painter.restore();
}
