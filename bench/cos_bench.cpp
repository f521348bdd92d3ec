// Measures the tool against the limits of the machine it runs on, all in one
// run, with the floors measured side by side and interleaved with the paths:
//  - the per-event path (driver return, hand-off to the main thread, readout,
//    next wait) against a condition-variable ping-pong and Qt's own blocking
//    queued call;
//  - heap allocations per event, outside the frames and per frame;
//  - CPU per event at modest rates (with the X server's share) and the
//    card's blind time (no wait pending) against bare Qt readouts of the
//    same driver, also while the windows are resized;
//  - Stop, from the click to the set-up controls enabled again;
//  - start-up time and peak memory against a minimal Qt Widgets program.
#include "AllocationCounter.h"
#include "BareReadout.h"
#include "CpuClock.h"
#include "FrameClock.h"
#include "MainUnit.h"
#include "RadioGroup.h"
#include "SecondWindow.h"
#include "SimCards.h"
#include "StalledReader.h"
#include "StatusBar.h"
#include "veldran.h"
#include "veldran_sim.h"

#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Summary {
    double median = 0;
    double min = 0;
    double max = 0;
};

Summary summarize(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.front(), samples.back()};
}

QJsonObject toJson(const Summary &summary)
{
    return {{"median", summary.median}, {"min", summary.min}, {"max", summary.max}};
}

double nanosecondsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void runEventLoop(milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// The event loop for a measured while: its own objects and timer exist before
// the measurement starts, so what the measurement counts is what the loop
// serves.
class MeasuredLoop {
public:
    explicit MeasuredLoop(milliseconds duration)
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &loop_, &QEventLoop::quit);
        timer_.start(duration);
    }

    void Run() { loop_.exec(); }

private:
    QEventLoop loop_;
    QTimer timer_;
};

// One round trip between the main thread and a worker through a mutex and a
// condition variable: the cost of any blocking cross-thread hand-off.
double conditionVariableFloor(milliseconds window)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool workersTurn = false;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return workersTurn || stop; });
            if (stop)
                return;
            workersTurn = false;
            changed.notify_all();
        }
    });
    std::uint64_t trips = 0;
    const auto start = Clock::now();
    auto now = start;
    {
        std::unique_lock lock(mutex);
        while ((now = Clock::now()) - start < window) {
            workersTurn = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !workersTurn; });
            ++trips;
        }
        stop = true;
    }
    changed.notify_all();
    worker.join();
    return nanosecondsSince(start, now) / static_cast<double>(trips);
}

// Qt's own blocking queued call from a worker to the main thread, running
// work there each time.
double qtBlockingCallFloor(milliseconds window, const std::function<void()> &work)
{
    QObject receiver;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> calls{0};
    std::thread worker([&] {
        while (!stop) {
            QMetaObject::invokeMethod(&receiver, work, Qt::BlockingQueuedConnection);
            ++calls;
        }
        done = true;
    });
    runEventLoop(milliseconds(20));
    const std::uint64_t before = calls;
    const auto start = Clock::now();
    runEventLoop(window);
    const std::uint64_t after = calls;
    const auto end = Clock::now();
    stop = true;
    while (!done)
        QCoreApplication::processEvents();
    worker.join();
    return nanosecondsSince(start, end) / static_cast<double>(after - before);
}

struct PathCase {
    const char *name;
    int scheme; // SchemeRadios position: 0 M3X (3 bytes), 1 TAVO (1 byte)
    int ppis;
};

constexpr PathCase pathCases[] = {
    {"TAVO, 1 PPI", 1, 1},
    {"TAVO, 3 PPIs", 1, 3},
    {"M3X, 1 PPI", 0, 1},
    {"M3X, 3 PPIs", 0, 3},
};

// The application of the benchmark: tells a frame's work (the platform's
// request to paint, the paint itself) from the rest of the main thread's, for
// the allocation counts, and counts the frames.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::Paint: {
            if (receiver->isWindowType() && event->type() == QEvent::UpdateRequest)
                ++frames_;
            const FrameScope frame;
            return QApplication::notify(receiver, event);
        }
        case QEvent::Timer:
            // A window's timer delivers the platform's frames, the frame
            // clock's those of the windows' own.
            if (receiver->isWindowType() || receiver->inherits("TFrameClock")) {
                if (!receiver->isWindowType())
                    ++frames_;
                const FrameScope frame;
                return QApplication::notify(receiver, event);
            }
            break;
        default:
            break;
        }
        return QApplication::notify(receiver, event);
    }

    [[nodiscard]] static std::uint64_t Frames()
    {
        return static_cast<BenchApplication *>(instance())->frames_;
    }

private:
    std::uint64_t frames_ = 0;
};

// Allocations and frames over a measured stretch, per event.
struct AllocationSample {
    double worker = 0;    // per event, the other threads but Qt's own
    double main = 0;      // per event, the main thread outside frames
    double qtThreads = 0; // per event, Qt's own threads (the X connection's reader)
    double perFrame = 0;  // the main thread's in frames, per frame
    double frames = 0;    // frames per second
};

class AllocationMeter {
public:
    AllocationMeter() : counts_(allocationCounts()), frames_(BenchApplication::Frames()) {}

    [[nodiscard]] AllocationSample Per(double events, double seconds) const
    {
        const AllocationCounts now = allocationCounts();
        const auto frames = static_cast<double>(BenchApplication::Frames() - frames_);
        return {static_cast<double>(now.others - counts_.others) / events,
                static_cast<double>(now.main - counts_.main) / events,
                static_cast<double>(now.qtThreads - counts_.qtThreads) / events,
                frames > 0 ? static_cast<double>(now.frames - counts_.frames) / frames : 0,
                frames / seconds};
    }

private:
    AllocationCounts counts_;
    std::uint64_t frames_;
};

