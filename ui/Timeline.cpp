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
    // The labels' and the traces' pictures cover it but for its right edge.
    setAttribute(Qt::WA_OpaquePaintEvent);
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
    plot_.Invalidate(); // other events shown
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
    const int plotWidth = std::max(width() - 2 - labelWidth, 1);
    const int top = 2 * markHeight + gap;
    const int rows = bits();
    const int rowHeight = rows > 0 ? std::max((height() - top) / rows, 3) : 0;
    // The line labels, from the picture of them kept.
    if (const LabelsKey key{height(), rows, setup_.bytesPerPPI, devicePixelRatioF()};
        labelsStale_ || key != labelsKey_)
        drawLabels(key, rowHeight);
    painter.drawImage(0, 0, labels_);
    const TTimelinePlot::Layout layout{QSize(plotWidth, height()), rows, top, rowHeight,
                                       markHeight};
    const TTimelinePlot::Colours plotColours{
        colours.color(QPalette::Base).rgb(), colours.color(QPalette::AlternateBase).rgb(),
        colours.color(QPalette::Text).rgb(), colours.color(QPalette::Highlight).rgb(),
        qRgb(0xd0, 0x30, 0x30)};
    painter.drawImage(labelWidth, 0, plot_.Draw(shown(), until_, span_, layout, plotColours));
    painter.fillRect(labelWidth + plotWidth, 0, width() - labelWidth - plotWidth, height(),
                     colours.brush(backgroundRole()));
}
