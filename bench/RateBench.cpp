// CPU per event at modest rates (with the X server's share) and the card's
// blind time (no wait pending), still and while the windows are resized,
// for the window, the window with its watch view open and the window beside
// a second window. The floor: a bare Qt readout of the same driver that
// paints from a 16 ms timer (a 60 Hz screen's pace), measured in the same
// rounds; the view's and the second window's also against the window alone.
#include "RateBench.h"

#include "Allocations.h"
#include "BareReadout.h"
#include "BenchWindows.h"
#include "CpuClock.h"
#include "FrameClock.h"
#include "MainUnit.h"
#include "RadioGroup.h"
#include "Report.h"
#include "SecondWindow.h"
#include "veldran_sim.h"

#include <QJsonArray>
#include <QProcess>
#include <QPushButton>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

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
    RunEventLoop(milliseconds(50));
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
    const double seconds = NanosecondsSince(begin, end) / 1e9;
    const AllocationSample counted = allocations.Per(events, seconds);
    stop();
    vsim_set_generator(0, 0);
    return {events / seconds, (cpuAfter.ownNs - cpuBefore.ownNs) / events,
            (cpuAfter.serverNs - cpuBefore.serverNs) / events, counted, std::move(blind)};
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
    PlaceBareReadouts(bare16ms, bareFrames);
    PlaceSecondWindow(second);
    RunEventLoop(milliseconds(100));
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

std::vector<double> cpuTotals(const std::vector<RateSample> &samples)
{
    std::vector<double> ns(samples.size());
    std::transform(samples.begin(), samples.end(), ns.begin(),
                   [](const RateSample &sample) { return sample.ownNs + sample.serverNs; });
    return ns;
}

QJsonObject cpuOf(const std::vector<RateSample> &samples)
{
    std::vector<double> own, server, total, perSecond;
    for (const RateSample &sample : samples) {
        own.push_back(sample.ownNs / 1000);
        server.push_back(sample.serverNs / 1000);
        total.push_back((sample.ownNs + sample.serverNs) / 1000);
        perSecond.push_back(sample.eventsPerSecond);
    }
    return QJsonObject{{"measured_events_per_second", ToJson(Summarize(perSecond))},
                       {"own_us", ToJson(Summarize(own))},
                       {"server_us", ToJson(Summarize(server))},
                       {"total_us", ToJson(Summarize(total))}};
}

QJsonObject blindOf(const std::vector<RateSample> &samples)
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
QJsonObject rateProgram(const RateRun &run, std::size_t i)
{
    const std::vector<RateSample> &samples = run.samples[i];
    QJsonObject program = cpuOf(samples);
    const QJsonObject blind = blindOf(samples);
    program["blind_time"] = blind;
    program["allocations"] = ToJson(AllocationsOf(samples));
    if (i != bare16msProgram) {
        const std::vector<RateSample> &floor = run.samples[bare16msProgram];
        program["cpu_ratio_to_bare_16ms"] = RatioByRound(cpuTotals(samples), cpuTotals(floor));
        const QJsonObject floorBlind = blindOf(floor);
        for (const char *key : {"median_us", "p99_us", "max_us"})
            program[QLatin1String("blind_") + QLatin1String(key)
                    + QLatin1String("_ratio_to_bare_16ms")] =
                blind[QLatin1String(key)].toDouble()
                / std::max(floorBlind[QLatin1String(key)].toDouble(), 1e-9);
    }
    if (besideTheWindow(i))
        program["cpu_ratio_to_view_closed"] =
            RatioByRound(cpuTotals(samples), cpuTotals(run.samples[windowProgram]));
    return program;
}

void reportRates(Report &report, const RateFigures &figures)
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
                report.AddAllocations(QByteArray::number(run.rate) + " events/s, "
                                          + ratePrograms[i].name,
                                      AllocationsOf(run.samples[i]));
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
    report.Set("at_rate", rateJson);
    report.Set("server_counted", figures.serverCounted);
}

} // namespace

void BenchRates(Report &report, const Windows &windows, const Settings &settings)
{
    reportRates(report, measureRates(windows, settings));
}

// --profile: only one program at 1000 events/s for 5 s, for a profiler: the
// window, the window with its watch view open, the window beside a second
// window, or the bare readout.
void ProfileAtRate(const Windows &windows, const QString &which)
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
        PlaceBareReadouts(bare, bare);
    } else
        MainForm = form;
    if (besideSecond) {
        second.show();
        PlaceSecondWindow(second);
    }
    RunEventLoop(milliseconds(100));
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