struct AllocationRow {
    Summary worker;
    Summary main;
    Summary qtThreads;
    Summary perFrame;
    Summary frames;
};

AllocationRow summarize(const std::vector<AllocationSample> &samples)
{
    std::vector<double> worker, main, qtThreads, perFrame, frames;
    for (const AllocationSample &sample : samples) {
        worker.push_back(sample.worker);
        main.push_back(sample.main);
        qtThreads.push_back(sample.qtThreads);
        perFrame.push_back(sample.perFrame);
        frames.push_back(sample.frames);
    }
    return {summarize(worker), summarize(main), summarize(qtThreads), summarize(perFrame),
            summarize(frames)};
}

QJsonObject toJson(const AllocationRow &row)
{
    return {{"worker_per_event", toJson(row.worker)},
            {"main_per_event_outside_frames", toJson(row.main)},
            {"qt_threads_per_event", toJson(row.qtThreads)},
            {"main_per_frame", toJson(row.perFrame)},
            {"frames_per_second", toJson(row.frames)}};
}

struct PathSample {
    double nsPerEvent;
    AllocationSample allocations;
};

// The full road of one interrupt, events back to back from the simulator.
PathSample perEventPath(TMainForm &form, const PathCase &pathCase, milliseconds window)
{
    form.SchemeRadios->SetItemIndex(pathCase.scheme);
    form.CountRadios->SetItemIndex(pathCase.ppis - 1);
    vsim_set_storm(0, 1);
    form.GoButton->click();
    runEventLoop(milliseconds(20));
    MeasuredLoop loop(window);
    vsim_stats before{};
    vsim_get_stats(0, &before);
    const AllocationMeter allocations;
    const auto start = Clock::now();
    loop.Run();
    vsim_stats after{};
    vsim_get_stats(0, &after);
    const auto end = Clock::now();
    const auto events = static_cast<double>(after.events - before.events);
    const AllocationSample counted = allocations.Per(events, nanosecondsSince(start, end) / 1e9);
    form.StopButton->click();
    vsim_set_storm(0, 0);
    return {nanosecondsSince(start, end) / events, counted};
}

struct RateSample {
    double eventsPerSecond;
    double ownNs;    // CPU per event, this process
    double serverNs; // CPU per event, the X server
    AllocationSample allocations;
    std::vector<double> blindUs; // each event's blind time, from the driver's log
};

// The blind times of a stretch of the driver's log of card 0's waits: from
// each wait that returned an event to the next call, when no wait is
// pending and the card's changes are latched together.
std::vector<double> blindTimes(std::uint32_t capacity)
{
    std::vector<vsim_wait_call> calls(capacity);
    std::uint32_t count = 0;
    vsim_read_wait_log(0, calls.data(), capacity, &count);
    std::vector<double> blind;
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        if (calls[i].event != 0)
            blind.push_back(static_cast<double>(calls[i + 1].called_ns - calls[i].returned_ns)
                            / 1000);
    }
    return blind;
}

// A window resized all the time while it lives, as a user dragging its
// corner would: one xdotool run, a new size every 10 ms through the window
// manager.
class Resizing {
public:
    Resizing(const QWidget &window, milliseconds duration)
    {
        const QString id = QString::number(window.winId());
        QStringList steps;
        for (long long step = 0; step < duration.count() / 10 + 20; ++step)
            steps << QStringLiteral("windowsize") << id
                  << QString::number(step % 2 == 0 ? 320 : 260)
                  << QString::number(step % 2 == 0 ? 300 : 256) << QStringLiteral("sleep")
                  << QStringLiteral("0.01");
        xdotool_.start(QStringLiteral("xdotool"), steps);
        if (!xdotool_.waitForStarted()) {
            std::fprintf(stderr, "xdotool did not start (scripts/deps installs it)\n");
            std::exit(1);
        }
    }
    Resizing(const Resizing &) = delete;
    Resizing &operator=(const Resizing &) = delete;
    ~Resizing()
    {
        xdotool_.kill();
        xdotool_.waitForFinished();
    }

private:
    QProcess xdotool_;
};

// A watch of card 0 while its generator makes rate changes a second: CPU
// time per event of this process and of the X server, and the blind times.
RateSample atRate(std::uint32_t rate, milliseconds window, const CpuClock &cpu,
                  const std::function<void()> &start, const std::function<void()> &stop)
{
    vsim_set_generator(0, 1'000'000 / rate);
    start();
    runEventLoop(milliseconds(50));
    MeasuredLoop loop(window);
    const auto capacity = static_cast<std::uint32_t>(rate * window.count() / 500 + 1000);
    vsim_log_waits(0, capacity);
    vsim_stats before{};
    vsim_get_stats(0, &before);
    const CpuClock::Reading cpuBefore = cpu.Read();
    const AllocationMeter allocations;
    const auto begin = Clock::now();
    loop.Run();
    vsim_stats after{};
    vsim_get_stats(0, &after);
    const CpuClock::Reading cpuAfter = cpu.Read();
    const auto end = Clock::now();
    std::vector<double> blind = blindTimes(capacity);
    vsim_log_waits(0, 0);
    const auto events = static_cast<double>(after.events - before.events);
    const double seconds = nanosecondsSince(begin, end) / 1e9;
    const AllocationSample counted = allocations.Per(events, seconds);
    stop();
    vsim_set_generator(0, 0);
    return {events / seconds, (cpuAfter.ownNs - cpuBefore.ownNs) / events,
            (cpuAfter.serverNs - cpuBefore.serverNs) / events, counted, std::move(blind)};
}

enum class StopCase { idle, storm, betweenCalls };

