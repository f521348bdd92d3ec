// The per-event path: the full road of one interrupt (driver return,
// hand-off to the main thread, readout, next wait), events back to back,
// on each case of the window, with a log, with its watch view open, and
// cos-watch in the same storm. The floor: a condition-variable ping-pong
// between two threads (the cost of any blocking cross-thread hand-off),
// measured in the same rounds beside Qt's own blocking queued call to the
// main thread, bare and with the same ShowCOSData.
#include "PathBench.h"

#include "Allocations.h"
#include "BenchWindows.h"
#include "MainUnit.h"
#include "RadioGroup.h"
#include "Report.h"
#include "veldran_sim.h"

#include <QJsonArray>
#include <QProcess>
#include <QPushButton>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// One round trip between the main thread and a worker through a mutex and a
// condition variable: the cost of any blocking cross-thread hand-off.
double conditionVariableFloor(milliseconds window)
{
    // Guards both flags. One condition variable serves both directions, and each side's predicate
    // tells it whether the wake-up was meant for it.
    std::mutex mutex;
    std::condition_variable changed;
    bool workersTurn = false;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            // The predicate is tested before sleeping, so a turn handed over before the worker
            // first gets here is not lost, and a spurious wake-up does no harm.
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
        // The clock is read once per trip, so its cost is part of the floor. The reading that ends
        // the loop is also the end of the measurement.
        while ((now = Clock::now()) - start < window) {
            workersTurn = true;
            changed.notify_all();
            // Waiting releases the mutex, which is what lets the worker take its turn; the lock is
            // held again on return.
            changed.wait(lock, [&] { return !workersTurn; });
            ++trips;
        }
        // Set under the lock and only between trips, so the worker is left with no turn to answer
        // and returns on its next wake-up.
        stop = true;
    }
    changed.notify_all();
    worker.join();
    // 300 ms with 60,000 trips give 5000 ns each. The window has to allow at least one trip, or
    // the divisor is zero.
    return NanosecondsSince(start, now) / static_cast<double>(trips);
}

// Qt's own blocking queued call from a worker to the main thread, running
// work there each time.
double qtBlockingCallFloor(milliseconds window, const std::function<void()> &work)
{
    // Belongs to the calling thread, so work runs there, and only while that thread handles
    // events.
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
    // Lets the worker start and settle, so that its creation stays out of the count.
    RunEventLoop(milliseconds(20));
    // Only the calls between the two readings count. 300 ms with 30,000 calls in between give
    // 10,000 ns per call.
    const std::uint64_t before = calls;
    const auto start = Clock::now();
    RunEventLoop(window);
    const std::uint64_t after = calls;
    const auto end = Clock::now();
    stop = true;
    // The worker may be blocked in a call that waits for this thread. Events are served until it
    // has seen stop; joining first would deadlock.
    while (!done)
        QCoreApplication::processEvents();
    worker.join();
    return NanosecondsSince(start, end) / static_cast<double>(after - before);
}

// One setting of the window to measure. ppis counts from 1, whereas the radio group it selects
// counts from 0.
struct PathCase {
    const char *name;
    int scheme; // SchemeRadios position: 0 M3X (3 bytes), 1 TAVO (1 byte)
    int ppis;
};

// The order matters: the first entry is also the case run with the log, and the last is the one
// repeated with the watch view open. A new entry at either end changes those comparisons.
constexpr PathCase pathCases[] = {
    {"TAVO, 1 PPI", 1, 1},
    {"TAVO, 3 PPIs", 1, 3},
    {"M3X, 1 PPI", 0, 1},
    {"M3X, 3 PPIs", 0, 3},
};

// One round's result for one case: the time per event and the allocations counted over the same
// stretch.
struct PathSample {
    double nsPerEvent;
    AllocationSample allocations;
};

