#include "Timeline.h"

#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int labelWidth = 64;
constexpr int markHeight = 10; // each of the two lines of event marks
constexpr int gap = 4;

QString spanText(std::chrono::microseconds span)
{
    const double seconds = static_cast<double>(span.count()) / 1e6;
    return seconds >= 1 ? QStringLiteral("%1 s").arg(seconds, 0, 'g', 3)
                        : QStringLiteral("%1 ms").arg(seconds * 1e3, 0, 'g', 3);
}

} // namespace

TTimeline::TTimeline(const TWatchTimeline &events, QWidget *parent) : QWidget(parent), live_(events)
{
    setAccessibleName(QStringLiteral("Timeline"));
    setFocusPolicy(Qt::WheelFocus);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    describe();
}

void TTimeline::Show(const TWatchSetup &setup, std::chrono::microseconds until)
{
    if (paused_)
        return;
    const bool resized = bits() != setup.ppiCount * setup.bytesPerPPI * 8;
    setup_ = setup;
    until_ = until;
    if (resized)
        updateGeometry();
    update();
}

void TTimeline::SetPaused(bool paused)
{
    if (paused == paused_)
        return;
    if (paused)
        frozen_ = live_; // same size: the copy reuses the storage it has
    paused_ = paused;
    describe();
    update();
}

void TTimeline::Zoom(int steps)
{
    for (; steps > 0 && span_ / 2 >= shortestSpan; --steps)
        span_ /= 2;
    for (; steps < 0 && span_ * 2 <= longestSpan; ++steps)
        span_ *= 2;
    describe();
    update();
}

void TTimeline::describe()
{
    setAccessibleDescription(
        QStringLiteral("the last %1%2")
            .arg(spanText(span_), paused_ ? QStringLiteral(", paused") : QString()));
}

void TTimeline::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        labelsStale_ = true;
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TTimeline::drawLabels(const LabelsKey &key, int rowHeight)
{
    labels_ = QImage(QSize(labelWidth, std::max(key.height, 1)) * key.pixelRatio,
                     QImage::Format_ARGB32_Premultiplied);
    labels_.setDevicePixelRatio(key.pixelRatio);
    labels_.fill(palette().color(backgroundRole()));
    QPainter painter(&labels_);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(0, 0, labelWidth - 4, markHeight + 2), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("events"));
    painter.drawText(QRect(0, markHeight, labelWidth - 4, markHeight + 2),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("same"));
    const int top = 2 * markHeight + gap;
    const std::int32_t perPPI = std::max(key.bytesPerPPI, 1);
    for (int row = 0; row < key.rows; ++row) {
        const auto byte = static_cast<std::size_t>(row / 8);
        const int bit = 7 - row % 8;
        const int y = top + row * rowHeight;
        if (bit == 7 || rowHeight >= metrics.height())
            painter.drawText(QRect(0, y, labelWidth - 4, std::max(rowHeight, metrics.height())),
                             Qt::AlignRight | Qt::AlignTop,
                             QStringLiteral("%1 %2 %3")
                                 .arg(byte / static_cast<std::size_t>(perPPI))
                                 .arg(QLatin1Char(PortLetter(byte, key.bytesPerPPI)))
                                 .arg(bit));
    }
    labelsKey_ = key;
    labelsStale_ = false;
}

const TWatchTimeline &TTimeline::shown() const noexcept
{
    return paused_ ? frozen_ : live_;
}

int TTimeline::bits() const noexcept
{
    return std::clamp(setup_.ppiCount * setup_.bytesPerPPI, 0, int{maxEventBytes}) * 8;
}

QSize TTimeline::sizeHint() const
{
    return {640, 2 * markHeight + gap + std::max(bits(), 8) * (bits() > 24 ? 8 : 14)};
}

QSize TTimeline::minimumSizeHint() const
{
    return {labelWidth + 160, 2 * markHeight + gap + std::max(bits(), 8) * 5};
}

void TTimeline::wheelEvent(QWheelEvent *event)
{
    // A wheel's step is 120; a touchpad's come in smaller parts.
    wheelAngle_ += event->angleDelta().y();
    const int steps = wheelAngle_ / 120;
    wheelAngle_ -= steps * 120;
    if (steps != 0)
        Zoom(steps);
    event->accept();
}