// Microseconds from the click on Stop to the set-up controls enabled again.
std::vector<double> stopTimes(TMainForm &form, StopCase stopCase, int count)
{
    std::vector<double> times;
    vsim_set_storm(0, stopCase == StopCase::storm);
    for (int i = 0; i < count; ++i) {
        if (stopCase == StopCase::betweenCalls)
            vsim_hold_next_wait(0);
        form.GoButton->click();
        switch (stopCase) {
        case StopCase::idle:
            vsim_wait_for(0, VSIM_PENDING, 10000);
            break;
        case StopCase::storm:
            runEventLoop(milliseconds(2));
            break;
        case StopCase::betweenCalls:
            vsim_wait_for(0, VSIM_HELD, 10000);
            break;
        }
        const auto start = Clock::now();
        form.StopButton->click();
        const auto end = Clock::now();
        if (!form.GoButton->isEnabled()
            || form.MainStatus->currentMessage() != QLatin1String("IRQ request aborted.")) {
            std::fprintf(stderr, "Stop did not end the watch\n");
            std::exit(1);
        }
        times.push_back(nanosecondsSince(start, end) / 1000);
    }
    vsim_set_storm(0, 0);
    return times;
}

struct Startup {
    double milliseconds;
    double peakKiB;
};

// Starts a program with the probe preloaded; the probe reports when its first
// window is exposed.
Startup startProgram(const QByteArray &program, const QByteArray &probe)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::vector<QByteArray> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const QByteArray variable(*entry);
        if (!variable.startsWith("LD_PRELOAD=") && !variable.startsWith("QT_QPA_PLATFORM="))
            environment.push_back(variable);
    }
    environment.emplace_back("LD_PRELOAD=" + probe);
    environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    environment.emplace_back("COS_PROBE_FD=" + QByteArray::number(pipeFds[1]));
    std::vector<char *> envp;
    envp.reserve(environment.size() + 1);
    for (QByteArray &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    QByteArray path = program;
    char *argv[] = {path.data(), nullptr};

    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, path.constData(), nullptr, nullptr, argv, envp.data()) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    close(pipeFds[1]);
    char line[128] = {};
    const ssize_t length = read(pipeFds[0], line, sizeof line - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    long long shownNs = 0;
    long peakKiB = 0;
    if (length <= 0 || std::sscanf(line, "%lld %ld", &shownNs, &peakKiB) != 2) {
        std::fprintf(stderr, "%s did not show its window\n", program.constData());
        std::exit(1);
    }
    const auto startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    return {static_cast<double>(shownNs - startNs) / 1e6, static_cast<double>(peakKiB)};
}

// cos-watch in a storm, its lines to a file: nanoseconds per event of the
// whole program (the watching thread and the output side, which analyses and
// writes after the watch too), less a one-event run's start and end.
double watchPerEvent(const QString &program, const QString &scenario, const QString &output,
                     long long events)
{
    const auto run = [&](long long count) {
        QProcess watch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELDRAN_SIM"), scenario);
        watch.setProcessEnvironment(environment);
        watch.setStandardOutputFile(output, QIODevice::Truncate);
        const auto start = Clock::now();
        watch.start(program, {QStringLiteral("--format"), QStringLiteral("csv"),
                              QStringLiteral("--num-events"), QString::number(count)});
        if (!watch.waitForFinished(60'000) || watch.exitCode() != 0) {
            std::fprintf(stderr, "cos-watch failed: %s\n",
                         watch.readAllStandardError().constData());
            std::exit(1);
        }
        const auto end = Clock::now();
        long long counted = 0;
        if (std::sscanf(watch.readAllStandardError().constData(), "cos-watch: %lld events",
                        &counted)
                != 1
            || counted != count) {
            std::fprintf(stderr, "cos-watch gave no summary\n");
            std::exit(1);
        }
        return nanosecondsSince(start, end);
    };
    const double once = run(1);
    return (run(events) - once) / static_cast<double>(events - 1);
}

// The ratio of samples to the floor measured just before them, round by
// round, and its median: the machine's pace drifts between rounds, and each
// round's floor shares its sample's pace.
double ratioByRound(const std::vector<double> &samples, const std::vector<double> &floor)
{
    std::vector<double> ratios(samples.size());
    std::transform(samples.begin(), samples.end(), floor.begin(), ratios.begin(), std::divides<>());
    return summarize(ratios).median;
}

// What the command line asks of a run.
struct Settings {
    bool quick = false;
    int rounds = 7;
    milliseconds window{300};
    QString watchBaseline; // another cos-watch build, or empty
};

// The windows the rounds measure, and cos-watch's scenario and output.
struct Windows {
    TMainForm &form;
    TMainForm &logged; // with an event log (cos-tester --log)
    TMainForm &viewed; // with its watch view open
    QString stormScenario;
    QString watchOutput;
};

// Where the windows go on the benchmark's screen (scripts/bench: 1920 x
// 1080), so that none covers another, as a person's windows are while they
// are watched: the X server draws all that is measured (what another window
// covers costs it nothing, and a watch view opened over the main windows
// covered them all). The main windows in a column at the left, the watch
// view beside them, the bare readouts at the right.
constexpr int mainColumn = 0;
constexpr int viewColumn = 300;
constexpr int bareColumn = 1300;

constexpr int rowHeight = 340; // a main window with its frame, and room

void placeWindows(const Windows &windows)
{
    int top = 0;
    for (TMainForm *window : {&windows.viewed, &windows.form, &windows.logged}) {
        window->move(mainColumn, top);
        top += rowHeight;
    }
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->inherits("TWatchView"))
            window->move(viewColumn, 0);
}

void placeBareReadouts(QWidget &first, QWidget &second)
{
    first.move(bareColumn, 0);
    if (&second != &first)
        second.move(bareColumn, 2 * rowHeight);
}