// The full road of one interrupt, events back to back from the simulator.
PathSample perEventPath(TMainForm &form, const PathCase &pathCase, milliseconds window)
{
    // The case is chosen and the storm set before Go is clicked, so the watch starts with them in
    // place.
    form.SchemeRadios->SetItemIndex(pathCase.scheme);
    form.CountRadios->SetItemIndex(pathCase.ppis - 1);
    vsim_set_storm(0, 1);
    form.GoButton->click();
    // Gives the watch time to get going before the first reading.
    RunEventLoop(milliseconds(20));
    // Built ahead of the readings so that creating its objects is not counted. Its timer is
    // already running, so the stretch measured is slightly shorter than window; the division uses
    // the real times.
    MeasuredLoop loop(window);
    vsim_stats before{};
    vsim_get_stats(0, &before);
    const AllocationMeter allocations;
    const auto start = Clock::now();
    loop.Run();
    vsim_stats after{};
    vsim_get_stats(0, &after);
    const auto end = Clock::now();
    // The simulator's own counter supplies the number of events. At least one must have occurred,
    // since both the time and the allocations are divided by it.
    const auto events = static_cast<double>(after.events - before.events);
    const AllocationSample counted = allocations.Per(events, NanosecondsSince(start, end) / 1e9);
    // Stopped only after the figures are taken, so the end of the watch costs them nothing.
    form.StopButton->click();
    vsim_set_storm(0, 0);
    return {NanosecondsSince(start, end) / events, counted};
}

