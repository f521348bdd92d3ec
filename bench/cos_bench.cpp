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
#include "MainUnit.h"
#include "RadioGroup.h"
#include "SimCards.h"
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
            // A window's timer delivers the platform's frames, the pacer's
            // the window's own.
            if (receiver->isWindowType() || receiver->inherits("TFramePacer")) {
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

void printRow(const char *name, const Summary &summary, const char *unit, double ratio = 0)
{
    std::printf("  %-36s %10.2f %-3s  [%9.2f .. %9.2f]", name, summary.median, unit, summary.min,
                summary.max);
    if (ratio > 0)
        std::printf("   %5.2fx", ratio);
    std::printf("\n");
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
        "profile", "Only runs <program> (window or bare) at 1000 events/s for 5 s, for a profiler.",
        "program");
    parser.addOptions({quick, json, pathOnly, rates, watchBaseline, profile});
    parser.process(application);

    const bool isQuick = parser.isSet(quick);
    const int rounds = isQuick ? 2 : 7;
    const milliseconds window(isQuick ? 40 : 300);
    const QString platform = QGuiApplication::platformName();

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
    constexpr std::size_t viewedCase = 3; // M3X, 3 PPIs: every bit in the view
    const QString stormScenario = folder.filePath(QStringLiteral("storm.sim"));
    {
        QFile file(stormScenario);
        if (!file.open(QIODevice::WriteOnly) || file.write("card \"BENCH\" storm\n") < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(stormScenario));
            return 1;
        }
    }
    MainForm = &form;
    runEventLoop(milliseconds(100));

    if (parser.isSet(profile)) {
        // The bare program paints from a 16 ms timer (BareReadout::Pace::timer16ms).
        BareReadout bare(BareReadout::Pace::timer16ms);
        const bool ofWindow = parser.value(profile) == QLatin1String("window");
        if (!ofWindow)
            bare.show();
        runEventLoop(milliseconds(100));
        form.SchemeRadios->SetItemIndex(1);
        form.CountRadios->SetItemIndex(0);
        const RateSample sample = atRate(
            1000, milliseconds(5000), CpuClock(),
            [&] { ofWindow ? form.GoButton->click() : bare.Start(0); },
            [&] { ofWindow ? form.StopButton->click() : bare.Stop(); });
        std::printf("%s at 1000 events/s: %.1f us CPU per event with the X server's share\n",
                    qPrintable(parser.value(profile)), (sample.ownNs + sample.serverNs) / 1000);
        MainForm = nullptr;
        return 0;
    }

    QJsonObject report{{"platform", platform},
                       {"rounds", rounds},
                       {"window_ms", static_cast<double>(window.count())}};
    // The accessibility bridge turns on once its bus has answered.
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
        for (int waited = 0; !QAccessible::isActive() && waited < 100; ++waited)
            runEventLoop(milliseconds(100));
        if (!QAccessible::isActive()) {
            std::fprintf(stderr, "the accessibility bridge did not turn on\n");
            return 1;
        }
    }
    report["accessibility_active"] = QAccessible::isActive();
    std::printf("cos-bench on %s%s, %d interleaved rounds of %lld ms\n", qPrintable(platform),
                QAccessible::isActive() ? " with the accessibility bridge on" : "", rounds,
                static_cast<long long>(window.count()));

    // Per-event path, interleaved with its floors.
    std::vector<double> cvFloor;
    std::vector<double> qtFloor;
    std::vector<double> qtSetTextFloor;
    std::vector<std::vector<PathSample>> paths(std::size(pathCases));
    std::vector<PathSample> loggedPath;
    std::vector<PathSample> viewedPath;
    std::vector<double> watchNs;
    std::vector<double> baselineNs;
    const QString baseline = parser.value(watchBaseline);
    const long long watchEvents = isQuick ? 20'000 : 300'000;
    TCOSData data(9, 0);
    for (int round = 0; round < rounds; ++round) {
        cvFloor.push_back(conditionVariableFloor(window));
        qtFloor.push_back(qtBlockingCallFloor(window, [] {}));
        qtSetTextFloor.push_back(qtBlockingCallFloor(window, [&] {
            for (std::uint8_t &byte : data)
                ++byte;
            form.ShowCOSData(3, 3, data);
        }));
        for (std::size_t i = 0; i < std::size(pathCases); ++i)
            paths[i].push_back(perEventPath(form, pathCases[i], window));
        MainForm = &logged;
        loggedPath.push_back(perEventPath(logged, pathCases[0], window));
        MainForm = &viewed;
        viewedPath.push_back(perEventPath(viewed, pathCases[viewedCase], window));
        MainForm = &form;
        watchNs.push_back(watchPerEvent(QStringLiteral(COS_WATCH_PATH), stormScenario,
                                        folder.filePath(QStringLiteral("watch.csv")), watchEvents));
        if (!baseline.isEmpty())
            baselineNs.push_back(watchPerEvent(baseline, stormScenario,
                                               folder.filePath(QStringLiteral("watch.csv")),
                                               watchEvents));
    }
    const Summary cv = summarize(cvFloor);
    const Summary qt = summarize(qtFloor);
    const Summary qtSetText = summarize(qtSetTextFloor);
    std::printf("\nPer-event path, ns per event: median [min .. max], ratio to the cv floor"
                " (the median of the rounds' ratios)\n");
    printRow("floor: condition-variable ping-pong", cv, "ns");
    printRow("floor: Qt blocking queued call", qt, "ns", ratioByRound(qtFloor, cvFloor));
    printRow("floor: Qt blocking call + 3 setText", qtSetText, "ns",
             ratioByRound(qtSetTextFloor, cvFloor));
    QJsonArray pathJson;
    std::vector<std::pair<QByteArray, AllocationRow>> allocationRows;
    for (std::size_t i = 0; i < std::size(pathCases); ++i) {
        std::vector<double> ns;
        std::vector<AllocationSample> allocations;
        for (const PathSample &sample : paths[i]) {
            ns.push_back(sample.nsPerEvent);
            allocations.push_back(sample.allocations);
        }
        const Summary time = summarize(ns);
        const double ratio = ratioByRound(ns, cvFloor);
        printRow((QByteArray("path: ") + pathCases[i].name).constData(), time, "ns", ratio);
        const AllocationRow row = summarize(allocations);
        allocationRows.emplace_back(QByteArray("storm, ") + pathCases[i].name, row);
        pathJson.append(QJsonObject{{"case", pathCases[i].name},
                                    {"ns_per_event", toJson(time)},
                                    {"events_per_second", 1e9 / time.median},
                                    {"ratio_to_cv_floor", ratio},
                                    {"ratio_to_qt_settext_floor", ratioByRound(ns, qtSetTextFloor)},
                                    {"allocations", toJson(row)}});
    }
    {
        std::vector<double> ns;
        std::vector<AllocationSample> allocations;
        for (const PathSample &sample : loggedPath) {
            ns.push_back(sample.nsPerEvent);
            allocations.push_back(sample.allocations);
        }
        const Summary time = summarize(ns);
        const double unlogged =
            pathJson[0].toObject()["ns_per_event"].toObject()["median"].toDouble();
        const double ratio = ratioByRound(ns, cvFloor);
        printRow("path: TAVO, 1 PPI, with --log", time, "ns", ratio);
        std::printf("  the log's cost on that path: %+.1f %%\n",
                    (time.median / unlogged - 1) * 100);
        report["path_with_log"] = QJsonObject{{"case", "TAVO, 1 PPI, --log"},
                                              {"ns_per_event", toJson(time)},
                                              {"ratio_to_cv_floor", ratio},
                                              {"ratio_to_path_without_log", time.median / unlogged},
                                              {"allocations", toJson(summarize(allocations))}};
        const Summary watch = summarize(watchNs);
        const double watchRatio = ratioByRound(watchNs, cvFloor);
        printRow("cos-watch, storm, CSV to a file", watch, "ns", watchRatio);
        QJsonObject watchJson{{"case", "storm, CSV to a file, with the analysis"},
                              {"ns_per_event", toJson(watch)},
                              {"events_per_second", 1e9 / watch.median},
                              {"ratio_to_cv_floor", watchRatio}};
        if (!baselineNs.empty()) {
            const Summary before = summarize(baselineNs);
            printRow("cos-watch baseline, same storm", before, "ns",
                     ratioByRound(baselineNs, cvFloor));
            std::printf("  this cos-watch against the baseline: %.2fx\n",
                        watch.median / before.median);
            watchJson["baseline_ns_per_event"] = toJson(before);
            watchJson["ratio_to_baseline"] = watch.median / before.median;
        }
        report["cos_watch"] = watchJson;
    }
    {
        std::vector<double> ns, closed;
        std::vector<AllocationSample> allocations;
        for (std::size_t round = 0; round < viewedPath.size(); ++round) {
            ns.push_back(viewedPath[round].nsPerEvent);
            closed.push_back(paths[viewedCase][round].nsPerEvent);
            allocations.push_back(viewedPath[round].allocations);
        }
        const Summary time = summarize(ns);
        const double ratio = ratioByRound(ns, closed);
        printRow("path: M3X, 3 PPIs, watch view open", time, "ns", ratioByRound(ns, cvFloor));
        std::printf("  against the view closed, round by round: %.2fx\n", ratio);
        const AllocationRow row = summarize(allocations);
        allocationRows.emplace_back("storm, M3X, 3 PPIs, view open", row);
        report["path_with_view"] = QJsonObject{{"case", "M3X, 3 PPIs, watch view open"},
                                               {"ns_per_event", toJson(time)},
                                               {"ratio_to_view_closed", ratio},
                                               {"allocations", toJson(row)}};
    }
    report["floors"] = QJsonObject{{"condition_variable_ns", toJson(cv)},
                                   {"qt_blocking_call_ns", toJson(qt)},
                                   {"qt_blocking_call_3_settext_ns", toJson(qtSetText)}};
    report["path"] = pathJson;

    if (parser.isSet(rates)) {
        // CPU per event and blind time at modest rates, the window (TAVO,
        // 1 PPI) against two bare readouts, interleaved; each rate once more
        // while the windows are resized all the time.
        const CpuClock cpu;
        BareReadout bare16ms(BareReadout::Pace::timer16ms);
        BareReadout bareFrames(BareReadout::Pace::frameRequest);
        bare16ms.show();
        bareFrames.show();
        runEventLoop(milliseconds(100));
        for (TMainForm *window : {&form, &viewed}) {
            window->SchemeRadios->SetItemIndex(1);
            window->CountRadios->SetItemIndex(0);
        }
        struct Program {
            const char *name;
            const char *key;
            QWidget &window;
            std::function<void()> start;
            std::function<void()> stop;
        };
        const std::array<Program, 4> programs{{
            {"window", "window", form, [&] { form.GoButton->click(); },
             [&] { form.StopButton->click(); }},
            {"bare, 16 ms timer", "bare_16ms_timer", bare16ms, [&] { bare16ms.Start(0); },
             [&] { bare16ms.Stop(); }},
            {"bare, requestUpdate", "bare_request_update", bareFrames, [&] { bareFrames.Start(0); },
             [&] { bareFrames.Stop(); }},
            {"window, view open", "window_view_open", viewed,
             [&] {
                 MainForm = &viewed;
                 viewed.GoButton->click();
             },
             [&] {
                 viewed.StopButton->click();
                 MainForm = &form;
             }},
        }};
        // The window with its watch view open runs at 1 000 events/s, still,
        // against the window alone.
        constexpr std::size_t viewOpen = 3;
        struct Rate {
            std::uint32_t rate;
            milliseconds window;
            bool resizing;
            std::array<std::vector<RateSample>, 4> samples; // by program
            bool Runs(std::size_t program) const
            {
                return program != viewOpen || (rate == 1000 && !resizing);
            }
        };
        std::vector<Rate> rateRuns;
        for (const bool resizing : {false, true}) {
            rateRuns.push_back({100, milliseconds(isQuick ? 200 : 2000), resizing, {}});
            rateRuns.push_back({1000, milliseconds(isQuick ? 100 : 800), resizing, {}});
            rateRuns.push_back({10000, milliseconds(isQuick ? 50 : 400), resizing, {}});
        }
        for (int round = 0; round < rounds; ++round) {
            for (Rate &run : rateRuns) {
                for (std::size_t i = 0; i < programs.size(); ++i) {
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
        std::printf("\nCPU per event at a modest rate, us: this process + the X server%s;"
                    " ratio to the bare 16 ms program (the median of the rounds' ratios)\n",
                    cpu.CountsServer() ? "" : " (not counted: no COS_XVFB_PID)");
        const auto totals = [](const std::vector<RateSample> &samples) {
            std::vector<double> ns(samples.size());
            std::transform(samples.begin(), samples.end(), ns.begin(),
                           [](const RateSample &sample) { return sample.ownNs + sample.serverNs; });
            return ns;
        };
        const auto cpuRow = [](const std::vector<RateSample> &samples) {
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
        };
        const auto blindRow = [](const std::vector<RateSample> &samples) {
            std::vector<double> blind;
            for (const RateSample &sample : samples)
                blind.insert(blind.end(), sample.blindUs.begin(), sample.blindUs.end());
            std::sort(blind.begin(), blind.end());
            const auto at = [&](double share) {
                return blind.empty()
                           ? 0.0
                           : blind[std::min(blind.size() - 1,
                                            static_cast<std::size_t>(
                                                share * static_cast<double>(blind.size())))];
            };
            return QJsonObject{{"events", static_cast<double>(blind.size())},
                               {"median_us", at(0.5)},
                               {"p99_us", at(0.99)},
                               {"max_us", blind.empty() ? 0.0 : blind.back()}};
        };
        QJsonArray rateJson;
        for (const Rate &run : rateRuns) {
            const char *const resized = run.resizing ? ", resized" : "";
            QJsonObject row{{"events_per_second", static_cast<double>(run.rate)},
                            {"resizing", run.resizing}};
            std::array<QJsonObject, 4> cpuOf, blindOf;
            for (std::size_t i = 0; i < programs.size(); ++i) {
                if (!run.Runs(i))
                    continue;
                cpuOf[i] = cpuRow(run.samples[i]);
                blindOf[i] = blindRow(run.samples[i]);
            }
            for (std::size_t i = 0; i < programs.size(); ++i) {
                if (!run.Runs(i))
                    continue;
                const auto allocations = [](const std::vector<RateSample> &samples) {
                    std::vector<AllocationSample> counted(samples.size());
                    std::transform(samples.begin(), samples.end(), counted.begin(),
                                   [](const RateSample &sample) { return sample.allocations; });
                    return summarize(counted);
                };
                const AllocationRow allocationRow = allocations(run.samples[i]);
                if (!run.resizing)
                    allocationRows.emplace_back(QByteArray::number(run.rate) + " events/s, "
                                                    + programs[i].name,
                                                allocationRow);
                QJsonObject program = cpuOf[i];
                program["blind_time"] = blindOf[i];
                program["allocations"] = toJson(allocationRow);
                if (i != 1) {
                    program["cpu_ratio_to_bare_16ms"] =
                        ratioByRound(totals(run.samples[i]), totals(run.samples[1]));
                    for (const char *key : {"median_us", "p99_us", "max_us"})
                        program[QLatin1String("blind_") + QLatin1String(key)
                                + QLatin1String("_ratio_to_bare_16ms")] =
                            blindOf[i][QLatin1String(key)].toDouble()
                            / std::max(blindOf[1][QLatin1String(key)].toDouble(), 1e-9);
                }
                if (i == viewOpen)
                    program["cpu_ratio_to_view_closed"] =
                        ratioByRound(totals(run.samples[i]), totals(run.samples[0]));
                row[QLatin1String(programs[i].key)] = program;
            }
            std::printf("  %5u events/s%-9s", run.rate, resized);
            for (std::size_t i = 0; i < programs.size(); ++i) {
                if (!run.Runs(i))
                    continue;
                std::printf("  %s %6.1f", programs[i].name,
                            cpuOf[i]["total_us"].toObject()["median"].toDouble());
                if (i != 1)
                    std::printf(" (%4.2fx)", row[QLatin1String(programs[i].key)]
                                                 .toObject()["cpu_ratio_to_bare_16ms"]
                                                 .toDouble());
                if (i == viewOpen)
                    std::printf(" (%4.2fx closed)", row[QLatin1String(programs[i].key)]
                                                        .toObject()["cpu_ratio_to_view_closed"]
                                                        .toDouble());
            }
            std::printf("\n");
            rateJson.append(row);
        }
        std::printf("\nBlind time, us from a wait's return to the next call, median / 99th"
                    " percentile / max of all rounds; ratios to the bare 16 ms program\n");
        for (const Rate &run : rateRuns) {
            const QJsonObject row = rateJson[&run - rateRuns.data()].toObject();
            std::printf("  %5u events/s%-9s", run.rate, run.resizing ? ", resized" : "");
            for (std::size_t i = 0; i < programs.size(); ++i) {
                if (!run.Runs(i))
                    continue;
                const QJsonObject program = row[QLatin1String(programs[i].key)].toObject();
                const QJsonObject blind = program["blind_time"].toObject();
                std::printf("  %s %5.0f / %5.0f / %6.0f", programs[i].name,
                            blind["median_us"].toDouble(), blind["p99_us"].toDouble(),
                            blind["max_us"].toDouble());
                if (i != 1)
                    std::printf(" (%4.2f / %4.2f / %4.2fx)",
                                program["blind_median_us_ratio_to_bare_16ms"].toDouble(),
                                program["blind_p99_us_ratio_to_bare_16ms"].toDouble(),
                                program["blind_max_us_ratio_to_bare_16ms"].toDouble());
            }
            std::printf("\n");
        }
        report["at_rate"] = rateJson;
        report["server_counted"] = cpu.CountsServer();
    }

    std::printf("\nAllocations, medians: per event on the watcher's side (the other threads but"
                " Qt's own), on the main thread outside frames and on Qt's own threads; per"
                " frame; frames a second\n");
    for (const auto &[name, row] : allocationRows)
        std::printf("  %-36s %6.3f / %6.3f / %6.3f   %7.1f   %6.1f\n", name.constData(),
                    row.worker.median, row.main.median, row.qtThreads.median, row.perFrame.median,
                    row.frames.median);

    if (!parser.isSet(pathOnly)) {
        const int stops = isQuick ? 10 : 300;
        std::printf(
            "\nStop, us from the click to the set-up controls enabled: median [min .. max]\n");
        QJsonObject stopJson;
        for (const auto &[name, stopCase, count] :
             {std::tuple{"idle card", StopCase::idle, stops},
              std::tuple{"storm", StopCase::storm, stops},
              std::tuple{"abort between two driver calls", StopCase::betweenCalls, stops / 3}}) {
            const Summary summary = summarize(stopTimes(form, stopCase, count));
            printRow(name, summary, "us");
            stopJson[name] = toJson(summary);
        }
        report["stop_us"] = stopJson;

        const int starts = isQuick ? 2 : 10;
        std::vector<double> toolMs, toolKiB, minimalMs, minimalKiB;
        for (int i = 0; i < starts; ++i) {
            const Startup minimal = startProgram(COS_MINIMAL_PATH, COS_PROBE_PATH);
            const Startup tool = startProgram(COS_TESTER_PATH, COS_PROBE_PATH);
            minimalMs.push_back(minimal.milliseconds);
            minimalKiB.push_back(minimal.peakKiB);
            toolMs.push_back(tool.milliseconds);
            toolKiB.push_back(tool.peakKiB);
        }
        const Summary minimalTime = summarize(minimalMs);
        const Summary minimalMemory = summarize(minimalKiB);
        const Summary toolTime = summarize(toolMs);
        const Summary toolMemory = summarize(toolKiB);
        std::printf("\nStart-up to the window shown (offscreen), and peak resident memory\n");
        printRow("minimal Qt Widgets window", minimalTime, "ms");
        printRow("cos-tester, card list filled", toolTime, "ms",
                 toolTime.median / minimalTime.median);
        printRow("minimal Qt Widgets window", minimalMemory, "KiB");
        printRow("cos-tester", toolMemory, "KiB", toolMemory.median / minimalMemory.median);
        report["startup_ms"] = QJsonObject{{"minimal", toJson(minimalTime)},
                                           {"cos_tester", toJson(toolTime)},
                                           {"ratio", toolTime.median / minimalTime.median}};
        report["peak_rss_kib"] = QJsonObject{{"minimal", toJson(minimalMemory)},
                                             {"cos_tester", toJson(toolMemory)},
                                             {"ratio", toolMemory.median / minimalMemory.median}};
    }

    if (parser.isSet(json)) {
        QFile file(parser.value(json));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value(json)));
            return 1;
        }
        file.write(QJsonDocument(report).toJson());
    }
    MainForm = nullptr;
    return 0;
}
