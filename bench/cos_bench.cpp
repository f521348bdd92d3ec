// Measures the tool against the limits of the machine it runs on, all in one
// run, each measurement against its floor, measured side by side and
// interleaved with it (one file each):
//  - PathBench: the per-event path (driver return, hand-off to the main
//    thread, readout, next wait) against a condition-variable ping-pong and
//    Qt's own blocking queued call;
//  - RateBench: CPU per event at modest rates (with the X server's share)
//    and the card's blind time (no wait pending) against a bare Qt readout
//    of the same driver, also while the windows are resized;
//  - StopBench: Stop, from the click to the set-up controls enabled again;
//  - StartupBench: start-up time and peak memory against a minimal Qt
//    Widgets program;
//  - StalledReader: cos-watch in a storm whose reader has stopped reading
//    against a plain program of its kind whose reader has stopped (yes);
// and heap allocations per event, outside the frames and per frame, for
// each of them (Allocations).
#include "Allocations.h"
#include "BenchWindows.h"
#include "MainUnit.h"
#include "Measure.h"
#include "PathBench.h"
#include "RateBench.h"
#include "Report.h"
#include "SimCards.h"
#include "StalledReader.h"
#include "StartupBench.h"
#include "StopBench.h"

#include <QAccessible>
#include <QCommandLineParser>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The accessibility bridge turns on once its bus has answered: whether it
// is on, when it was asked for.
bool accessibilityAsAsked()
{
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        return true;
    for (int waited = 0; !QAccessible::isActive() && waited < 100; ++waited)
        RunEventLoop(milliseconds(100));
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
    PlaceWindows(windows);
    MainForm = &form;
    RunEventLoop(milliseconds(100));

    if (parser.isSet(profile)) {
        ProfileAtRate(windows, parser.value(profile));
        MainForm = nullptr;
        return 0;
    }
    if (!accessibilityAsAsked()) {
        std::fprintf(stderr, "the accessibility bridge did not turn on\n");
        return 1;
    }

    Report report(QGuiApplication::platformName(), settings);
    BenchPath(report, windows, settings);
    if (parser.isSet(rates))
        BenchRates(report, windows, settings);
    report.Allocations();
    if (!parser.isSet(pathOnly)) {
        BenchStops(report, form, settings);
        BenchStartup(report, settings);
        BenchStalledReader(report, windows.stormScenario, settings);
    }
    MainForm = nullptr;
    if (parser.isSet(json) && !report.Write(parser.value(json))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value(json)));
        return 1;
    }
    return 0;
}
