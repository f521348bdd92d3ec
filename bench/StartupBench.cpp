// Start-up to the window shown (offscreen) and peak resident memory of
// cos-tester against its floor, a minimal Qt Widgets program with one empty
// window, started in turn.
#include "StartupBench.h"

#include "Report.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// Times a child process from just before its spawn to the moment its preloaded probe reports a
// shown window, and compares two programs this way. Each start builds a fresh environment and
// pipe, spawns the child, blocks on one line from the probe and then waits for the child to end.
// The samples are reduced to summaries, which are printed and stored in the report with their
// ratios. A failed pipe, spawn or probe report ends the whole benchmark with exit code 1.
extern char **environ;

namespace {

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
        // Inherited values of these two are dropped, since with two entries of one name the child
        // could pick up the old one.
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
    // posix_spawn finds the end of the list by this null. The pointers refer into environment,
    // which must stay unchanged until the spawn.
    envp.push_back(nullptr);
    QByteArray path = program;
    char *argv[] = {path.data(), nullptr};

    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, path.constData(), nullptr, nullptr, argv, envp.data()) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    // With the parent's write end closed, a child that ends without reporting gives read an end of
    // file (length 0) instead of blocking it forever.
    close(pipeFds[1]);
    char line[128] = {};
    const ssize_t length = read(pipeFds[0], line, sizeof line - 1);
    close(pipeFds[0]);
    int status = 0;
    // Reaps the child and keeps the next start from overlapping this one.
    waitpid(child, &status, 0);
    long long shownNs = 0;
    long peakKiB = 0;
    if (length <= 0 || std::sscanf(line, "%lld %ld", &shownNs, &peakKiB) != 2) {
        std::fprintf(stderr, "%s did not show its window\n", program.constData());
        std::exit(1);
    }
    // The subtraction holds only if the probe reads the same clock as Clock: 5,000,000,000 ns at
    // the start and 5,120,000,000 ns shown give 120 ms.
    const auto startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    return {static_cast<double>(shownNs - startNs) / 1e6, static_cast<double>(peakKiB)};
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
    // Alternating the two programs spreads a drift in the machine's pace over both.
    for (int i = 0; i < starts; ++i) {
        const Startup minimal = startProgram(COS_MINIMAL_PATH, COS_PROBE_PATH);
        const Startup tool = startProgram(COS_TESTER_PATH, COS_PROBE_PATH);
        minimalMs.push_back(minimal.milliseconds);
        minimalKiB.push_back(minimal.peakKiB);
        toolMs.push_back(tool.milliseconds);
        toolKiB.push_back(tool.peakKiB);
    }
    // Filled by position: the four share one type, so a swapped pair would still compile.
    return {Summarize(minimalMs), Summarize(minimalKiB), Summarize(toolMs), Summarize(toolKiB)};
}

void reportStartup(Report &report, const StartupFigures &figures)
{
    std::printf("\nStart-up to the window shown (offscreen), and peak resident memory\n");
    // A ratio of medians, not a median of per-round ratios: 90 ms against 60 ms gives 1.5.
    const double timeRatio = figures.toolMs.median / figures.minimalMs.median;
    const double memoryRatio = figures.toolKiB.median / figures.minimalKiB.median;
    Report::Row("minimal Qt Widgets window", figures.minimalMs, "ms");
    Report::Row("cos-tester, card list filled", figures.toolMs, "ms", timeRatio);
    Report::Row("minimal Qt Widgets window", figures.minimalKiB, "KiB");
    Report::Row("cos-tester", figures.toolKiB, "KiB", memoryRatio);
    report.Set("startup_ms", QJsonObject{{"minimal", ToJson(figures.minimalMs)},
                                         {"cos_tester", ToJson(figures.toolMs)},
                                         {"ratio", timeRatio}});
    report.Set("peak_rss_kib", QJsonObject{{"minimal", ToJson(figures.minimalKiB)},
                                           {"cos_tester", ToJson(figures.toolKiB)},
                                           {"ratio", memoryRatio}});
}

} // namespace

void BenchStartup(Report &report, const Settings &settings)
{
    reportStartup(report, measureStartup(settings));
}
