// The analysis of a watch on known event times: the peak rate and the time
// between events of the summary.
#include "WatchAnalysis.h"

#include <QTest>

#include <cstdint>
#include <vector>

using std::chrono::microseconds;

Q_DECLARE_METATYPE(std::vector<std::int64_t>)

namespace {

// Events at start, start + step, ... (count of them), in microseconds.
std::vector<std::int64_t> evenly(std::int64_t start, std::int64_t step, std::int64_t count)
{
    std::vector<std::int64_t> times;
    for (std::int64_t i = 0; i < count; ++i)
        times.push_back(start + i * step);
    return times;
}

std::vector<std::int64_t> joined(std::vector<std::int64_t> a, const std::vector<std::int64_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TWatchSummary analysed(const std::vector<std::int64_t> &times, std::int64_t duration)
{
    TWatchAnalysis analysis(1, 1);
    for (std::size_t i = 0; i < times.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(i);
        analysis.Add(microseconds(times[i]), std::span(&byte, 1));
    }
    return analysis.Summary(microseconds(duration));
}

} // namespace

class AnalysisTest : public QObject {
    Q_OBJECT

private slots:
    void peakRate_data()
    {
        QTest::addColumn<std::vector<std::int64_t>>("times");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<double>("peak");
        QTest::newRow("a storm of half a second: the mean, not the events of a second")
            << evenly(0, 5, 100'000) << qint64(500'000) << 200'000.0;
        QTest::newRow("a watch shorter than a second, three events")
            << evenly(250'000, 250'000, 3) << qint64(750'000) << 4.0;
        QTest::newRow("steady 100 a second for a minute")
            << evenly(0, 10'000, 6'000) << qint64(60'000'000) << 100.0;
        QTest::newRow("a burst of 500 within 50 ms in an hour of one a second")
            << joined(evenly(0, 1'000'000, 1'800), evenly(1'800'000'000, 100, 500))
            << qint64(3'600'000'000) << 500.0;
        QTest::newRow("no events") << std::vector<std::int64_t>() << qint64(1'000'000) << 0.0;
    }
    void peakRate()
    {
        QFETCH(std::vector<std::int64_t>, times);
        QFETCH(qint64, duration);
        QFETCH(double, peak);
        const TWatchSummary summary = analysed(times, duration);
        QCOMPARE(summary.peakRate, peak);
        QVERIFY(summary.peakRate >= summary.meanRate);
    }

    // Percentiles from the fixed histogram, within its 1/16 steps; the least
    // and greatest time exact.
    void timeBetweenEvents()
    {
        std::vector<std::int64_t> times{0};
        for (std::int64_t gap = 1; gap <= 1000; ++gap)
            times.push_back(times.back() + gap);
        const TWatchSummary summary = analysed(times, times.back());
        QCOMPARE(summary.intervalMin->count(), 1);
        QCOMPARE(summary.intervalMax->count(), 1000);
        QVERIFY(qAbs(summary.intervalMedian->count() - 500) <= 500 / 16);
        QVERIFY(qAbs(summary.intervalP99->count() - 990) <= 990 / 16);
        QVERIFY(!analysed({7}, 10).intervalMedian); // one event: no time between
    }
};

QTEST_APPLESS_MAIN(AnalysisTest)
#include "tst_analysis.moc"
