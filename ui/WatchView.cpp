/*
 * Builds the watch window and keeps its widgets in step with the watch. The constructor makes the
 * widgets first and the pacer after them, since a refresh writes to the widgets. From then on
 * refresh alone reads the watch's figures: it hands them to the state line, the figure panel, the
 * lamps and the timeline, and tells the pacer whether the watch still runs. Painting asks for
 * another frame while it runs; Wake asks for one when a watch begins or ends or the pause is
 * switched. Figure texts are cached by a key, so an unchanged figure costs only a comparison.
 */
#include "WatchView.h"

#include "AccessibleRoles.h"
#include "BitLamps.h"
#include "FigurePanel.h"
#include "FramePacer.h"
#include "Timeline.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// The figures' names, in the order of TWatchView::Figure.
constexpr std::array<const char *, TWatchView::figureCount> figureNames{
    "Events",
    "Since the last event",
    "Mean rate",
    "Rate over the last second",
    "Events with no visible change",
    "Time between events: min",
    "Time between events: median",
    "Time between events: 99th percentile",
    "Time between events: max",
};

// One decimal, to which keyOfRate must round too: 2.26 reads "2.3 events/s".
QString rateText(double rate)
{
    return QStringLiteral("%1 events/s").arg(rate, 0, 'f', 1);
}

// A missing interval reads "none", one of zero "0 µs"; keyOf keeps the two apart as well.
QString intervalText(const std::optional<std::chrono::microseconds> &interval)
{
    return interval ? QStringLiteral("%1 µs").arg(interval->count()) : QStringLiteral("none");
}

QString stateText(const TLiveFigures &figures)
{
    // Tested before watching, so that a view opened before the first watch gets the hint and not
    // an end message.
    if (!figures.begun)
        return QStringLiteral("No watch yet: press Go in the main window.");
    if (!figures.watching)
        return figures.endMessage;
    const TWatchSetup &setup = figures.setup;
    return QStringLiteral("Watching card %1, %2, %3 PPI%4")
        .arg(setup.card)
        .arg(setup.scheme)
        .arg(setup.layout.Ppis())
        .arg(setup.layout.Ppis() == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// The view keeps a reference to the watch, which must outlive it. Qt::Window makes it a window of
// its own even with a parent.
TWatchView::TWatchView(const TLiveWatch &watch, TFrameClock &frames, QWidget *parent)
    : QWidget(parent, Qt::Window), watch_(watch)
{
    InstallAccessibleRoles();
    setObjectName(QStringLiteral("WatchView"));
    setWindowTitle(QStringLiteral("cos-tester: watch view"));
    // The main window alone decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto *const layout = new QVBoxLayout(this);
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("WatchState"));
    state_->setAccessibleName(QStringLiteral("Watch"));
    layout->addWidget(state_);

    auto *const top = new QHBoxLayout;
    QStringList names;
    for (const char *const name : figureNames)
        names.append(QLatin1String(name));
    // The panel's rows follow figureNames, and setFigure finds a row by the enum's value: a new
    // Figure needs its name at the same place and a larger figureCount.
    figures_ = new TFigurePanel(names, this);
    figures_->setObjectName(QStringLiteral("Figures"));
    figures_->setAccessibleName(QStringLiteral("Figures"));
    top->addWidget(figures_, 0, Qt::AlignTop);
    lamps_ = new TBitLamps(this);
    lamps_->setObjectName(QStringLiteral("BitLamps"));
    lamps_->setAccessibleName(QStringLiteral("Inputs"));
    top->addSpacing(24);
    top->addWidget(lamps_);
    top->addStretch(1);
    layout->addLayout(top);

    auto *const controls = new QHBoxLayout;
    pause_ = new QPushButton(QStringLiteral("Pause"), this);
    pause_->setObjectName(QStringLiteral("PauseButton"));
    // The checked state is the pause itself: a click and the Space key both end in toggled, where
    // the work is done.
    pause_->setCheckable(true);
    auto *const zoomIn = new QPushButton(QStringLiteral("Zoom in"), this);
    zoomIn->setObjectName(QStringLiteral("ZoomInButton"));
    auto *const zoomOut = new QPushButton(QStringLiteral("Zoom out"), this);
    zoomOut->setObjectName(QStringLiteral("ZoomOutButton"));
    span_ = new QLabel(this);
    span_->setObjectName(QStringLiteral("TimelineSpan"));
    span_->setAccessibleName(QStringLiteral("Timeline span"));
    controls->addWidget(pause_);
    controls->addWidget(zoomIn);
    controls->addWidget(zoomOut);
    controls->addWidget(span_, 1);
    layout->addLayout(controls);

    timeline_ = new TTimeline(watch_.Timeline(), this);
    timeline_->setObjectName(QStringLiteral("Timeline"));
    layout->addWidget(timeline_, 1);

    // Captures only this, so the copies held by the connections outlive the constructor. The label
    // is renewed after the zoom, as it takes its text from the timeline.
    const auto zoom = [this](int steps) {
        timeline_->Zoom(steps);
        showSpan();
    };
    connect(zoomIn, &QPushButton::clicked, this, [zoom] { zoom(1); });
    connect(zoomOut, &QPushButton::clicked, this, [zoom] { zoom(-1); });
    // Where plus is the shifted equals key, Equal zooms in without Shift.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, [zoom] { zoom(1); });
    connect(new QShortcut(QKeySequence(Qt::Key_Minus), this), &QShortcut::activated, this,
            [zoom] { zoom(-1); });
    // Not the button's own shortcut: a new text gives a button a new one.
    connect(new QShortcut(QKeySequence(Qt::Key_Space), this), &QShortcut::activated, pause_,
            &QPushButton::toggle);
    // Closing only hides the window, as WA_DeleteOnClose is not set here; TWatchViewer can show
    // the same view again.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
    // SetPaused comes before showSpan, which reads the timeline's description. Wake is needed
    // because without a running watch no frame would come by itself.
    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        timeline_->SetPaused(paused);
        pause_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        showSpan();
        Wake();
    });

    // A fill of {0, 0} would equal the key of 0 events or of a missing interval, and their texts
    // would never be set.
    shownKeys_.fill({std::numeric_limits<std::int64_t>::min(), 0});
    pacer_ = new TFramePacer(*this, frames, [this] { return refresh(); });
    showSpan();
    refresh();
}

