#include "TimelinePlot.h"

#include <algorithm>

TTimelinePlot::Column TTimelinePlot::ColumnOf(std::chrono::microseconds at,
                                              std::chrono::microseconds span, int width) noexcept
{
    // Whole microseconds of a column's share: the same time lies in the
    // same column at every frame.
    return static_cast<Column>(at.count() * std::max<std::int64_t>(width, 1)
                               / std::max<std::int64_t>(span.count(), 1));
}

void TTimelinePlot::fillColumn(int x, int from, int to, QRgb colour)
{
    const int bytesPerLine = static_cast<int>(picture_.bytesPerLine());
    uchar *pixel = picture_.bits() + static_cast<qsizetype>(std::max(from, 0)) * bytesPerLine
                   + static_cast<qsizetype>(x) * static_cast<qsizetype>(sizeof(QRgb));
    for (int y = std::max(from, 0); y <= std::min(to, picture_.height() - 1);
         ++y, pixel += bytesPerLine)
        *reinterpret_cast<QRgb *>(pixel) = colour;
}

void TTimelinePlot::clearColumn(int x)
{
    fillColumn(x, 0, picture_.height() - 1, colours_.background);
    // The ports told apart by their band.
    for (int row = 8; row < layout_.rows; row += 16) {
        const int y = layout_.top + row * layout_.rowHeight;
        fillColumn(x, y, y + layout_.rowHeight * 8 - 1, colours_.band);
    }
}

const QImage &TTimelinePlot::Draw(const TWatchTimeline &events, Column first, int count,
                                  std::chrono::microseconds span, const Layout &layout,
                                  const Colours &colours)
{
    const QSize size(std::max(layout.size.width(), 1), std::max(layout.size.height(), 1));
    if (picture_.size() != size)
        picture_ = QImage(size, QImage::Format_RGB32);
    layout_ = layout;
    colours_ = colours;
    count = std::clamp(count, 0, size.width());
    const auto columnOf = [&](std::chrono::microseconds at) {
        return ColumnOf(at, span, size.width());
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
    const int markHeight = layout_.markHeight;
    for (int x = 0; x < count; ++x) {
        const Column column = first + x;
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
    return picture_;
}
