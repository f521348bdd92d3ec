/*
 * Measures the CPU a program burns while its output is stuck in a full FIFO. Each round runs yes,
 * as the floor, and then the given program under the same scenario, so both meet similar machine
 * conditions. A run's share is the growth of the process's CPU time over the window, read from
 * /proc. The shares are then printed as rows and returned as JSON.
 */
#include "StalledReader.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The time before the measured window: the storm fills the FIFO and the
// megabyte of lines cos-watch holds for its reader.
constexpr std::chrono::milliseconds filling{700};

// CPU seconds a process has used so far, all its threads (utime + stime).
double cpuSeconds(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or parentheses, so splitting starts after the
    // last closing one.
    const std::size_t afterName = text.rfind(')');
    if (afterName == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::size_t at = afterName + 2;
    // The first field kept is the state, the third in stat; utime and stime, the 14th and 15th,
    // therefore land at indexes 11 and 12, and 13 fields are enough.
    while (at < text.size() && fields.size() < 13) {
        const std::size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        at = space == std::string::npos ? text.size() : space + 1;
    }
    if (fields.size() < 13)
        return 0;
    // Both are in clock ticks: at 100 ticks a second, 150 + 50 gives 2 seconds.
    return static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12]))
           / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Percent of a core the program uses over window, its output a FIFO that
// is never read.
double stalledShare(const QString &program, const QStringList &arguments, const QString &scenario,
                    std::chrono::milliseconds window)
{
    const QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("out"));
    if (!folder.isValid() || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        return -1;
    // Opened for reading first, so that the program's open for writing
    // does not wait; then never read.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELDRAN_SIM"), scenario);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(fifo);
    process.start(program, arguments);
    // Stays -1 when the FIFO could not be opened or the program did not start.
    double share = -1;
    if (reader >= 0 && process.waitForStarted(10'000)) {
        QThread::msleep(static_cast<unsigned long>(filling.count()));
        const double before = cpuSeconds(process.processId());
        QThread::msleep(static_cast<unsigned long>(window.count()));
        const double used = cpuSeconds(process.processId()) - before;
        // Half a CPU second in a one-second window gives 50; several busy threads can exceed 100.
        share = 100.0 * used / std::chrono::duration<double>(window).count();
    }
    // The reader is closed only after the process has been killed: closing it earlier would make
    // the program's writes fail instead of wait.
    process.kill();
    process.waitForFinished(10'000);
    if (reader >= 0)
        ::close(reader);
    return share;
}

struct Figures {
    double median = 0;
    double min = 0;
    double max = 0;
};

Figures summarize(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // An even count takes the mean of the middle two: 1, 2, 4, 9 gives 3. The samples must not be
    // empty, which the caller ensures by running at least one round.
    return {n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2,
            samples.front(), samples.back()};
}

QJsonObject row(const char *name, const std::vector<double> &samples)
{
    const Figures figures = summarize(samples);
    std::printf("  %-36s %10.2f %-3s  [%9.2f .. %9.2f]\n", name, figures.median, "%", figures.min,
                figures.max);
    return {{"median", figures.median}, {"min", figures.min}, {"max", figures.max}};
}

} // namespace

QJsonObject MeasureStalledReader(const QString &program, const QString &scenario, int rounds,
                                 std::chrono::milliseconds window)
{
    std::vector<double> floor;
    std::vector<double> watch;
    for (int round = 0; round < std::max(rounds, 1); ++round) {
        floor.push_back(stalledShare(QStringLiteral("yes"), {}, scenario, window));
        watch.push_back(stalledShare(program, {QStringLiteral("--format"), QStringLiteral("csv")},
                                     scenario, window));
    }
    std::printf("\nA storm whose reader has stopped reading, %% of a core while it waits\n");
    // A braced list is evaluated left to right, so the floor's row prints before that of
    // cos-watch, both below the heading.
    return {{"window_ms", static_cast<double>(window.count())},
            {"floor_yes_percent", row("floor: yes, reader stopped", floor)},
            {"cos_watch_percent", row("cos-watch, storm, reader stopped", watch)}};
}