void TTimeline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colours = palette();
    const int right = width() - 2;
    const int plotWidth = std::max(right - labelWidth, 1);
    const auto from = until_ - span_;
    const auto xOf = [&](std::chrono::microseconds at) {
        const double share =
            static_cast<double>((at - from).count()) / static_cast<double>(span_.count());
        return labelWidth + static_cast<int>(std::clamp(share, 0.0, 1.0) * plotWidth);
    };

    const int top = 2 * markHeight + gap;
    const int rows = bits();
    const int rowHeight = rows > 0 ? std::max((height() - top) / rows, 3) : 0;
    // The line labels, from the picture of them kept.
    if (const LabelsKey key{height(), rows, setup_.bytesPerPPI, devicePixelRatioF()};
        labelsStale_ || key != labelsKey_)
        drawLabels(key, rowHeight);
    painter.drawImage(0, 0, labels_);

    const TWatchTimeline &events = shown();
    // The first event inside the span: times only grow along the ring.
    std::size_t first = 0;
    for (std::size_t low = 0, high = events.Size(); low < high;) {
        const std::size_t middle = (low + high) / 2;
        if (events.At(middle).at < from)
            low = middle + 1;
        else
            high = middle;
        first = low;
    }
    std::size_t last = first;
    while (last < events.Size() && events.At(last).at <= until_)
        ++last;

    // Event marks, one a pixel column at most.
    const QColor eventColour = colours.color(QPalette::Highlight);
    const QColor sameColour(0xd0, 0x30, 0x30);
    eventMarks_.clear();
    sameMarks_.clear();
    int lastEventX = -1;
    int lastSameX = -1;
    for (std::size_t i = first; i < last; ++i) {
        const TTimelineEvent &event = events.At(i);
        const int x = xOf(event.at);
        int &lastX = event.same ? lastSameX : lastEventX;
        if (x == lastX)
            continue;
        lastX = x;
        const int y = event.same ? markHeight : 0;
        (event.same ? sameMarks_ : eventMarks_).emplace_back(x, y + 1, x, y + markHeight - 1);
    }
    painter.setPen(eventColour);
    painter.drawLines(eventMarks_.data(), static_cast<int>(eventMarks_.size()));
    painter.setPen(sameColour);
    painter.drawLines(sameMarks_.data(), static_cast<int>(sameMarks_.size()));

    // What each pixel column holds, from one pass over the events: the
    // bits that changed within it and their levels at its end. The traces
    // are then drawn column by column, so that a frame costs the same
    // however many events the span holds; a bit that changes in columns
    // side by side is drawn as a band, as logic analysers draw a busy line.
    using Bytes = std::array<std::uint8_t, maxEventBytes>;
    columns_.assign(static_cast<std::size_t>(plotWidth) + 1, Column{});
    const auto columnOf = [&](std::chrono::microseconds at) {
        return static_cast<std::size_t>(xOf(at) - labelWidth);
    };
    Bytes entering{};
    std::size_t start = 0; // the first column with a known level
    if (events.Size() > 0) {
        entering = events.At(first > 0 ? first - 1 : 0).bytes;
        start = first > 0 ? 0 : columnOf(events.At(0).at);
    }
    Bytes previous = entering;
    for (std::size_t i = first; i < last; ++i) {
        const Bytes &bytes = events.At(i).bytes;
        Column &column = columns_.at(columnOf(events.At(i).at));
        for (std::size_t b = 0; b < maxEventBytes; ++b)
            column.changed.at(b) |= static_cast<std::uint8_t>(bytes.at(b) ^ previous.at(b));
        column.level = bytes;
        previous = bytes;
    }
    const std::size_t end = columnOf(until_);

    // The ports told apart by their band.
    for (int row = 8; row < rows; row += 16)
        painter.fillRect(labelWidth, top + row * rowHeight, plotWidth, rowHeight * 8,
                         colours.color(QPalette::AlternateBase));

    // A trace per bit: bit 7 of the first port on top.
    const QColor traceColour = colours.color(QPalette::Text);
    lines_.clear();
    for (int row = 0; row < rows; ++row) {
        const auto byte = static_cast<std::size_t>(row / 8);
        const int bit = 7 - row % 8;
        const int y = top + row * rowHeight;
        const int high = y + 1;
        const int low = y + rowHeight - 2;
        if (events.Size() == 0)
            continue; // nothing to draw yet
        const auto changed = [&](std::size_t c) {
            return (columns_.at(c).changed.at(byte) >> bit & 1) != 0;
        };
        const auto xAt = [&](std::size_t c) { return labelWidth + static_cast<int>(c); };
        bool level = (entering.at(byte) >> bit & 1) != 0;
        for (std::size_t c = start; c <= end;) {
            const std::size_t from = c;
            if (!changed(c)) {
                while (c <= end && !changed(c))
                    ++c;
                const int yLevel = level ? high : low;
                lines_.emplace_back(xAt(from), yLevel, xAt(std::min(c, end)), yLevel);
                continue;
            }
            while (c <= end && changed(c)) {
                level = (columns_.at(c).level.at(byte) >> bit & 1) != 0;
                ++c;
            }
            if (c - from == 1)
                lines_.emplace_back(xAt(from), high, xAt(from), low);
            else
                painter.fillRect(xAt(from), high, static_cast<int>(c - from), low - high + 1,
                                 traceColour);
        }
    }
    painter.setPen(traceColour);
    painter.drawLines(lines_.data(), static_cast<int>(lines_.size()));
}