// Below the watch view.
void placeSecondWindow(QWidget &window)
{
    window.move(viewColumn, 2 * rowHeight + 100);
}

constexpr std::size_t viewedCase = std::size(pathCases) - 1; // M3X, 3 PPIs: every bit

// The per-event path, interleaved round by round with its floors: the
// window on each case, with a log, with its watch view open, and cos-watch.
struct PathFigures {
    std::vector<double> cvFloor;
    std::vector<double> qtFloor;
    std::vector<double> qtSetTextFloor;
    std::vector<std::vector<PathSample>> paths =
        std::vector<std::vector<PathSample>>(std::size(pathCases)); // by case
    std::vector<PathSample> logged;
    std::vector<PathSample> viewed;
    std::vector<double> watchNs;
    std::vector<double> baselineNs; // when a baseline cos-watch was given
};

PathFigures measurePath(const Windows &windows, const Settings &settings)
{
    PathFigures figures;
    const long long watchEvents = settings.quick ? 20'000 : 300'000;
    TCOSData data(9, 0);
    for (int round = 0; round < settings.rounds; ++round) {
        figures.cvFloor.push_back(conditionVariableFloor(settings.window));
        figures.qtFloor.push_back(qtBlockingCallFloor(settings.window, [] {}));
        figures.qtSetTextFloor.push_back(qtBlockingCallFloor(settings.window, [&] {
            for (std::uint8_t &byte : data)
                ++byte;
            windows.form.ShowCOSData(3, 3, data);
        }));
        for (std::size_t i = 0; i < std::size(pathCases); ++i)
            figures.paths[i].push_back(perEventPath(windows.form, pathCases[i], settings.window));
        // Right after its case with the view closed (the last), so that the
        // two share the machine's pace.
        MainForm = &windows.viewed;
        figures.viewed.push_back(
            perEventPath(windows.viewed, pathCases[viewedCase], settings.window));
        MainForm = &windows.logged;
        figures.logged.push_back(perEventPath(windows.logged, pathCases[0], settings.window));
        MainForm = &windows.form;
        figures.watchNs.push_back(watchPerEvent(QStringLiteral(COS_WATCH_PATH),
                                                windows.stormScenario, windows.watchOutput,
                                                watchEvents));
        if (!settings.watchBaseline.isEmpty())
            figures.baselineNs.push_back(watchPerEvent(
                settings.watchBaseline, windows.stormScenario, windows.watchOutput, watchEvents));
    }
    return figures;
}

// The programs measured at modest rates, by index: their names in the
// figures.
struct RateProgram {
    const char *name;
    const char *key;
};

constexpr std::array<RateProgram, 5> ratePrograms{{
    {"window", "window"},
    {"bare, 16 ms timer", "bare_16ms_timer"},
    {"bare, requestUpdate", "bare_request_update"},
    {"window, view open", "window_view_open"},
    {"window, second window", "window_second_window"},
}};
constexpr std::size_t windowProgram = 0;
constexpr std::size_t bare16msProgram = 1; // the floor of the ratios
constexpr std::size_t bareFramesProgram = 2;
constexpr std::size_t viewOpenProgram = 3;
constexpr std::size_t secondWindowProgram = 4; // the floor of the view's ratio
// Measured against the window alone, at 1 000 events/s only.
constexpr bool besideTheWindow(std::size_t program)
{
    return program == viewOpenProgram || program == secondWindowProgram;
}
// The order of a round: the window with its view open and the window beside
// a second window right after the window alone, so that they share the
// machine's pace.
constexpr std::array<std::size_t, ratePrograms.size()> roundOrder{
    windowProgram, viewOpenProgram, secondWindowProgram, bare16msProgram, bareFramesProgram};

// One rate, still or while the windows are resized, and its samples of
// each program.
struct RateRun {
    std::uint32_t rate;
    milliseconds window;
    bool resizing;
    std::array<std::vector<RateSample>, ratePrograms.size()> samples; // by program

    // The window with its watch view open runs at 1 000 events/s, still,
    // against the window alone.
    [[nodiscard]] bool Runs(std::size_t program) const
    {
        return !besideTheWindow(program) || (rate == 1000 && !resizing);
    }
};

struct RateFigures {
    std::vector<RateRun> runs;
    bool serverCounted = false;
};

// CPU per event and blind time at modest rates, the window (TAVO, 1 PPI)
// against two bare readouts, interleaved; each rate once more while the
// windows are resized all the time.
RateFigures measureRates(const Windows &windows, const Settings &settings)
{
    TMainForm &form = windows.form;
    TMainForm &viewed = windows.viewed;
    const CpuClock cpu;
    BareReadout bare16ms(BareReadout::Pace::timer16ms);
    BareReadout bareFrames(BareReadout::Pace::frameRequest);
    SecondWindow second(*form.findChild<TFrameClock *>());
    bare16ms.show();
    bareFrames.show();
    second.show();
    placeBareReadouts(bare16ms, bareFrames);
    placeSecondWindow(second);
    runEventLoop(milliseconds(100));
    for (TMainForm *window : {&form, &viewed}) {
        window->SchemeRadios->SetItemIndex(1);
        window->CountRadios->SetItemIndex(0);
    }
    struct Program {
        QWidget &window;
        std::function<void()> start;
        std::function<void()> stop;
    };
    const std::array<Program, ratePrograms.size()> programs{{
        {form, [&] { form.GoButton->click(); }, [&] { form.StopButton->click(); }},
        {bare16ms, [&] { bare16ms.Start(0); }, [&] { bare16ms.Stop(); }},
        {bareFrames, [&] { bareFrames.Start(0); }, [&] { bareFrames.Stop(); }},
        {viewed,
         [&] {
             MainForm = &viewed;
             viewed.GoButton->click();
         },
         [&] {
             viewed.StopButton->click();
             MainForm = &form;
         }},
        {second,
         [&] {
             second.Start();
             form.GoButton->click();
         },
         [&] {
             form.StopButton->click();
             second.Stop();
         }},
    }};
    RateFigures figures;
    for (const bool resizing : {false, true}) {
        figures.runs.push_back({100, milliseconds(settings.quick ? 200 : 2000), resizing, {}});
        figures.runs.push_back({1000, milliseconds(settings.quick ? 100 : 800), resizing, {}});
        figures.runs.push_back({10000, milliseconds(settings.quick ? 50 : 400), resizing, {}});
    }
    for (int round = 0; round < settings.rounds; ++round) {
        for (RateRun &run : figures.runs) {
            for (const std::size_t i : roundOrder) {
                if (!run.Runs(i))
                    continue;
                const Program &program = programs[i];
                std::optional<Resizing> resizing;
                if (run.resizing)
                    resizing.emplace(program.window, run.window + milliseconds(200));
                run.samples[i].push_back(
                    atRate(run.rate, run.window, cpu, program.start, program.stop));
            }
        }
    }
    figures.serverCounted = cpu.CountsServer();
    return figures;
}

