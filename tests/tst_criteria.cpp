// A watch as a test step: criteria parsed from their words, judged against a
// summary made by hand, the JUnit report with a hostile card name, and the
// times of -i and the criteria.
#include "Criteria.h"
#include "Duration.h"
#include "JUnitReport.h"
#include "TestStep.h"

#include <QTest>
#include <QXmlStreamReader>

#include <map>

using std::chrono::microseconds;

namespace {

// One PPI under M3X (ports A, B, C): 40 events in 2 s, 2 with no visible
// change, 300 ms the longest time between two; every bit of port A rose
// and fell twice but bit 7 (stuck), bit 3 of port B rose once, port C
// never moved.
TWatchSummary handMade()
{
    TWatchSummary summary;
    // The figures must agree with one another, as the expected texts are derived from them: 40
    // events in 2 s are 20.0 a second, and 2 of 40 are 5.00 %.
    summary.events = 40;
    summary.duration = microseconds(2'000'000);
    summary.meanRate = 20.0;
    summary.peakRate = 25.0;
    summary.intervalMin = microseconds(1'000);
    summary.intervalMedian = microseconds(50'000);
    summary.intervalP99 = microseconds(290'000);
    summary.intervalMax = microseconds(300'000);
    summary.sameEvents = 2;
    summary.watchedBytes = 3;
    // Edges are counted per bit, numbered byte * 8 + bit, so 0 to 6 are the low bits of port A.
    // Bit 7 keeps its zeros and is the stuck one.
    for (std::size_t bit = 0; bit < 7; ++bit) {
        summary.risingEdges.at(bit) = 2;
        summary.fallingEdges.at(bit) = 2;
    }
    // Byte 1, bit 3: port B rose but did not fall. That fails a criterion on edges, which wants
    // both, and also one that allows no edge there.
    summary.risingEdges.at(8 + 3) = 1;
    return summary;
}

// A watch of one second that saw nothing. The times between events stay unset, which is different
// from a time of 0, and the three watched bytes still give the edge criteria bits to look at.
TWatchSummary noEvents()
{
    TWatchSummary summary;
    summary.duration = microseconds(1'000'000);
    summary.watchedBytes = 3;
    return summary;
}

// The defaults are the layout of handMade, one PPI with three ports. A word that does not parse is
// a mistake in the table, and as a function with a result cannot use QVERIFY, it stops the whole
// program.
TCriterion parsed(const char *word, std::int32_t ppis = 1, std::int32_t bytesPerPPI = 3)
{
    const TCriterionParse parse = ParseCriterion(word, ppis, bytesPerPPI);
    if (!parse.criterion)
        qFatal("not a criterion: %s (%s)", word, parse.error.c_str());
    return *parse.criterion;
}

// The attributes of every element of a JUnit report, by element name, in
// order; what a reader that follows the XML rules sees.
std::multimap<QString, QXmlStreamAttributes> readBack(const QByteArray &xml)
{
    // A multimap keeps entries of the same name in the order they were inserted, so the properties
    // stay in document order.
    std::multimap<QString, QXmlStreamAttributes> elements;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            elements.emplace(reader.name().toString(), reader.attributes());
    }
    // The reader also counts as at its end after an error. Without this check a report broken
    // halfway would pass as a short one.
    if (reader.hasError())
        qFatal("not XML: %s", qPrintable(reader.errorString()));
    return elements;
}

// Gives "(none)" for a missing property, so a failed comparison shows that it was absent and not
// empty.
QString propertyValue(const std::multimap<QString, QXmlStreamAttributes> &elements,
                      const char *name)
{
    const auto [begin, end] = elements.equal_range(QStringLiteral("property"));
    for (auto it = begin; it != end; ++it)
        if (it->second.value(QLatin1String("name")) == QLatin1String(name))
            return it->second.value(QLatin1String("value")).toString();
    return QStringLiteral("(none)");
}

} // namespace

// Follows a criterion along its whole way: a word is parsed for a given layout, judged against a
// summary and an end reason, turned into a line on failure, and finally counted in the exit status
// and the JUnit report. The summaries are made by hand, so no watch has to run and the expected
// texts can be worked out from handMade. Parsing and judging must be given the same number of
// bytes per PPI, as both use it to go between a port's name and its byte. Reports are read back
// with an XML reader and not compared as text.
class CriteriaTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("ppis");
        QTest::addColumn<int>("bytesPerPPI");
        QTest::addColumn<QByteArray>("bits"); // edges and only: the watched bytes' masks
        QTest::addColumn<QString>("error");   // empty: a criterion
        // Port C of PPI 1 is byte 1 * 3 + 2 = 5, the last of six. The size is given because the
        // literal contains NULs.
        QTest::newRow("edges of one port's low bits, M3X")
            << "edges:ppi1.C=0x81>=1" << 2 << 3 << QByteArray("\0\0\0\0\0\x81", 6) << "";
        // Two PPIs with one port each are two bytes, both with all eight bits set.
        QTest::newRow("every watched bit when no bits are named")
            << "edges>=2" << 2 << 1 << QByteArray("\xff\xff", 2) << "";
        // ppi0 without a port stands for its bytes 0 to 2, and ppi1.B is byte 1 * 3 + 1 = 4. Bytes
        // 3 and 5 stay 0.
        QTest::newRow("only: a whole PPI and a mask of another")
            << "only:ppi0,ppi1.B=0x10" << 2 << 3 << QByteArray("\xff\xff\xff\0\x10\0", 6) << "";
        // Rows from here on leave the masks empty, which means they are not compared.
        QTest::newRow("a share of same") << "same<=2.5%" << 1 << 1 << QByteArray() << "";
        QTest::newRow("interval with a unit") << "interval<=10ms" << 1 << 1 << QByteArray() << "";
        QTest::newRow("end by two ways") << "end=num-events,signal" << 1 << 1 << QByteArray() << "";
        QTest::newRow("a PPI that is not watched")
            << "edges:ppi1>=1" << 1 << 1 << QByteArray() << "PPI 1 is not watched, 1 PPI is";
        QTest::newRow("port B under TAVO")
            << "only:ppi0.B" << 1 << 1 << QByteArray() << "port 'B' is not watched, A only";
        // A mask of 0 names no bit, so there would be nothing to measure; it is refused and not
        // read as every bit.
        QTest::newRow("a mask of zero") << "edges:ppi0=0>=1" << 1 << 1 << QByteArray()
                                        << "bad mask in 'ppi0=0' (a byte, 0x01 to 0xff)";
        // 0x100 needs nine bits. Cut down to a byte it would turn into the mask 0 of the row
        // above.
        QTest::newRow("a mask wider than a port")
            << "edges:ppi0=0x100>=1" << 1 << 1 << QByteArray()
            << "bad mask in 'ppi0=0x100' (a byte, 0x01 to 0xff)";
        // Edges can only be asked for at least and same only at most; the opposite operator is an
        // error and not a reversed test.
        QTest::newRow("edges at most")
            << "edges<=3" << 1 << 1 << QByteArray() << "edges takes >= only";
        QTest::newRow("same at least")
            << "same>=3" << 1 << 1 << QByteArray() << "same takes <= only";
        QTest::newRow("bits on events")
            << "events:ppi0>=3" << 1 << 1 << QByteArray() << "only edges takes bits";
        QTest::newRow("a negative count")
            << "events>=-1" << 1 << 1 << QByteArray() << "bad count '-1'";
        QTest::newRow("a share over 100")
            << "same<=101%" << 1 << 1 << QByteArray() << "bad share '101%' (0% to 100%)";
        // Number parsers commonly accept nan, and a comparison with it is false whatever was
        // measured, so it has to be refused by the parser.
        QTest::newRow("a rate that is no number")
            << "rate>=nan" << 1 << 1 << QByteArray() << "bad rate 'nan' (events a second)";
        QTest::newRow("a time in minutes")
            << "interval<=2m" << 1 << 1 << QByteArray() << "bad time '2m' (2s, 10ms, 500us)";
        // One unknown entry refuses the whole list, even behind a valid one, and the message names
        // that entry alone.
        QTest::newRow("an unknown way to end")
            << "end=num-events,driver" << 1 << 1 << QByteArray()
            << "no way to end 'driver' (num-events, idle-timeout or signal)";
        // A lone = is no comparison; the word end is the one that takes it.
        QTest::newRow("no operator") << "events=3" << 1 << 1 << QByteArray() << "no >= or <= in it";
        QTest::newRow("an unknown name")
            << "edge>=1" << 1 << 1 << QByteArray()
            << "unknown name 'edge' (events, rate, edges, only, same, interval, end)";
        QTest::newRow("nothing after the operator")
            << "events>=" << 1 << 1 << QByteArray() << "bad count ''";
    }

    void parse()
    {
        QFETCH(QString, word);
        QFETCH(int, ppis);
        QFETCH(int, bytesPerPPI);
        QFETCH(QByteArray, bits);
        QFETCH(QString, error);
        const TCriterionParse parse = ParseCriterion(word.toStdString(), ppis, bytesPerPPI);
        QCOMPARE(QString::fromStdString(parse.error), error);
        // There is either an error or a criterion, never both or neither. This also guards the
        // access below: a row with masks has no error, and the test returns here if the criterion
        // is missing.
        QCOMPARE(parse.criterion.has_value(), error.isEmpty());
        if (!bits.isEmpty()) {
            // Compares as many bytes as the row gives, which is the number watched; in hexadecimal
            // a difference can be read in the output.
            const QByteArray got(reinterpret_cast<const char *>(parse.criterion->bits.data()),
                                 bits.size());
            QCOMPARE(got.toHex(), bits.toHex());
        }
    }

    void judge_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("empty"); // a watch with no event
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("holds");
        QTest::addColumn<QString>("measured");
        QTest::newRow("events at least, held")
            << "events>=40" << false << "num-events" << true << "40 events";
        QTest::newRow("events at least, one short")
            << "events>=41" << false << "num-events" << false << "40 events";
        QTest::newRow("events at most")
            << "events<=39" << false << "num-events" << false << "40 events";
        QTest::newRow("no event, as asked")
            << "events<=0" << true << "idle-timeout" << true << "0 events";
        // Limits are inclusive in both directions: exactly 20 satisfies >=20, as 40 events satisfy
        // >=40.
        QTest::newRow("rate at least, on the mark")
            << "rate>=20" << false << "SIGINT" << true << "20.00 events/s";
        QTest::newRow("rate at most")
            << "rate<=19.5" << false << "SIGINT" << false << "20.00 events/s";
        // 0x7f leaves out bit 7, the stuck one. The seven others each rose and fell twice, and the
        // text gives that count.
        QTest::newRow("edges of the live bits") << "edges:ppi0.A=0x7f>=2" << false << "SIGINT"
                                                << true << "at least 2 of each on each bit";
        QTest::newRow("edges: the stuck bit named")
            << "edges:ppi0.A>=1" << false << "SIGINT" << false
            << "ppi0.A bit 7 rose 0 and fell 0 times";
        // 24 watched bits less the 7 live ones make 17 that fail: 8 are named and 9 counted. Bit 3
        // of port B is among them because it rose once but never fell.
        QTest::newRow("edges of every bit: the first eight named, the rest counted")
            << "edges>=1" << false << "SIGINT" << false
            << "ppi0.A bit 7 rose 0 and fell 0 times, ppi0.B bit 0 rose 0 and fell 0 times, "
               "ppi0.B bit 1 rose 0 and fell 0 times, ppi0.B bit 2 rose 0 and fell 0 times, "
               "ppi0.B bit 3 rose 1 and fell 0 times, ppi0.B bit 4 rose 0 and fell 0 times, "
               "ppi0.B bit 5 rose 0 and fell 0 times, ppi0.B bit 6 rose 0 and fell 0 times "
               "and 9 more bits";
        // Looks at the bits that were not named. A single rise is enough to fail, where an edge
        // criterion needs both directions.
        QTest::newRow("only port A: a bit of port B moved")
            << "only:ppi0.A" << false << "SIGINT" << false
            << "ppi0.B bit 3 rose 1 and fell 0 times";
        // The mask 0x08 is bit 3, which allows the one edge that failed the row above.
        QTest::newRow("only port A and the bit of B")
            << "only:ppi0.A,ppi0.B=0x08" << false << "SIGINT" << true
            << "no edge on any other watched bit";
        QTest::newRow("same at most, held")
            << "same<=2" << false << "SIGINT" << true << "2 of 40 events (5.00 %)";
        QTest::newRow("same at most, one over")
            << "same<=1" << false << "SIGINT" << false << "2 of 40 events (5.00 %)";
        QTest::newRow("same share on the mark")
            << "same<=5%" << false << "SIGINT" << true << "2 of 40 events (5.00 %)";
        // 4.9 % of 40 events is 1.96, so two are too many; at 5 % the limit is exactly 2 and
        // holds.
        QTest::newRow("same share just under")
            << "same<=4.9%" << false << "SIGINT" << false << "2 of 40 events (5.00 %)";
        // No events have a share of 0.00 %, so nothing is divided by zero and the criterion holds.
        QTest::newRow("same share of no event")
            << "same<=0%" << true << "SIGINT" << true << "0 of 0 events (0.00 %)";
        QTest::newRow("interval on the mark")
            << "interval<=300ms" << false << "SIGINT" << true << "300000 us";
        // A number without a unit is in seconds: 0.299 is 299'000 us, just below the 300'000
        // measured.
        QTest::newRow("interval in plain seconds")
            << "interval<=0.299" << false << "SIGINT" << false << "300000 us";
        // With no two events there is no time to compare. The criterion fails then, so that a
        // silent card cannot meet it.
        QTest::newRow("interval with fewer than two events")
            << "interval<=1s" << true << "idle-timeout" << false
            << "fewer than two events (0 events)";
        QTest::newRow("ended by the count")
            << "end=num-events" << false << "num-events" << true << "ended by num-events";
        // The word signal covers the signals by kind, while the measured text still tells which
        // one it was.
        QTest::newRow("a SIGTERM is a signal")
            << "end=signal" << false << "SIGTERM" << true << "ended by SIGTERM";
        QTest::newRow("a signal, not the count")
            << "end=num-events,idle-timeout" << false << "SIGHUP" << false << "ended by SIGHUP";
        // All three ways to end are allowed here and the criterion still fails: an end by the
        // driver belongs to none of them, nor does a driver that did not end.
        QTest::newRow("a driver error never") << "end=num-events,idle-timeout,signal" << false
                                              << "driver" << false << "ended by driver";
        QTest::newRow("a driver given up never")
            << "end=num-events,idle-timeout,signal" << false << "driver-did-not-end" << false
            << "ended by driver-did-not-end";
    }

