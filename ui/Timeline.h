#pragma once

#include "RecordWriter.h"
#include "TimelinePlot.h"
#include "WatchTimeline.h"

#include <QPixmap>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

// The last seconds of a watch, as a logic analyser draws them: a trace per
// watched input bit in a row of at most 20 px, time running to the right,
// the newest at the right edge; above them a mark per event, the events
// with no visible change marked on a line of their own. Paused, it keeps
// the picture it had (a copy of the events, made once) while the watch goes
// on; the mouse wheel zooms in time. As time passes, what is shown is
// scrolled on the screen by the columns passed (QWidget::scroll: on X11 the
// server moves the pixels) and only the new columns are drawn.
class TTimeline : public QWidget {
    Q_OBJECT
public:
    // The span shown is the first one halved or doubled some times.
    static constexpr std::chrono::microseconds firstSpan{5'000'000};
    static constexpr std::chrono::microseconds shortestSpan = firstSpan / 256; // 20 ms
    static constexpr std::chrono::microseconds longestSpan = firstSpan * 16;   // 80 s

    TTimeline(const TWatchTimeline &events, QWidget *parent = nullptr);

    // The watch's set-up (which bits there are) and the time of the right
    // edge, since the watch began; repaints unless paused.
    void Show(const TWatchSetup &setup, std::chrono::microseconds until);
    // A new watch: its events from nothing.
    void Restart();
    void SetPaused(bool paused);
    [[nodiscard]] bool Paused() const noexcept { return paused_; }
    // Halves (steps > 0) or doubles the span shown, per step.
    void Zoom(int steps);
    [[nodiscard]] std::chrono::microseconds Span() const noexcept { return span_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    [[nodiscard]] const TWatchTimeline &shown() const noexcept;
    [[nodiscard]] int bits() const noexcept;
    void describe();
    // What the label column depends on; a frame draws it again only when
    // that differs.
    struct LabelsKey {
        int height = 0;
        int rows = 0;
        int bytesPerPPI = 0;
        qreal pixelRatio = 0;
        bool operator==(const LabelsKey &) const = default;
    };
    void drawLabels(const LabelsKey &key, int rowHeight);
    [[nodiscard]] int plotWidth() const noexcept;
    [[nodiscard]] TTimelinePlot::Layout layout() const noexcept;
    [[nodiscard]] TTimelinePlot::Colours colours() const;
    // What the plot on the screen was drawn with: while it holds, the
    // plot moves by scrolling.
    struct PlotKey {
        TTimelinePlot::Layout layout;
        TTimelinePlot::Colours colours;
        std::chrono::microseconds span{0};
        bool operator==(const PlotKey &) const = default;
    };
    [[nodiscard]] PlotKey plotKey() const;

    const TWatchTimeline &live_;
    TWatchTimeline frozen_; // the events while paused
    bool paused_ = false;
    TWatchSetup setup_;
    std::chrono::microseconds until_{0};
    std::chrono::microseconds span_{firstSpan};
    int wheelAngle_ = 0;               // the part of a wheel step not taken yet
    TTimelinePlot plot_;               // draws the traces and marks
    TTimelinePlot::Column right_ = 0;  // the column at the right edge
    std::optional<PlotKey> shownPlot_; // none: drawn anew at the next paint
    QPixmap labels_;                   // the label column
    LabelsKey labelsKey_;
    bool labelsStale_ = true; // the font, the palette or the style changed
};