struct StopRow {
    const char *name;
    Summary us;
};

// Stop on an idle card, in a storm and between two driver calls.
std::vector<StopRow> measureStops(TMainForm &form, const Settings &settings)
{
    const int stops = settings.quick ? 10 : 300;
    std::vector<StopRow> rows;
    for (const auto &[name, stopCase, count] :
         {std::tuple{"idle card", StopCase::idle, stops},
          std::tuple{"storm", StopCase::storm, stops},
          std::tuple{"abort between two driver calls", StopCase::betweenCalls, stops / 3}})
        rows.push_back({name, summarize(stopTimes(form, stopCase, count))});
    return rows;
}

struct StartupFigures {
    Summary minimalMs;
    Summary minimalKiB;
    Summary toolMs;
    Summary toolKiB;
};

// Start-up of cos-tester and of a minimal Qt Widgets program, in turn.
StartupFigures measureStartup(const Settings &settings)
{
    const int starts = settings.quick ? 2 : 10;
    std::vector<double> toolMs, toolKiB, minimalMs, minimalKiB;
    for (int i = 0; i < starts; ++i) {
        const Startup minimal = startProgram(COS_MINIMAL_PATH, COS_PROBE_PATH);
        const Startup tool = startProgram(COS_TESTER_PATH, COS_PROBE_PATH);
        minimalMs.push_back(minimal.milliseconds);
        minimalKiB.push_back(minimal.peakKiB);
        toolMs.push_back(tool.milliseconds);
        toolKiB.push_back(tool.peakKiB);
    }
    return {summarize(minimalMs), summarize(minimalKiB), summarize(toolMs), summarize(toolKiB)};
}

// The one printer: each section's figures to the terminal and into the
// JSON report, the allocations of every section in one table.
class Report {
public:
    Report(const QString &platform, const Settings &settings)
        : json_{{"platform", platform},
                {"rounds", settings.rounds},
                {"window_ms", static_cast<double>(settings.window.count())},
                {"accessibility_active", QAccessible::isActive()}}
    {
        std::printf("cos-bench on %s%s, %d interleaved rounds of %lld ms\n", qPrintable(platform),
                    QAccessible::isActive() ? " with the accessibility bridge on" : "",
                    settings.rounds, static_cast<long long>(settings.window.count()));
    }

