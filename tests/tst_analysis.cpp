// The analysis of a watch on known event times: the peak rate, the rate over
// the last second and the time between events of the summary; the timeline
// of the last events and the live watch that a view reads.
#include "LiveWatch.h"
#include "WatchAnalysis.h"
#include "WatchSession.h"
#include "WatchTimeline.h"

#include <QTest>

#include <cstdint>
#include <tuple>
#include <vector>

using std::chrono::microseconds;

// Feeds made-up event times into the analysis, the timeline and a watch session, and compares the
// figures that come out with values worked out by hand. Times are passed in as arguments, so a
// result depends on the row alone and not on how fast the test runs. Qt calls a function ending in
// _data first and then the test of the same name once per row; the vector type is declared here
// because such a row stores its cells as QVariant. The session test instead drives one watch
// through begin, events, end and a second begin.
Q_DECLARE_METATYPE(std::vector<std::int64_t>)

namespace {

// Events at start, start + step, ... (count of them), in microseconds.
std::vector<std::int64_t> evenly(std::int64_t start, std::int64_t step, std::int64_t count)
{
    // The last time is start + (count - 1) * step: evenly(0, 5, 100'000) ends at 499'995, still
    // inside a watch of 500'000. A count of 0 gives an empty list.
    std::vector<std::int64_t> times;
    for (std::int64_t i = 0; i < count; ++i)
        times.push_back(start + i * step);
    return times;
}

// Appends without sorting, so b has to start no earlier than a ends, as 4'990'000 is followed by
// 5'000'000 in the rate rows.
std::vector<std::int64_t> joined(std::vector<std::int64_t> a, const std::vector<std::int64_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The duration is given apart from the times because a watch may go on in silence after its last
// event; a mean taken up to the last event would come out too high.
TWatchSummary analysed(const std::vector<std::int64_t> &times, std::int64_t duration)
{
    TWatchAnalysis analysis(TWatchLayout(1, 1));
    for (std::size_t i = 0; i < times.size(); ++i) {
        // The low eight bits of the index: 255 is followed by 0, so two neighbouring events differ
        // in their byte however long the list is.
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
        // 100'000 events in half a second are a mean of 200'000 a second, yet a window of one
        // second can hold no more than the 100'000 there are. The peak has to rise to the mean.
        QTest::newRow("a storm of half a second: the mean, not the events of a second")
            << evenly(0, 5, 100'000) << qint64(500'000) << 200'000.0;
        // 3 / 0.75 s = 4.0; counting the events within one second would give 3.
        QTest::newRow("a watch shorter than a second, three events")
            << evenly(250'000, 250'000, 3) << qint64(750'000) << 4.0;
        // The events at 0 and at 1'000'000 are exactly a second apart. A window that took in both
        // of its ends would count 101.
        QTest::newRow("steady 100 a second for a minute")
            << evenly(0, 10'000, 6'000) << qint64(60'000'000) << 100.0;
        // The burst lasts from 1'800 s to 1'800.0499 s. By then the steady event at 1'799 s is
        // more than a second old, so the window holds 500 and not 501. The mean of the hour, 2'300
        // / 3'600 s, is below one a second.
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
        // The times run 0, 1, 3, 6 and so on to 500'500. Each gap from 1 to 1000 occurs once, so
        // the median lies near 500 and the 99th percentile near 990.
        std::vector<std::int64_t> times{0};
        for (std::int64_t gap = 1; gap <= 1000; ++gap)
            times.push_back(times.back() + gap);
        const TWatchSummary summary = analysed(times, times.back());
        QCOMPARE(summary.intervalMin->count(), 1);
        QCOMPARE(summary.intervalMax->count(), 1000);
        // Integer division: 500 / 16 is 31, which admits 469 to 531, and 990 / 16 is 61, which
        // admits 929 to 1051.
        QVERIFY(qAbs(summary.intervalMedian->count() - 500) <= 500 / 16);
        QVERIFY(qAbs(summary.intervalP99->count() - 990) <= 990 / 16);
        QVERIFY(!analysed({7}, 10).intervalMedian); // one event: no time between
    }

    void recentRate_data()
    {
        QTest::addColumn<std::vector<std::int64_t>>("times");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<double>("rate");
        // The last event falls on the very moment asked about. From 2.0 s to 3.0 s there are 21
        // events with both ends counted, so one end has to stay out.
        QTest::newRow("20 a second for 3 s")
            << evenly(50'000, 50'000, 60) << qint64(3'000'000) << 20.0;
        // The second before 7.95 s holds the events from 7.0 s to 7.9 s, ten of them; the fast
        // part ended at 4.99 s.
        QTest::newRow("100 a second, then 10: the last second's")
            << joined(evenly(0, 10'000, 500), evenly(5'000'000, 100'000, 30)) << qint64(7'950'000)
            << 10.0;
        QTest::newRow("silent for a second and more: none")
            << evenly(0, 10'000, 100) << qint64(2'500'000) << 0.0;
        // Ten events in 0.5 s make 20 a second. Divided by a full second the young watch would
        // show 10.
        QTest::newRow("a watch of half a second: over the half second")
            << evenly(0, 50'000, 10) << qint64(500'000) << 20.0;
        QTest::newRow("no events") << std::vector<std::int64_t>() << qint64(1'000'000) << 0.0;
    }
    void recentRate()
    {
        QFETCH(std::vector<std::int64_t>, times);
        QFETCH(qint64, at);
        QFETCH(double, rate);
        TWatchAnalysis analysis(TWatchLayout(1, 1));
        for (const std::int64_t time : times) {
            // The byte stays 0 throughout: the rate counts events, whether or not an input
            // changed.
            const std::uint8_t byte = 0;
            analysis.Add(microseconds(time), std::span(&byte, 1));
        }
        QCOMPARE(analysis.RecentRate(microseconds(at)), rate);
    }

    // The ring keeps exactly the last events, oldest first, however many came.
    void timelineHoldsTheLastEvents_data()
    {
        QTest::addColumn<int>("events");
        QTest::newRow("none") << 0;
        QTest::newRow("a few") << 5;
        QTest::newRow("exactly full") << int(TWatchTimeline::capacity);
        QTest::newRow("three times round and more") << int(3 * TWatchTimeline::capacity + 17);
    }
    void timelineHoldsTheLastEvents()
    {
        QFETCH(int, events);
        TWatchTimeline timeline;
        for (int i = 1; i <= events; ++i) {
            // The number is split over two bytes, low byte first, so 256 is stored as 0 and 1. An
            // event in the wrong slot then shows in its bytes as well as in its time.
            const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(i),
                                                    static_cast<std::uint8_t>(i >> 8)};
            timeline.Add(microseconds(i), bytes, i % 3 == 0);
        }
        const std::size_t held = std::min<std::size_t>(events, TWatchTimeline::capacity);
        QCOMPARE(timeline.Size(), held);
        for (std::size_t j = 0; j < held; ++j) {
            // The number of the j-th oldest event held. After 3 * capacity + 17 events the oldest
            // one left is 2 * capacity + 18; while the ring is not yet full it is 1.
            const int number = events - static_cast<int>(held) + 1 + static_cast<int>(j);
            const TTimelineEvent &event = timeline.At(j);
            QCOMPARE(event.at.count(), number);
            QCOMPARE(event.bytes[0], std::uint8_t(number));
            QCOMPARE(event.bytes[1], std::uint8_t(number >> 8));
            // Add was given two bytes, so the one behind them has to read 0.
            QCOMPARE(event.bytes[2], std::uint8_t(0));
            QCOMPARE(event.same, number % 3 == 0);
        }
    }

    // One watch, many sinks: each gets the same record of an event (its
    // number, its one time, its change), in order; times never go back; the
    // live watch's figures are the watch's own, and once it ended, those
    // of the end, whenever read; the next watch starts from nothing.
    void watchHandsOneRecordToEverySink()
    {
        using namespace std::chrono_literals;
        struct TSeen final : TWatchSink {
            void Begin(const TWatchSetup &, const TWatchBegin &) override { ++begun; }
            void Event(const TEventRecord &event) noexcept override
            {
                // Copies the figures out during the call and keeps no reference to the record.
                records.emplace_back(event.number, event.since, event.change->same);
            }
            void End(const TWatchEnd &end) override { endedAt = end.since; }
            int begun = 0;
            std::vector<std::tuple<std::uint64_t, microseconds, bool>> records;
            // No end can come before its begin, so -1 left standing means End was not called.
            microseconds endedAt{-1};
        };
        const TWatchSession::Clock::time_point start{};
        TWatchSession session;
        TLiveWatch watch(session);
        TSeen first;
        TSeen second;
        session.AddSink(first);
        // The live watch sits between the two recording sinks: if it held back or altered a
        // record, second would differ from first.
        session.AddSink(watch);
        session.AddSink(second);
        QVERIFY(!watch.Figures(start).begun);
        session.Begin({0, QStringLiteral("M3X"), TWatchLayout(1, 3), false, false}, {}, start);
        const std::array<std::uint8_t, 3> bytes{0x01, 0x80, 0x00};
        session.Event(start + 100ms, {}, bytes);
        // The time given is 50 ms, but the event before was at 100 ms, so it is recorded at 100
        // ms. Its bytes repeat the first event's, which makes it the one with same set.
        session.Event(start + 50ms, {}, bytes); // read out of order: not before the last
        // 300 - 100 = 200 ms, counted from the raised time; from the 50 ms given it would be 250.
        QCOMPARE(watch.Figures(start + 300ms).sinceLastEvent, microseconds(200'000));
        TWatchOutcome outcome;
        outcome.reason = TEndReason::stop;
        outcome.program = false;
        session.End(session.Ending(start + 500ms, QStringLiteral("IRQ request aborted."), outcome));
        session.Event(start + 600ms, {}, bytes); // after its end: not the watch's
        using Record = std::tuple<std::uint64_t, microseconds, bool>;
        const std::vector<Record> expected{{1, microseconds(100'000), false},
                                           {2, microseconds(100'000), true}};
        QCOMPARE(first.records, expected);
        QCOMPARE(second.records, expected);
        QCOMPARE(first.begun, 1);
        QCOMPARE(second.endedAt, microseconds(500'000));
        // Read an hour later, the figures stand as they were at the end: a duration of 500 ms, and
        // 500 - 100 = 400 ms since the last event.
        const TLiveFigures figures = watch.Figures(start + 1h);
        QVERIFY(figures.begun && !figures.watching);
        QCOMPARE(figures.endMessage, QStringLiteral("IRQ request aborted."));
        QCOMPARE(figures.summary.events, std::uint64_t(2));
        QCOMPARE(figures.summary.sameEvents, std::uint64_t(1));
        QCOMPARE(figures.summary.duration, microseconds(500'000));
        QCOMPARE(figures.sinceLastEvent, microseconds(400'000));
        QCOMPARE(figures.inputs[1], std::uint8_t(0x80));
        QCOMPARE(watch.Timeline().Size(), std::size_t(2));
        // The same session and sinks again, with one watched byte instead of three. Events,
        // timeline and end message of the first watch must all be gone.
        session.Begin({0, QStringLiteral("TAVO"), TWatchLayout(1, 1), false, false}, {},
                      start + 2h);
        QCOMPARE(watch.Figures(start + 2h).summary.events, std::uint64_t(0));
        QCOMPARE(watch.Timeline().Size(), std::size_t(0));
        QVERIFY(watch.Figures(start + 2h).endMessage.isEmpty());
    }

    // The layout of each scheme: its watched bytes and the ports' names in
    // the records and for a person, from the one place.
    void layoutNamesThePorts_data()
    {
        QTest::addColumn<int>("ppis");
        QTest::addColumn<int>("bytesPerPPI");
        QTest::addColumn<int>("watched");
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("TAVO, 3 PPIs: port A of each") << 3 << 1 << 3 << 2 << "ppi2_A"
                                                      << "PPI 2 port A";
        // Bytes are numbered through all PPIs: with three to a PPI, byte 4 is 4 / 3 = PPI 1 and
        // remainder 1, port B.
        QTest::newRow("M3X, 2 PPIs: ports A to C") << 2 << 3 << 6 << 4 << "ppi1_B"
                                                   << "PPI 1 port B";
        QTest::newRow("M3X, 1 PPI") << 1 << 3 << 3 << 2 << "ppi0_C"
                                    << "PPI 0 port C";
        // 7 * 3 would be 21 bytes, but the layout stops at 9. Its last byte, 8, is then port C of
        // PPI 2.
        QTest::newRow("too many PPIs: what an event holds") << 7 << 3 << 9 << 8 << "ppi2_C"
                                                            << "PPI 2 port C";
    }
    void layoutNamesThePorts()
    {
        QFETCH(int, ppis);
        QFETCH(int, bytesPerPPI);
        QFETCH(int, watched);
        QFETCH(int, byte);
        QFETCH(QString, name);
        QFETCH(QString, title);
        const TWatchLayout layout(ppis, bytesPerPPI);
        QCOMPARE(layout.WatchedBytes(), std::size_t(watched));
        QCOMPARE(QString::fromLatin1(layout.PortName(std::size_t(byte))), name);
        QCOMPARE(layout.PortTitle(std::size_t(byte)), title);
        QCOMPARE(layout.BitTitle(std::size_t(byte), 7), title + QStringLiteral(" bit 7"));
    }
};

// Runs without an application object, as nothing here needs an event loop or a window.
QTEST_APPLESS_MAIN(AnalysisTest)
#include "tst_analysis.moc"
