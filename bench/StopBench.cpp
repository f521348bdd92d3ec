// Stop, from the click to the set-up controls enabled again, on an idle
// card, in a storm and between two driver calls. No floor: the figures are
// the user's wait itself, against the abort's own pace (the simulated
// driver repeats an abort every 2 ms between two calls).
#include "StopBench.h"

#include "MainUnit.h"
#include "Report.h"
#include "StatusBar.h"
#include "veldran_sim.h"

#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace {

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
            RunEventLoop(milliseconds(2));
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
        times.push_back(NanosecondsSince(start, end) / 1000);
    }
    vsim_set_storm(0, 0);
    return times;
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
        rows.push_back({name, Summarize(stopTimes(form, stopCase, count))});
    return rows;
}

void reportStops(Report &report, const std::vector<StopRow> &rows)
{
    std::printf("\nStop, us from the click to the set-up controls enabled: median [min .. max]\n");
    QJsonObject stopJson;
    for (const StopRow &stop : rows) {
        Report::Row(stop.name, stop.us, "us");
        stopJson[stop.name] = ToJson(stop.us);
    }
    report.Set("stop_us", stopJson);
}

} // namespace

void BenchStops(Report &report, TMainForm &form, const Settings &settings)
{
    reportStops(report, measureStops(form, settings));
}