    void Path(const PathFigures &figures)
    {
        const Summary cv = summarize(figures.cvFloor);
        const Summary qt = summarize(figures.qtFloor);
        const Summary qtSetText = summarize(figures.qtSetTextFloor);
        std::printf("\nPer-event path, ns per event: median [min .. max], ratio to the cv floor"
                    " (the median of the rounds' ratios)\n");
        row("floor: condition-variable ping-pong", cv, "ns");
        row("floor: Qt blocking queued call", qt, "ns",
            ratioByRound(figures.qtFloor, figures.cvFloor));
        row("floor: Qt blocking call + 3 setText", qtSetText, "ns",
            ratioByRound(figures.qtSetTextFloor, figures.cvFloor));
        QJsonArray pathJson;
        for (std::size_t i = 0; i < std::size(pathCases); ++i) {
            const std::vector<double> ns = nsOf(figures.paths[i]);
            const Summary time = summarize(ns);
            const double ratio = ratioByRound(ns, figures.cvFloor);
            row((QByteArray("path: ") + pathCases[i].name).constData(), time, "ns", ratio);
            const AllocationRow allocations = allocationsOf(figures.paths[i]);
            allocationRows_.emplace_back(QByteArray("storm, ") + pathCases[i].name, allocations);
            pathJson.append(
                QJsonObject{{"case", pathCases[i].name},
                            {"ns_per_event", toJson(time)},
                            {"events_per_second", 1e9 / time.median},
                            {"ratio_to_cv_floor", ratio},
                            {"ratio_to_qt_settext_floor", ratioByRound(ns, figures.qtSetTextFloor)},
                            {"allocations", toJson(allocations)}});
        }
        {
            const std::vector<double> ns = nsOf(figures.logged);
            const Summary time = summarize(ns);
            const double unlogged =
                pathJson[0].toObject()["ns_per_event"].toObject()["median"].toDouble();
            const double ratio = ratioByRound(ns, figures.cvFloor);
            row("path: TAVO, 1 PPI, with --log", time, "ns", ratio);
            std::printf("  the log's cost on that path: %+.1f %%\n",
                        (time.median / unlogged - 1) * 100);
            json_["path_with_log"] =
                QJsonObject{{"case", "TAVO, 1 PPI, --log"},
                            {"ns_per_event", toJson(time)},
                            {"ratio_to_cv_floor", ratio},
                            {"ratio_to_path_without_log", time.median / unlogged},
                            {"allocations", toJson(allocationsOf(figures.logged))}};
        }
        {
            const Summary watch = summarize(figures.watchNs);
            const double watchRatio = ratioByRound(figures.watchNs, figures.cvFloor);
            row("cos-watch, storm, CSV to a file", watch, "ns", watchRatio);
            QJsonObject watchJson{{"case", "storm, CSV to a file, with the analysis"},
                                  {"ns_per_event", toJson(watch)},
                                  {"events_per_second", 1e9 / watch.median},
                                  {"ratio_to_cv_floor", watchRatio}};
            if (!figures.baselineNs.empty()) {
                const Summary before = summarize(figures.baselineNs);
                row("cos-watch baseline, same storm", before, "ns",
                    ratioByRound(figures.baselineNs, figures.cvFloor));
                std::printf("  this cos-watch against the baseline: %.2fx\n",
                            watch.median / before.median);
                watchJson["baseline_ns_per_event"] = toJson(before);
                watchJson["ratio_to_baseline"] = watch.median / before.median;
            }
            json_["cos_watch"] = watchJson;
        }
        {
            const std::vector<double> ns = nsOf(figures.viewed);
            const Summary time = summarize(ns);
            const double ratio = ratioByRound(ns, nsOf(figures.paths[viewedCase]));
            row("path: M3X, 3 PPIs, watch view open", time, "ns",
                ratioByRound(ns, figures.cvFloor));
            std::printf("  against the view closed, round by round: %.2fx\n", ratio);
            const AllocationRow allocations = allocationsOf(figures.viewed);
            allocationRows_.emplace_back("storm, M3X, 3 PPIs, view open", allocations);
            json_["path_with_view"] = QJsonObject{{"case", "M3X, 3 PPIs, watch view open"},
                                                  {"ns_per_event", toJson(time)},
                                                  {"ratio_to_view_closed", ratio},
                                                  {"allocations", toJson(allocations)}};
        }
        json_["floors"] = QJsonObject{{"condition_variable_ns", toJson(cv)},
                                      {"qt_blocking_call_ns", toJson(qt)},
                                      {"qt_blocking_call_3_settext_ns", toJson(qtSetText)}};
        json_["path"] = pathJson;
    }

    void Rates(const RateFigures &figures)
    {
        std::printf("\nCPU per event at a modest rate, us: this process + the X server%s;"
                    " ratio to the bare 16 ms program (the median of the rounds' ratios)\n",
                    figures.serverCounted ? "" : " (not counted: no COS_XVFB_PID)");
        QJsonArray rateJson;
        for (const RateRun &run : figures.runs) {
            QJsonObject rateRow{{"events_per_second", static_cast<double>(run.rate)},
                                {"resizing", run.resizing}};
            std::printf("  %5u events/s%-9s", run.rate, run.resizing ? ", resized" : "");
            for (std::size_t i = 0; i < ratePrograms.size(); ++i) {
                if (!run.Runs(i))
                    continue;
                const QJsonObject program = rateProgram(run, i);
                if (!run.resizing)
                    allocationRows_.emplace_back(QByteArray::number(run.rate) + " events/s, "
                                                     + ratePrograms[i].name,
                                                 allocationsOf(run.samples[i]));
                std::printf("  %s %6.1f", ratePrograms[i].name,
                            program["total_us"].toObject()["median"].toDouble());
                if (i != bare16msProgram)
                    std::printf(" (%4.2fx)", program["cpu_ratio_to_bare_16ms"].toDouble());
                if (besideTheWindow(i))
                    std::printf(" (%4.2fx closed)", program["cpu_ratio_to_view_closed"].toDouble());
                rateRow[QLatin1String(ratePrograms[i].key)] = program;
            }
            std::printf("\n");
            rateJson.append(rateRow);
        }
        std::printf("\nBlind time, us from a wait's return to the next call, median / 99th"
                    " percentile / max of all rounds; ratios to the bare 16 ms program\n");
        for (std::size_t r = 0; r < figures.runs.size(); ++r) {
            const RateRun &run = figures.runs[r];
            const QJsonObject rateRow = rateJson[static_cast<qsizetype>(r)].toObject();
            std::printf("  %5u events/s%-9s", run.rate, run.resizing ? ", resized" : "");
            for (std::size_t i = 0; i < ratePrograms.size(); ++i) {
                if (!run.Runs(i))
                    continue;
                const QJsonObject program = rateRow[QLatin1String(ratePrograms[i].key)].toObject();
                const QJsonObject blind = program["blind_time"].toObject();
                std::printf("  %s %5.0f / %5.0f / %6.0f", ratePrograms[i].name,
                            blind["median_us"].toDouble(), blind["p99_us"].toDouble(),
                            blind["max_us"].toDouble());
                if (i != bare16msProgram)
                    std::printf(" (%4.2f / %4.2f / %4.2fx)",
                                program["blind_median_us_ratio_to_bare_16ms"].toDouble(),
                                program["blind_p99_us_ratio_to_bare_16ms"].toDouble(),
                                program["blind_max_us_ratio_to_bare_16ms"].toDouble());
            }
            std::printf("\n");
        }
        json_["at_rate"] = rateJson;
        json_["server_counted"] = figures.serverCounted;
    }

    void Allocations() const
    {
        std::printf("\nAllocations, medians: per event on the watcher's side (the other threads"
                    " but Qt's own), on the main thread outside frames and on Qt's own threads;"
                    " per frame; frames a second\n");
        for (const auto &[name, row] : allocationRows_)
            std::printf("  %-36s %6.3f / %6.3f / %6.3f   %7.1f   %6.1f\n", name.constData(),
                        row.worker.median, row.main.median, row.qtThreads.median,
                        row.perFrame.median, row.frames.median);
    }

