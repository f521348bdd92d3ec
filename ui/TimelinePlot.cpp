#include "TimelinePlot.h"

#include <algorithm>
#include <cstring>

TTimelinePlot::Column TTimelinePlot::columnOf(std::chrono::microseconds at) const noexcept
{
    // Whole microseconds of a column's share: the same time lies in the
    // same column at every frame.
    const auto width = std::max<std::int64_t>(layout_.size.width(), 1);
    return static_cast<Column>(at.count() * width / std::max<std::int64_t>(span_.count(), 1));
}

const QImage &TTimelinePlot::Draw(const TWatchTimeline &events, std::chrono::microseconds until,
                                  std::chrono::microseconds span, const Layout &layout,
                                  const Colours &colours)
{
    const int width = std::max(layout.size.width(), 1);
    const bool same = valid_ && layout == layout_ && colours == colours_ && span == span_;
    layout_ = layout;
    colours_ = colours;
    span_ = span;
    const Column right = columnOf(until);
    if (picture_.size() != QSize(width, std::max(layout.size.height(), 1)))
        picture_ = QImage(QSize(width, std::max(layout.size.height(), 1)), QImage::Format_RGB32);
    if (!same || right < right_ || right - right_ >= width) {
        right_ = right;
        drawColumns(events, right - width + 1, right);
        valid_ = true;
        return picture_;
    }
    const auto shift = static_cast<int>(right - right_);
    if (shift > 0) {
        for (int y = 0; y < picture_.height(); ++y) {
            auto *const line = reinterpret_cast<QRgb *>(picture_.scanLine(y));
            std::memmove(line, line + shift,
                         static_cast<std::size_t>(width - shift) * sizeof(QRgb));
        }
    }
    const Column before = right_;
    right_ = right;
    drawColumns(events, before, right);
    return picture_;
}

void TTimelinePlot::fillColumn(int x, int from, int to, QRgb colour)
{
    for (int y = std::max(from, 0); y <= std::min(to, picture_.height() - 1); ++y)
        reinterpret_cast<QRgb *>(picture_.scanLine(y))[x] = colour;
}

void TTimelinePlot::clearColumn(int x)
{
    const int height = picture_.height();
    fillColumn(x, 0, height - 1, colours_.background);
    // The ports told apart by their band.
    for (int row = 8; row < layout_.rows; row += 16) {
        const int y = layout_.top + row * layout_.rowHeight;
        fillColumn(x, y, y + layout_.rowHeight * 8 - 1, colours_.band);
    }
}

void TTimelinePlot::drawColumns(const TWatchTimeline &events, Column first, Column last)
{
    const int width = picture_.width();
    const Column left = right_ - width + 1;
    first = std::max(first, left);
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
    const int markHeight = layout_.markHeight;
    for (Column column = first; column <= last; ++column) {
        const auto x = static_cast<int>(column - left);
        clearColumn(x);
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
            fillColumn(x, 1, markHeight - 2, colours_.event);
        if (same)
            fillColumn(x, markHeight + 1, 2 * markHeight - 2, colours_.same);
        if (!known)
            continue;
        // A trace per bit, bit 7 of the first port on top: a bit that
        // changed within the column is a stroke from high to low, as logic
        // analysers draw a busy line when strokes lie side by side.
        for (int row = 0; row < layout_.rows; ++row) {
            const auto byte = static_cast<std::size_t>(row / 8);
            const int bit = 7 - row % 8;
            const int y = layout_.top + row * layout_.rowHeight;
            const int high = y + 1;
            const int low = y + layout_.rowHeight - 2;
            if ((changed.at(byte) >> bit & 1) != 0)
                fillColumn(x, high, low, colours_.trace);
            else
                fillColumn(x, (level.at(byte) >> bit & 1) != 0 ? high : low,
                           (level.at(byte) >> bit & 1) != 0 ? high : low, colours_.trace);
        }
    }
}