    void judge()
    {
        QFETCH(QString, word);
        QFETCH(bool, empty);
        QFETCH(QString, reason);
        QFETCH(bool, holds);
        QFETCH(QString, measured);
        // value() throws on a reason that has no such name, so a misspelt row cannot pass unseen.
        // The 3 is the number of bytes per PPI, needed to turn a bit number into ppi0.B bit 3.
        const TCriterionResult result =
            JudgeCriterion(parsed(qPrintable(word)), empty ? noEvents() : handMade(),
                           EndReasonNamed(reason.toStdString()).value(), 3);
        QCOMPARE(QString::fromStdString(result.measured), measured);
        QCOMPARE(result.holds, holds);
        // The result carries the word as it was typed, not one put together again from the parsed
        // criterion.
        QCOMPARE(QString::fromStdString(result.name), word);
    }

    // The line names the criterion, its limit as it was given and what was
    // measured.
    void failureLine_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("line");
        QTest::newRow("edges") << "edges:ppi0.A>=1"
                               << "cos-watch: failed: edges:ppi0.A>=1: limit at least 1 rising "
                                  "and 1 falling on each bit, measured ppi0.A bit 7 rose 0 and "
                                  "fell 0 times";
        // A limit is written with two decimals if that loses nothing, so 20.5 becomes 20.50.
        QTest::newRow("a rate with two decimals")
            << "rate>=20.5"
            << "cos-watch: failed: rate>=20.5: limit at least 20.50 events/s, measured 20.00 "
               "events/s";
        // With two decimals the limit would read 0.00 and hide what was asked for, so it gets the
        // digits it needs.
        QTest::newRow("a rate finer than two decimals")
            << "rate<=0.001"
            << "cos-watch: failed: rate<=0.001: limit at most 0.001 events/s, measured 20.00 "
               "events/s";
        // Written out in full this would be a 1 with a hundred zeros; the exponent keeps the line
        // short.
        QTest::newRow("a rate of a hundred digits")
            << "rate>=1e100"
            << "cos-watch: failed: rate>=1e100: limit at least 1e+100 events/s, measured 20.00 "
               "events/s";
        // The largest double, with enough digits to read back as the same number.
        QTest::newRow("the largest rate")
            << "rate>=1.7976931348623157e308"
            << "cos-watch: failed: rate>=1.7976931348623157e308: limit at least "
               "1.7976931348623157e+308 events/s, measured 20.00 events/s";
        QTest::newRow("a share finer than two decimals")
            << "same<=0.125%"
            << "cos-watch: failed: same<=0.125%: limit at most 0.125 % of the events with no "
               "visible change, measured 2 of 40 events (5.00 %)";
    }

    void failureLine()
    {
        QFETCH(QString, word);
        QFETCH(QString, line);
        // The end by SIGINT plays no part, as none of these words asks how the watch ended.
        const TCriterionResult result =
            JudgeCriterion(parsed(qPrintable(word)), handMade(), TEndReason::sigint, 3);
        // Such a line is meant for a failed criterion, so each row is chosen to miss its limit.
        QVERIFY(!result.holds);
        QCOMPARE(QString::fromStdString(FailureLine(result)), line);
    }

    void status_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("judged");
        QTest::newRow("all held") << 0 << QStringList{"events>=1", "same<=2"} << 0;
        // A failed criterion turns the status 0 into 3, which tells a failed test apart from an
        // error.
        QTest::newRow("one failed") << 0 << QStringList{"events>=1", "same<=1"} << 3;
        // The criterion fails as well, but the 1 from before stays: an error must not be covered
        // up by a verdict.
        QTest::newRow("an error stays an error") << 1 << QStringList{"same<=1"} << 1;
        QTest::newRow("no criteria") << 0 << QStringList{} << 0;
    }

    void status()
    {
        QFETCH(int, status);
        QFETCH(QStringList, words);
        QFETCH(int, judged);
        TTestStep step;
        // The criteria are parsed for one PPI of three ports, the same layout that handMade and
        // the 3 below stand for.
        for (const QString &word : words)
            step.criteria.push_back(parsed(qPrintable(word)));
        const auto results = JudgeWatch(step, handMade(), TEndReason::numEvents, 3);
        QCOMPARE(results.size(), static_cast<std::size_t>(words.size()));
        QCOMPARE(JudgedStatus(status, results), judged);
    }

    // A card's name comes from the driver: markup, quotes, a line break, a
    // control character and a lone surrogate all reach the reader as they
    // were, or as U+FFFD where XML cannot hold them.
    void junitOfAHostileName()
    {
        // The surrogate is added as a QChar of its own. 0xD800 without its second half is no
        // character, and together with 0x01 it is what XML cannot hold.
        const QString name =
            QStringLiteral("[0] <b>&\"x' ]]>\n\t\x01") + QChar(0xD800) + QStringLiteral("(00C5)");
        // One criterion that holds and one that does not, so that the counts of tests and failures
        // in the report differ.
        const TCriterionResult passed =
            JudgeCriterion(parsed("events>=1"), handMade(), TEndReason::numEvents, 3);
        const TCriterionResult failed =
            JudgeCriterion(parsed("edges:ppi0.A>=1"), handMade(), TEndReason::numEvents, 3);
        const TJUnitWatch watch{
            name,
            {0, QStringLiteral("M3X"), 1, 3, false},
            {{}, {}, QStringLiteral("IRQ request aborted."), TEndReason::numEvents, 3, handMade()},
            QDateTime(QDate(2026, 12, 17), QTime(9, 30), Qt::UTC),
            {passed, failed}};
        const auto elements = readBack(JUnitReport(watch));
        // The line break and the tab survive only if they are written as character references: an
        // XML reader turns raw ones in an attribute into spaces. The control character and the
        // surrogate each become one U+FFFD.
        const QString shown = QStringLiteral("[0] <b>&\"x' ]]>\n\t\uFFFD\uFFFD(00C5)");
        QCOMPARE(propertyValue(elements, "card_line"), shown);
        const QXmlStreamAttributes suite = elements.find(QStringLiteral("testsuite"))->second;
        QCOMPARE(suite.value(QLatin1String("name")).toString(), shown);
        QCOMPARE(suite.value(QLatin1String("tests")).toString(), QStringLiteral("2"));
        QCOMPARE(suite.value(QLatin1String("failures")).toString(), QStringLiteral("1"));
        QCOMPARE(suite.value(QLatin1String("errors")).toString(), QStringLiteral("0"));
        // The duration of the summary, 2'000'000 us, in seconds with three decimals.
        QCOMPARE(suite.value(QLatin1String("time")).toString(), QStringLiteral("2.000"));
        QCOMPARE(suite.value(QLatin1String("timestamp")).toString(),
                 QStringLiteral("2026-12-17T09:30:00"));
        // 24 numbers for three bytes of eight bits, lowest bit first: seven twos and the stuck 0
        // of port A, then port B with its 1 in fourth place, which is bit 3.
        QCOMPARE(propertyValue(elements, "rising_edges"),
                 QStringLiteral("2 2 2 2 2 2 2 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0"));
        QCOMPARE(propertyValue(elements, "exit_status"), QStringLiteral("3"));
        QCOMPARE(elements.count(QStringLiteral("testcase")), std::size_t{2});
        QCOMPARE(elements.count(QStringLiteral("failure")), std::size_t{1});
        // The report carries the same sentence as the failure line, so the two cannot tell
        // different stories.
        QCOMPARE(elements.find(QStringLiteral("failure"))->second.value(QLatin1String("message")),
                 QString::fromStdString(FailureLine(failed)));
    }

    // A watch that ended in an error is an error of the suite, besides its
    // criteria.
    void junitOfADriverError()
    {
        const TJUnitWatch watch{
            QStringLiteral("[0] F(0001)"),
            {0, QStringLiteral("TAVO"), 1, 1, false},
            {{},
             {},
             QStringLiteral("Error 31 occurred in the driver. IRQ request aborted."),
             TEndReason::driver,
             1,
             noEvents()},
            QDateTime::currentDateTimeUtc(),
            {JudgeCriterion(parsed("events<=5", 1, 1), noEvents(), TEndReason::driver, 1)}};
        const auto elements = readBack(JUnitReport(watch));
        const QXmlStreamAttributes suite = elements.find(QStringLiteral("testsuite"))->second;
        // One criterion but two tests: the error is counted as a test of its own, and it does not
        // add to the failures.
        QCOMPARE(suite.value(QLatin1String("tests")).toString(), QStringLiteral("2"));
        QCOMPARE(suite.value(QLatin1String("errors")).toString(), QStringLiteral("1"));
        QCOMPARE(suite.value(QLatin1String("failures")).toString(), QStringLiteral("0"));
        const QXmlStreamAttributes error = elements.find(QStringLiteral("error"))->second;
        // The type is the short name of the end reason; the full sentence with the error number
        // goes into the message.
        QCOMPARE(error.value(QLatin1String("type")).toString(), QStringLiteral("driver"));
        QCOMPARE(error.value(QLatin1String("message")).toString(), watch.end.message);
    }

    void duration_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<qint64>("us"); // -1: not a time
        QTest::newRow("plain seconds") << "2" << qint64(2'000'000);
        QTest::newRow("seconds with decimals") << "0.5" << qint64(500'000);
        QTest::newRow("a point first") << ".25" << qint64(250'000);
        QTest::newRow("an exponent") << "1e-3" << qint64(1'000);
        QTest::newRow("s") << "2s" << qint64(2'000'000);
        QTest::newRow("ms") << "10ms" << qint64(10'000);
        QTest::newRow("us") << "500us" << qint64(500);
        QTest::newRow("ms with decimals") << "1.5ms" << qint64(1'500);
        // 0.4 us rounds down to 0, which is a valid time and not an error.
        QTest::newRow("rounded to the microsecond") << "0.0000004" << qint64(0);
        // The limit itself is allowed, 10^12 us; the next row is one second over and is refused.
        QTest::newRow("a million seconds") << "1000000" << qint64(1'000'000'000'000);
        QTest::newRow("more than a million seconds") << "1000001" << qint64(-1);
        QTest::newRow("a sign") << "-1" << qint64(-1);
        QTest::newRow("a plus") << "+1" << qint64(-1);
        // C's strtod skips leading spaces and takes a plus sign; here a time has to start with a
        // digit or a point.
        QTest::newRow("a space before") << " 2" << qint64(-1);
        QTest::newRow("a space before the unit") << "2 ms" << qint64(-1);
        QTest::newRow("a unit alone") << "ms" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        // All that follows the number must be a known unit, so m is not taken for the start of ms,
        // nor is mss cut down to it.
        QTest::newRow("minutes") << "2m" << qint64(-1);
        QTest::newRow("infinity") << "inf" << qint64(-1);
        // As hexadecimal this would be 16 seconds; times are decimal only, unlike the masks of the
        // criteria.
        QTest::newRow("hexadecimal") << "0x10" << qint64(-1);
        QTest::newRow("two units") << "2mss" << qint64(-1);
    }

    void duration()
    {
        QFETCH(QString, word);
        QFETCH(qint64, us);
        const auto time = ParseDuration(word.toStdString());
        // -1 stands for no result. It cannot be mistaken for a time, because a word with a sign is
        // refused.
        QCOMPARE(time ? time->count() : -1, us);
    }
};

// A core application is enough here: strings, dates and XML are used, but no window.
QTEST_GUILESS_MAIN(CriteriaTest)
#include "tst_criteria.moc"