    void Stops(const std::vector<StopRow> &rows)
    {
        std::printf(
            "\nStop, us from the click to the set-up controls enabled: median [min .. max]\n");
        QJsonObject stopJson;
        for (const StopRow &stop : rows) {
            row(stop.name, stop.us, "us");
            stopJson[stop.name] = toJson(stop.us);
        }
        json_["stop_us"] = stopJson;
    }

    void Startup(const StartupFigures &figures)
    {
        std::printf("\nStart-up to the window shown (offscreen), and peak resident memory\n");
        const double timeRatio = figures.toolMs.median / figures.minimalMs.median;
        const double memoryRatio = figures.toolKiB.median / figures.minimalKiB.median;
        row("minimal Qt Widgets window", figures.minimalMs, "ms");
        row("cos-tester, card list filled", figures.toolMs, "ms", timeRatio);
        row("minimal Qt Widgets window", figures.minimalKiB, "KiB");
        row("cos-tester", figures.toolKiB, "KiB", memoryRatio);
        json_["startup_ms"] = QJsonObject{{"minimal", toJson(figures.minimalMs)},
                                          {"cos_tester", toJson(figures.toolMs)},
                                          {"ratio", timeRatio}};
        json_["peak_rss_kib"] = QJsonObject{{"minimal", toJson(figures.minimalKiB)},
                                            {"cos_tester", toJson(figures.toolKiB)},
                                            {"ratio", memoryRatio}};
    }

    // Figures measured and printed elsewhere, under key.
    void Insert(const char *key, const QJsonObject &figures)
    {
        json_[QLatin1String(key)] = figures;
    }

    [[nodiscard]] bool Write(const QString &path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        return file.write(QJsonDocument(json_).toJson()) >= 0;
    }

private:
    static void row(const char *name, const Summary &summary, const char *unit, double ratio = 0)
    {
        std::printf("  %-36s %10.2f %-3s  [%9.2f .. %9.2f]", name, summary.median, unit,
                    summary.min, summary.max);
        if (ratio > 0)
            std::printf("   %5.2fx", ratio);
        std::printf("\n");
    }

    static std::vector<double> nsOf(const std::vector<PathSample> &samples)
    {
        std::vector<double> ns(samples.size());
        std::transform(samples.begin(), samples.end(), ns.begin(),
                       [](const PathSample &sample) { return sample.nsPerEvent; });
        return ns;
    }

    template <class Sample>
    static AllocationRow allocationsOf(const std::vector<Sample> &samples)
    {
        std::vector<AllocationSample> counted(samples.size());
        std::transform(samples.begin(), samples.end(), counted.begin(),
                       [](const Sample &sample) { return sample.allocations; });
        return summarize(counted);
    }

    static std::vector<double> cpuTotals(const std::vector<RateSample> &samples)
    {
        std::vector<double> ns(samples.size());
        std::transform(samples.begin(), samples.end(), ns.begin(),
                       [](const RateSample &sample) { return sample.ownNs + sample.serverNs; });
        return ns;
    }

    static QJsonObject cpuOf(const std::vector<RateSample> &samples)
    {
        std::vector<double> own, server, total, perSecond;
        for (const RateSample &sample : samples) {
            own.push_back(sample.ownNs / 1000);
            server.push_back(sample.serverNs / 1000);
            total.push_back((sample.ownNs + sample.serverNs) / 1000);
            perSecond.push_back(sample.eventsPerSecond);
        }
        return QJsonObject{{"measured_events_per_second", toJson(summarize(perSecond))},
                           {"own_us", toJson(summarize(own))},
                           {"server_us", toJson(summarize(server))},
                           {"total_us", toJson(summarize(total))}};
    }

    static QJsonObject blindOf(const std::vector<RateSample> &samples)
    {
        std::vector<double> blind;
        for (const RateSample &sample : samples)
            blind.insert(blind.end(), sample.blindUs.begin(), sample.blindUs.end());
        std::sort(blind.begin(), blind.end());
        const auto at = [&](double share) {
            return blind.empty() ? 0.0
                                 : blind[std::min(blind.size() - 1,
                                                  static_cast<std::size_t>(
                                                      share * static_cast<double>(blind.size())))];
        };
        return QJsonObject{{"events", static_cast<double>(blind.size())},
                           {"median_us", at(0.5)},
                           {"p99_us", at(0.99)},
                           {"max_us", blind.empty() ? 0.0 : blind.back()}};
    }

    // One program's figures at one rate: CPU, blind time, allocations and
    // the ratios to the bare 16 ms program (and to the window alone).
    static QJsonObject rateProgram(const RateRun &run, std::size_t i)
    {
        const std::vector<RateSample> &samples = run.samples[i];
        QJsonObject program = cpuOf(samples);
        const QJsonObject blind = blindOf(samples);
        program["blind_time"] = blind;
        program["allocations"] = toJson(allocationsOf(samples));
        if (i != bare16msProgram) {
            const std::vector<RateSample> &floor = run.samples[bare16msProgram];
            program["cpu_ratio_to_bare_16ms"] = ratioByRound(cpuTotals(samples), cpuTotals(floor));
            const QJsonObject floorBlind = blindOf(floor);
            for (const char *key : {"median_us", "p99_us", "max_us"})
                program[QLatin1String("blind_") + QLatin1String(key)
                        + QLatin1String("_ratio_to_bare_16ms")] =
                    blind[QLatin1String(key)].toDouble()
                    / std::max(floorBlind[QLatin1String(key)].toDouble(), 1e-9);
        }
        if (besideTheWindow(i))
            program["cpu_ratio_to_view_closed"] =
                ratioByRound(cpuTotals(samples), cpuTotals(run.samples[windowProgram]));
        return program;
    }

