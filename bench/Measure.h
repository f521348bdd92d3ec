#pragma once

#include <QEventLoop>
#include <QJsonObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <vector>

// What every measurement of the benchmark shares: the clock, the medians,
// the event loop run for a measured while, and what the command line asks.

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Summary {
    double median = 0;
    double min = 0;
    double max = 0;
};

Summary Summarize(std::vector<double> samples);
QJsonObject ToJson(const Summary &summary);

double NanosecondsSince(Clock::time_point start, Clock::time_point end);

// The ratio of samples to the floor measured just before them, round by
// round, and its median: the machine's pace drifts between rounds, and each
// round's floor shares its sample's pace.
double RatioByRound(const std::vector<double> &samples, const std::vector<double> &floor);

void RunEventLoop(milliseconds duration);

// The event loop for a measured while: its own objects and timer exist before
// the measurement starts, so what the measurement counts is what the loop
// serves.
class MeasuredLoop {
public:
    explicit MeasuredLoop(milliseconds duration);

    void Run() { loop_.exec(); }

private:
    QEventLoop loop_;
    QTimer timer_;
};

// What the command line asks of a run.
struct Settings {
    bool quick = false;
    int rounds = 7;
    milliseconds window{300};
    QString watchBaseline; // another cos-watch build, or empty
};