// cos-watch in a storm, its lines to a file: nanoseconds per event of the
// whole program (the watching thread and the output side, which analyses and
// writes after the watch too), less a one-event run's start and end.
double watchPerEvent(const QString &program, const QString &scenario, const QString &output,
                     long long events)
{
    // Runs the program once for count events and returns its wall time. A run that fails ends the
    // whole benchmark, as a missing value would put the rounds out of step.
    const auto run = [&](long long count) {
        QProcess watch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELDRAN_SIM"), scenario);
        watch.setProcessEnvironment(environment);
        watch.setStandardOutputFile(output, QIODevice::Truncate);
        const auto start = Clock::now();
        watch.start(program, {QStringLiteral("--format"), QStringLiteral("csv"),
                              QStringLiteral("--num-events"), QString::number(count)});
        // Gives up after a minute; a program that could not be started ends up here too.
        if (!watch.waitForFinished(60'000) || watch.exitCode() != 0) {
            std::fprintf(stderr, "cos-watch failed: %s\n",
                         watch.readAllStandardError().constData());
            std::exit(1);
        }
        const auto end = Clock::now();
        long long counted = 0;
        // The summary on standard error must name exactly the count asked for. A watch that ended
        // early would otherwise pass for a fast one.
        if (std::sscanf(watch.readAllStandardError().constData(), "cos-watch: %lld events",
                        &counted)
                != 1
            || counted != count) {
            std::fprintf(stderr, "cos-watch gave no summary\n");
            std::exit(1);
        }
        return NanosecondsSince(start, end);
    };
    // The one-event run stands for start and end. If it takes 20 ms and 300,000 events take 320
    // ms, 300 ms over 299,999 events give about 1000 ns each. events has to be greater than 1.
    const double once = run(1);
    return (run(events) - once) / static_cast<double>(events - 1);
}

constexpr std::size_t viewedCase = std::size(pathCases) - 1; // M3X, 3 PPIs: every bit

// The per-event path, interleaved round by round with its floors: the
// window on each case, with a log, with its watch view open, and cos-watch.
struct PathFigures {
    // Each list gets one entry per round, in round order, because RatioByRound pairs them by
    // index. In paths the outer index is the case and the inner one the round.
    std::vector<double> cvFloor;
    std::vector<double> qtFloor;
    std::vector<double> qtSetTextFloor;
    std::vector<std::vector<PathSample>> paths =
        std::vector<std::vector<PathSample>>(std::size(pathCases)); // by case
    std::vector<PathSample> logged;
    std::vector<PathSample> viewed;
    std::vector<double> watchNs;
    // Stays empty without a baseline, which is how reportPath knows to leave the comparison out.
    std::vector<double> baselineNs; // when a baseline cos-watch was given
};

PathFigures measurePath(const Windows &windows, const Settings &settings)
{
    PathFigures figures;
    const long long watchEvents = settings.quick ? 20'000 : 300'000;
    // Nine bytes to go with the 3 and 3 passed to ShowCOSData below.
    TCOSData data(9, 0);
    // Each round measures everything once, so a slow spell of the machine falls on the floors and
    // the paths alike instead of on one of them.
    for (int round = 0; round < settings.rounds; ++round) {
        figures.cvFloor.push_back(conditionVariableFloor(settings.window));
        figures.qtFloor.push_back(qtBlockingCallFloor(settings.window, [] {}));
        // The bytes change on each call, wrapping from 255 to 0, because QLabel does nothing when
        // given the text it already shows. data is touched only on this thread, which runs the
        // work.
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
        // MainForm has to follow the window being measured; it is set back to windows.form below,
        // before the next round measures that one again.
        MainForm = &windows.logged;
        figures.logged.push_back(perEventPath(windows.logged, pathCases[0], settings.window));
        MainForm = &windows.form;
        // A separate process: this thread just waits for it, with no window being watched
        // meanwhile.
        figures.watchNs.push_back(watchPerEvent(QStringLiteral(COS_WATCH_PATH),
                                                windows.stormScenario, windows.watchOutput,
                                                watchEvents));
        if (!settings.watchBaseline.isEmpty())
            figures.baselineNs.push_back(watchPerEvent(
                settings.watchBaseline, windows.stormScenario, windows.watchOutput, watchEvents));
    }
    return figures;
}

// Keeps the order of the rounds, so the result can go straight to RatioByRound.
std::vector<double> nsOf(const std::vector<PathSample> &samples)
{
    std::vector<double> ns(samples.size());
    std::transform(samples.begin(), samples.end(), ns.begin(),
                   [](const PathSample &sample) { return sample.nsPerEvent; });
    return ns;
}

void reportPath(Report &report, const PathFigures &figures)
{
    // The floors are summarized first, since the rows below are set against them; the raw lists
    // are still needed for the ratios by round.
    const Summary cv = Summarize(figures.cvFloor);
    const Summary qt = Summarize(figures.qtFloor);
    const Summary qtSetText = Summarize(figures.qtSetTextFloor);
    std::printf("\nPer-event path, ns per event: median [min .. max], ratio to the cv floor"
                " (the median of the rounds' ratios)\n");
    Report::Row("floor: condition-variable ping-pong", cv, "ns");
    Report::Row("floor: Qt blocking queued call", qt, "ns",
                RatioByRound(figures.qtFloor, figures.cvFloor));
    Report::Row("floor: Qt blocking call + 3 setText", qtSetText, "ns",
                RatioByRound(figures.qtSetTextFloor, figures.cvFloor));
    QJsonArray pathJson;
    for (std::size_t i = 0; i < std::size(pathCases); ++i) {
        const std::vector<double> ns = nsOf(figures.paths[i]);
        const Summary time = Summarize(ns);
        const double ratio = RatioByRound(ns, figures.cvFloor);
        // The joined name is a temporary that lives to the end of this statement, long enough for
        // the pointer passed on.
        Report::Row((QByteArray("path: ") + pathCases[i].name).constData(), time, "ns", ratio);
        const AllocationRow allocations = AllocationsOf(figures.paths[i]);
        report.AddAllocations(QByteArray("storm, ") + pathCases[i].name, allocations);
        // The events per second derive from the median time: 5000 ns per event make 200,000. The
        // second ratio shows what the window costs beyond Qt's own hand-off with the same readout.
        pathJson.append(
            QJsonObject{{"case", pathCases[i].name},
                        {"ns_per_event", ToJson(time)},
                        {"events_per_second", 1e9 / time.median},
                        {"ratio_to_cv_floor", ratio},
                        {"ratio_to_qt_settext_floor", RatioByRound(ns, figures.qtSetTextFloor)},
                        {"allocations", ToJson(allocations)}});
    }
    {
        const std::vector<double> ns = nsOf(figures.logged);
        const Summary time = Summarize(ns);
        // Read back from the first entry just built, the same case as the logged one, so the two
        // medians are comparable.
        const double unlogged =
            pathJson[0].toObject()["ns_per_event"].toObject()["median"].toDouble();
        const double ratio = RatioByRound(ns, figures.cvFloor);
        Report::Row("path: TAVO, 1 PPI, with --log", time, "ns", ratio);
        // Medians of 5500 ns with the log and 5000 ns without print as +10.0 %.
        std::printf("  the log's cost on that path: %+.1f %%\n",
                    (time.median / unlogged - 1) * 100);
        // The ratio to the path without the log divides medians, while the ratio to the floor is
        // taken round by round.
        report.Set("path_with_log",
                   QJsonObject{{"case", "TAVO, 1 PPI, --log"},
                               {"ns_per_event", ToJson(time)},
                               {"ratio_to_cv_floor", ratio},
                               {"ratio_to_path_without_log", time.median / unlogged},
                               {"allocations", ToJson(AllocationsOf(figures.logged))}});
    }
    {
        const Summary watch = Summarize(figures.watchNs);
        const double watchRatio = RatioByRound(figures.watchNs, figures.cvFloor);
        Report::Row("cos-watch, storm, CSV to a file", watch, "ns", watchRatio);
        QJsonObject watchJson{{"case", "storm, CSV to a file, with the analysis"},
                              {"ns_per_event", ToJson(watch)},
                              {"events_per_second", 1e9 / watch.median},
                              {"ratio_to_cv_floor", watchRatio}};
        // Both programs ran the same storm and event count in each round. 900 ns against a
        // baseline of 1000 ns prints as 0.90x, so a value below 1 means this cos-watch is faster.
        if (!figures.baselineNs.empty()) {
            const Summary before = Summarize(figures.baselineNs);
            Report::Row("cos-watch baseline, same storm", before, "ns",
                        RatioByRound(figures.baselineNs, figures.cvFloor));
            std::printf("  this cos-watch against the baseline: %.2fx\n",
                        watch.median / before.median);
            watchJson["baseline_ns_per_event"] = ToJson(before);
            watchJson["ratio_to_baseline"] = watch.median / before.median;
        }
        report.Set("cos_watch", watchJson);
    }
    {
        const std::vector<double> ns = nsOf(figures.viewed);
        const Summary time = Summarize(ns);
        // Divided round by round, since each sample was taken right after the same case with the
        // view closed. The row below shows the ratio to the floor instead.
        const double ratio = RatioByRound(ns, nsOf(figures.paths[viewedCase]));
        Report::Row("path: M3X, 3 PPIs, watch view open", time, "ns",
                    RatioByRound(ns, figures.cvFloor));
        std::printf("  against the view closed, round by round: %.2fx\n", ratio);
        const AllocationRow allocations = AllocationsOf(figures.viewed);
        report.AddAllocations("storm, M3X, 3 PPIs, view open", allocations);
        report.Set("path_with_view", QJsonObject{{"case", "M3X, 3 PPIs, watch view open"},
                                                 {"ns_per_event", ToJson(time)},
                                                 {"ratio_to_view_closed", ratio},
                                                 {"allocations", ToJson(allocations)}});
    }
    // Stored with their spread, so that the ratios above can be judged by how steady the floors
    // were.
    report.Set("floors", QJsonObject{{"condition_variable_ns", ToJson(cv)},
                                     {"qt_blocking_call_ns", ToJson(qt)},
                                     {"qt_blocking_call_3_settext_ns", ToJson(qtSetText)}});
    report.Set("path", pathJson);
}

} // namespace

// The measuring is complete before the report begins, so none of this table's printing falls into
// a measured stretch.
void BenchPath(Report &report, const Windows &windows, const Settings &settings)
{
    reportPath(report, measurePath(windows, settings));
}