    QJsonObject json_;
    std::vector<std::pair<QByteArray, AllocationRow>> allocationRows_;
};

// --profile: only one program at 1000 events/s for 5 s, for a profiler: the
// window, the window with its watch view open, the window beside a second
// window, or the bare readout.
void profileAtRate(const Windows &windows, const QString &which)
{
    // The bare program paints from a 16 ms timer (BareReadout::Pace::timer16ms).
    BareReadout bare(BareReadout::Pace::timer16ms);
    const bool besideSecond = which == QLatin1String("second");
    SecondWindow second(*windows.form.findChild<TFrameClock *>());
    TMainForm *const form = which == QLatin1String("window") || besideSecond ? &windows.form
                            : which == QLatin1String("view")                 ? &windows.viewed
                                                                             : nullptr;
    if (form == nullptr) {
        bare.show();
        placeBareReadouts(bare, bare);
    } else
        MainForm = form;
    if (besideSecond) {
        second.show();
        placeSecondWindow(second);
    }
    runEventLoop(milliseconds(100));
    if (besideSecond)
        second.Start();
    const auto watchFor = [&](milliseconds window) {
        return atRate(
            1000, window, CpuClock(),
            [&] { form != nullptr ? form->GoButton->click() : bare.Start(0); },
            [&] { form != nullptr ? form->StopButton->click() : bare.Stop(); });
    };
    // As in a whole run, the view has shown every bit (M3X, 3 PPIs) before.
    if (form == &windows.viewed) {
        form->SchemeRadios->SetItemIndex(0);
        form->CountRadios->SetItemIndex(2);
        watchFor(milliseconds(300));
    }
    for (TMainForm *window : {&windows.form, &windows.viewed}) {
        window->SchemeRadios->SetItemIndex(1);
        window->CountRadios->SetItemIndex(0);
    }
    const RateSample sample = watchFor(milliseconds(5000));
    std::printf("%s at 1000 events/s: %.1f us CPU per event with the X server's share"
                " (this process %.1f, the server %.1f; %.1f frames/s)\n",
                qPrintable(which), (sample.ownNs + sample.serverNs) / 1000, sample.ownNs / 1000,
                sample.serverNs / 1000, sample.allocations.frames);
}

// The accessibility bridge turns on once its bus has answered: whether it
// is on, when it was asked for.
bool accessibilityAsAsked()
{
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        return true;
    for (int waited = 0; !QAccessible::isActive() && waited < 100; ++waited)
        runEventLoop(milliseconds(100));
    return QAccessible::isActive();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

int main(int argc, char *argv[])
{
    markMainThread();
    BenchApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption quick("quick", "Small counts: proves the benchmark runs.");
    const QCommandLineOption json("json", "Writes the figures to <file>.", "file");
    const QCommandLineOption pathOnly("path-only", "Only the per-event path and its floors.");
    const QCommandLineOption rates(
        "rates", "Also CPU per event and blind time at 100, 1000 and 10000 events/s against bare"
                 " readouts, still and resized (xdotool).");
    const QCommandLineOption watchBaseline(
        "watch-baseline", "Also runs this other cos-watch build in the same rounds, for a ratio.",
        "program");
    const QCommandLineOption profile(
        "profile",
        "Only runs <program> (window, view, second: the window beside a second window,"
        " or bare) at 1000 events/s for 5 s, for a profiler.",
        "program");
    parser.addOptions({quick, json, pathOnly, rates, watchBaseline, profile});
    parser.process(application);

    Settings settings;
    settings.quick = parser.isSet(quick);
    settings.rounds = settings.quick ? 2 : 7;
    settings.window = milliseconds(settings.quick ? 40 : 300);
    settings.watchBaseline = parser.value(watchBaseline);

    setUpCards({SimCard{"BENCH", 0xBE}});

    TMainForm form;
    form.show();
    // The same window with an event log (cos-tester --log), in a folder of
    // its own with cos-watch's scenario and output.
    const QTemporaryDir folder;
    TMainForm logged;
    logged.SetLogFile(folder.filePath(QStringLiteral("events.csv")), false);
    logged.show();
    // The same window again with its watch view open.
    TMainForm viewed;
    viewed.show();
    viewed.OpenWatchView();
    const Windows windows{form, logged, viewed, folder.filePath(QStringLiteral("storm.sim")),
                          folder.filePath(QStringLiteral("watch.csv"))};
    if (!writeFile(windows.stormScenario, "card \"BENCH\" storm\n")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(windows.stormScenario));
        return 1;
    }
    placeWindows(windows);
    MainForm = &form;
    runEventLoop(milliseconds(100));

    if (parser.isSet(profile)) {
        profileAtRate(windows, parser.value(profile));
        MainForm = nullptr;
        return 0;
    }
    if (!accessibilityAsAsked()) {
        std::fprintf(stderr, "the accessibility bridge did not turn on\n");
        return 1;
    }

    Report report(QGuiApplication::platformName(), settings);
    report.Path(measurePath(windows, settings));
    if (parser.isSet(rates))
        report.Rates(measureRates(windows, settings));
    report.Allocations();
    if (!parser.isSet(pathOnly)) {
        report.Stops(measureStops(form, settings));
        report.Startup(measureStartup(settings));
        report.Insert("stalled_reader",
                      MeasureStalledReader(QStringLiteral(COS_WATCH_PATH), windows.stormScenario,
                                           settings.quick ? 1 : 3, milliseconds(1000)));
    }
    MainForm = nullptr;
    if (parser.isSet(json) && !report.Write(parser.value(json))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value(json)));
        return 1;
    }
    return 0;
}
