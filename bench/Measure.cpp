/*
 * Supplies the statistics and timed event loops the measurements are built on.
 */
#include "Measure.h"

#include <algorithm>
#include <functional>

// Works on its own copy, as sorting would otherwise destroy the round order that RatioByRound
// needs. For 1, 2, 4, 10 the median is (2 + 4) / 2 = 3.
Summary Summarize(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.front(), samples.back()};
}

QJsonObject ToJson(const Summary &summary)
{
    return {{"median", summary.median}, {"min", summary.min}, {"max", summary.max}};
}

double NanosecondsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::nano>(end - start).count();
}

double RatioByRound(const std::vector<double> &samples, const std::vector<double> &floor)
{
    std::vector<double> ratios(samples.size());
    // Pairs by index, so floor needs at least as many entries as samples. 200 and 330 over 100 and
    // 110 give 2 and 3, median 2.5.
    std::transform(samples.begin(), samples.end(), floor.begin(), ratios.begin(), std::divides<>());
    return Summarize(ratios).median;
}

void RunEventLoop(milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// The time runs from here, not from Run, so little should happen in between.
MeasuredLoop::MeasuredLoop(milliseconds duration)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &loop_, &QEventLoop::quit);
    timer_.start(duration);
}