// The flag is set first, as the refresh may run right here: when the pacer turns the request down,
// the view is brought up to date at once.
void TWatchView::Wake()
{
    stateStale_ = true;
    if (!pacer_->RequestFrame())
        refresh();
}

// The figures may be old after a time hidden, so they are renewed before the window is painted.
void TWatchView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void TWatchView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Frames go on while the watch runs, also when no event comes (the time
    // since the last one grows); a window shown again starts them.
    if (watch_.Watching())
        pacer_->RequestFrame();
}

void TWatchView::showSpan()
{
    span_->setText(timeline_->accessibleDescription());
}

namespace {

// What a figure's text is made from, rounded as the text rounds it: a new
// text is made only when that differs (a storm's frame changes few of them).
TWatchView::FigureKey keyOf(const std::optional<std::chrono::microseconds> &interval)
{
    // None gives {0, 0}, an interval of 0 µs {1, 0}, one of 250 µs {1, 250}.
    return {interval.has_value() ? 1 : 0, interval.value_or(std::chrono::microseconds(0)).count()};
}

TWatchView::FigureKey keyOfRate(double rate)
{
    // Rates of 2.26 and 2.31 both give 23, and both read "2.3", so no new text is made between
    // them.
    return {std::llround(rate * 10), 0};
}

} // namespace

bool TWatchView::refresh()
{
    // One instant serves both Figures and Since, so that the figures and the timeline stand at the
    // same time.
    const auto now = TLiveWatch::Clock::now();
    const TLiveFigures figures = watch_.Figures(now);
    const TWatchSummary &summary = figures.summary;
    // It changes when a watch begins or ends, which wakes the view.
    if (stateStale_) {
        stateStale_ = false;
        // The text can be the same, as when the pause button woke the view; then the label and its
        // description are left alone.
        if (const QString state = stateText(figures); state_->text() != state) {
            state_->setText(state);
            state_->setAccessibleDescription(state);
        }
    }
    setFigure(Figure::events, {static_cast<std::int64_t>(summary.events), 0},
              [&] { return QString::number(summary.events); });
    // The key counts whole milliseconds, as the text shows three decimals: 1234567 µs gives {1,
    // 1235} and "1.235 s".
    const auto since = figures.sinceLastEvent;
    setFigure(Figure::sinceLast,
              {since.has_value() ? 1 : 0,
               since ? std::llround(static_cast<double>(since->count()) / 1e3) : 0},
              [&] {
                  return since ? QStringLiteral("%1 s").arg(
                             static_cast<double>(since->count()) / 1e6, 0, 'f', 3)
                               : QStringLiteral("no event yet");
              });
    setFigure(Figure::meanRate, keyOfRate(summary.meanRate),
              [&] { return rateText(summary.meanRate); });
    setFigure(Figure::recentRate, keyOfRate(figures.recentRate),
              [&] { return rateText(figures.recentRate); });
    // The share is part of the key because it moves with each event even while sameEvents stands
    // still: 3 of 40 gives {3, 75} and "3 (7.5 %)". The -1 keeps "0", for no events, apart from "0
    // (0.0 %)".
    const double sameShare = 100.0 * summary.SameShare();
    setFigure(Figure::same,
              {static_cast<std::int64_t>(summary.sameEvents),
               summary.events == 0 ? -1 : std::llround(sameShare * 10)},
              [&] {
                  return summary.events == 0 ? QStringLiteral("0")
                                             : QStringLiteral("%1 (%2 %)")
                                                   .arg(summary.sameEvents)
                                                   .arg(sameShare, 0, 'f', 1);
              });
    const std::array<std::pair<Figure, const std::optional<std::chrono::microseconds> *>, 4>
        intervals{{{Figure::intervalMin, &summary.intervalMin},
                   {Figure::intervalMedian, &summary.intervalMedian},
                   {Figure::intervalP99, &summary.intervalP99},
                   {Figure::intervalMax, &summary.intervalMax}}};
    for (const auto &shown : intervals) {
        const std::optional<std::chrono::microseconds> &interval = *shown.second;
        setFigure(shown.first, keyOf(interval), [&interval] { return intervalText(interval); });
    }
    lamps_->Show(figures);
    // watching_ still holds the last refresh's state, so this is true once as a watch begins.
    // Restart comes before Show, which then gets the new setup.
    if (figures.watching && !watching_)
        timeline_->Restart();
    watching_ = figures.watching;
    timeline_->Show(figures.setup, watch_.Since(now));
    return figures.watching;
}

// text is called only when the key differs, so the key must cover everything the text depends on;
// whatever it leaves out would stay stale on the screen.
template <typename Text>
void TWatchView::setFigure(Figure figure, const FigureKey &key, const Text &text)
{
    const auto index = static_cast<std::size_t>(figure);
    if (shownKeys_.at(index) == key)
        return;
    shownKeys_.at(index) = key;
    figures_->SetValue(index, text());
}

// Reads the label, not the watch, so it gives the state as of the last refresh.
QString TWatchView::StateText() const
{
    return state_->text();
}

QString TWatchView::FigureText(Figure figure) const
{
    return figures_->Value(static_cast<std::size_t>(figure));
}
