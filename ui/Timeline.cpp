/*
 * Shows a watch's events as bit traces below event marks, beside a column of labels. Show moves
 * the right edge to the given time; while shownPlot_ equals the present plotKey, it scrolls the
 * plot and has only the newest columns painted, otherwise everything. Columns are numbered from
 * the start of the watch on a grid set by span and plot width, so a change of either makes the
 * picture on the screen useless for scrolling. Painting reads the live events, or the copy taken
 * when the pause began.
 */
#include "Timeline.h"

#include "Painting.h"

#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int labelWidth = 64;
constexpr int markHeight = 10; // each of the two lines of event marks
constexpr int gap = 4;
constexpr int maxRowHeight = 20;

QString spanText(std::chrono::microseconds span)
{
    // 2,500,000 gives "2.5 s", and 19,531 gives "19.5 ms".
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
    // Each paint fills what it paints: the labels' picture, the traces, the blank.
    setAttribute(Qt::WA_OpaquePaintEvent);
    describe();
}

void TTimeline::Show(const TWatchSetup &setup, std::chrono::microseconds until)
{
    if (paused_)
        return;
    // Compared before setup_ is replaced, because bits() reads it.
    const bool resized = bits() != static_cast<int>(setup.layout.WatchedBits());
    setup_ = setup;
    until_ = until;
    if (resized) {
        updateGeometry();
        shownPlot_.reset();
    }
    const int width = plotWidth();
    const TTimelinePlot::Column right = TTimelinePlot::ColumnOf(until, span_, width);
    // With 5 s over 500 columns, a column is 10 ms: going from 1.000 s to 1.033 s moves the edge
    // from column 100 to 103, a shift of 3.
    const TTimelinePlot::Column shift = right - right_;
    right_ = right;
    // A negative shift means that time went back, and one of the plot's width or more leaves
    // nothing on the screen to keep.
    if (!shownPlot_ || *shownPlot_ != plotKey() || shift < 0 || shift >= width) {
        shownPlot_.reset();
        update();
        return;
    }
    const QRect plot(QPoint(labelWidth, 0), layout().size);
    const auto columns = static_cast<int>(shift);
    if (columns > 0)
        scroll(-columns, 0, plot);
    // The columns scrolled in, and the one that was the last: it may have
    // had events since.
    update(QRect(plot.right() - columns, 0, columns + 1, plot.height()));
}

void TTimeline::Restart()
{
    // The new watch counts its time, and so its columns, from zero again.
    right_ = 0;
    shownPlot_.reset();
    update();
}

void TTimeline::SetPaused(bool paused)
{
    if (paused == paused_)
        return;
    if (paused)
        frozen_ = live_; // same size: the copy reuses the storage it has
    paused_ = paused;
    shownPlot_.reset(); // other events shown
    describe();
    update();
}

void TTimeline::Zoom(int steps)
{
    // Tested before each step, so the span stays within its limits: eight halvings take 5,000,000
    // to 19,531 microseconds, which is shortestSpan in whole microseconds, and a ninth is refused.
    for (; steps > 0 && span_ / 2 >= shortestSpan; --steps)
        span_ /= 2;
    for (; steps < 0 && span_ * 2 <= longestSpan; ++steps)
        span_ *= 2;
    // The same time has another column number at the new span; with the old number the plot would
    // show another time.
    right_ = TTimelinePlot::ColumnOf(until_, span_, plotWidth());
    shownPlot_.reset();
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
    // Only the labels need the flag: the plot's colours are part of its key.
    if (ChangesLook(*event))
        labelsStale_ = true;
    QWidget::changeEvent(event);
}

