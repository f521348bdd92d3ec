#pragma once

#include "LiveWatch.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <utility>

class QLabel;
class TFigurePanel;
class QPushButton;
class TBitLamps;
class TFrameClock;
class TFramePacer;
class TTimeline;

// The watch view: a window of its own that follows the main window's
// watch, once a frame: its figures (cos-watch's summary, as it stands), a
// lamp per input bit and a timeline of the last events. It only reads the
// watch; closing it changes nothing. After a watch has ended its message and
// figures stay until the next begins.
class TWatchView : public QWidget {
    Q_OBJECT
public:
    // The figures, in the order shown.
    enum class Figure {
        events,
        sinceLast,
        meanRate,
        recentRate,
        same,
        intervalMin,
        intervalMedian,
        intervalP99,
        intervalMax,
    };
    static constexpr std::size_t figureCount = 9;
    // What a figure's text is made from (see refresh).
    using FigureKey = std::pair<std::int64_t, std::int64_t>;

    // Its frames come from the clock (the main window's).
    TWatchView(const TLiveWatch &watch, TFrameClock &frames, QWidget *parent = nullptr);

    // The watch began or ended: shown at the next frame.
    void Wake();

    // What the view shows, as text (as screen readers get it).
    [[nodiscard]] QString StateText() const;
    [[nodiscard]] QString FigureText(Figure figure) const;
    [[nodiscard]] const TBitLamps &Lamps() const { return *lamps_; }
    [[nodiscard]] TTimeline &Timeline() const { return *timeline_; }
    [[nodiscard]] const TLiveWatch &Watch() const noexcept { return watch_; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The figures as they stand: true while they keep changing.
    bool refresh();
    template <typename Text>
    void setFigure(Figure figure, const FigureKey &key, const Text &text);
    void showSpan();

    const TLiveWatch &watch_;
    QLabel *state_;
    TFigurePanel *figures_;
    TBitLamps *lamps_;
    QPushButton *pause_;
    QLabel *span_;
    TTimeline *timeline_;
    TFramePacer *pacer_;
    bool watching_ = false;  // at the last refresh
    bool stateStale_ = true; // a watch began or ended since
    // None yet: the first refresh makes every text.
    std::array<FigureKey, figureCount> shownKeys_;
};