void TTimeline::drawLabels(const LabelsKey &key, int rowHeight)
{
    // The pixmap is made in device pixels, and at least one high, since a painter cannot draw on a
    // null pixmap.
    labels_ = QPixmap(QSize(labelWidth, std::max(key.height, 1)) * key.pixelRatio);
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
    const TWatchLayout layout(3, key.bytesPerPPI);
    for (int row = 0; row < key.rows; ++row) {
        const auto byte = static_cast<std::size_t>(row / 8);
        // Bit 7 comes first in each byte: row 10 is byte 1, bit 5. TTimelinePlot::Draw orders its
        // traces the same way, and the two must agree.
        const int bit = 7 - row % 8;
        const int y = top + row * rowHeight;
        // When the rows are lower than the text, only bit 7 of each byte is labelled, and its text
        // reaches down over the rows below it.
        if (bit == 7 || rowHeight >= metrics.height())
            painter.drawText(QRect(0, y, labelWidth - 4, std::max(rowHeight, metrics.height())),
                             Qt::AlignRight | Qt::AlignTop,
                             QStringLiteral("%1 %2 %3")
                                 .arg(layout.PpiOf(byte))
                                 .arg(QLatin1Char(layout.PortOf(byte)))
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
    return static_cast<int>(setup_.layout.WatchedBits());
}

QSize TTimeline::sizeHint() const
{
    // 24 bits ask for 24 + 24 * 14 = 360 pixels, 72 bits for 24 + 72 * 8 = 600.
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
    // Three moves of 50 add up to 150: one step is taken and 30 is kept. Division rounds towards
    // zero, so -150 likewise gives -1 and keeps -30.
    const int steps = wheelAngle_ / 120;
    wheelAngle_ -= steps * 120;
    if (steps != 0)
        Zoom(steps);
    event->accept();
}

int TTimeline::plotWidth() const noexcept
{
    // Two pixels at the right edge stay blank; the minimum of 1 keeps a plot in a widget narrower
    // than its labels.
    return std::max(width() - 2 - labelWidth, 1);
}

TTimelinePlot::Layout TTimeline::layout() const noexcept
{
    const int top = 2 * markHeight + gap;
    const int rows = bits();
    // A few bits do not make rows of a hand's breadth: what is left below
    // them stays blank, and is never scrolled.
    const int rowHeight = rows > 0 ? std::clamp((height() - top) / rows, 3, maxRowHeight) : 0;
    // Rows never get lower than 3 pixels, so they may need more than the widget has: 72 rows at a
    // height of 150 would reach 240, and the plot is cut at 150.
    return {QSize(plotWidth(), std::min(top + rows * rowHeight, height())), rows, top, rowHeight,
            markHeight};
}

TTimelinePlot::Colours TTimeline::colours() const
{
    const QPalette &colours = palette();
    return {colours.color(QPalette::Base).rgb(), colours.color(QPalette::AlternateBase).rgb(),
            colours.color(QPalette::Text).rgb(), colours.color(QPalette::Highlight).rgb(),
            qRgb(0xd0, 0x30, 0x30)};
}

TTimeline::PlotKey TTimeline::plotKey() const
{
    return {layout(), colours(), span_};
}

void TTimeline::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    const TTimelinePlot::Layout plotLayout = layout();
    // The line labels, from the picture of them kept.
    if (dirty.left() < labelWidth) {
        // The labels are drawn again only when their key or their look changed; a strip at the
        // right edge does not even get here.
        if (const LabelsKey key{height(), plotLayout.rows,
                                static_cast<int>(setup_.layout.BytesPerPPI()), devicePixelRatioF()};
            labelsStale_ || key != labelsKey_)
            drawLabels(key, plotLayout.rowHeight);
        painter.drawPixmap(0, 0, labels_);
    }
    const int width = plotLayout.size.width();
    const QRect plot(QPoint(labelWidth, 0), plotLayout.size);
    if (const QRect part = dirty & plot; !part.isEmpty()) {
        const int from = part.left() - labelWidth;
        // The plot's last column is right_: with a width of 574, right_ at 1000 and from at 570,
        // the strip covers columns 997 to 1000.
        const TTimelinePlot::Column first = right_ - width + 1 + from;
        plot_.Draw(painter, QPoint(part.left(), 0), shown(), first, part.width(), span_, plotLayout,
                   colours());
        // Only a paint from the plot's first column to its last records the key; a strip alone
        // says nothing about the columns left of it.
        if (part.left() == plot.left() && part.width() == plot.width())
            shownPlot_ = plotKey();
    }
    // Beside the plot and below it, when they are to be painted: a painter
    // clips a fill that lies outside the dirty part only after its own work.
    const QBrush &background = palette().brush(backgroundRole());
    // The first strip runs the full height beside the plot, and the second ends at the plot's
    // right edge, so no pixel is filled twice.
    for (const QRect &blank :
         {QRect(QPoint(plot.right() + 1, 0), QPoint(rect().right(), rect().bottom())),
          QRect(QPoint(labelWidth, plot.bottom() + 1), QPoint(plot.right(), rect().bottom()))})
        if (const QRect part = blank & dirty; !part.isEmpty())
            painter.fillRect(part, background);
}
