// The waveform writer on its own: what no reader can show (the allocations
// of the watching side) and text from outside kept inside its comments.
// Its readers (sigrok-cli, GTKWave) read it in tests/watch/test_vcd_readers.py.

#include "AllocationCounter.h"
#include "VcdWriter.h"
#include "WatchAnalysis.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <array>

using std::chrono::microseconds;

class TestVcdWriter : public QObject {
    Q_OBJECT

private slots:
    // A storm on three PPIs of three ports: every bit changing, events in
    // the same microsecond, no visible change; the buffer reused.
    void noAllocationPerEvent()
    {
        const TWatchSetup setup{0, QStringLiteral("M3X"), TWatchLayout(3, 3), false};
        TVcdWriter writer(setup);
        TWatchAnalysis analysis(setup.layout);
        QByteArray out;
        writer.Begin(out, {});
        out.reserve(qsizetype{64} * 1024);
        std::array<std::uint8_t, maxEventBytes> data{};
        const auto write = [&](int events) {
            for (int n = 1; n <= events; ++n) {
                out.resize(0);
                data.fill(static_cast<std::uint8_t>(n % 3 == 0 ? data[0] : n * 37));
                const microseconds at(n / 4);
                writer.Event(
                    out, {static_cast<std::uint64_t>(n), at, {}, data, &analysis.Add(at, data)});
            }
        };
        write(10);
        markMainThread();
        const AllocationCounts before = allocationCounts();
        write(10000);
        const AllocationCounts after = allocationCounts();
        QCOMPARE(after.main - before.main, std::uint64_t{0});
        QVERIFY(out.startsWith('#'));
    }

    // "$end" from outside would end the comment and let the rest declare
    // signals; escaped, every "$" of the file begins one of its own keywords.
    void outsideTextStaysInItsComment_data()
    {
        QTest::addColumn<QString>("cardLine");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("a card's name")
            << QStringLiteral("[0] x $end $var wire 8 ~ fake $end \\ y(0B17)")
            << QStringLiteral("IRQ request aborted.")
            << QByteArray("[0] x \\x24end \\x24var wire 8 ~ fake \\x24end \\\\ y(0B17) $end\n");
        QTest::newRow("an end message")
            << QString() << QStringLiteral("Error 5 $end $dumpoff")
            << QByteArray("$comment Error 5 \\x24end \\x24dumpoff $end\n");
        // A word that begins with a byte from 0x80 on ends GTKWave's reading.
        QTest::newRow("a name beyond ASCII")
            << QStringLiteral("[0] \u00DCber-DIO \u00E9\t\u007F(00C5)")
            << QStringLiteral("IRQ request aborted.")
            << QByteArray("[0] \\xC3\\x9Cber-DIO \\xC3\\xA9\\x09\\x7F(00C5) $end\n");
    }
    void outsideTextStaysInItsComment()
    {
        QFETCH(QString, cardLine);
        QFETCH(QString, message);
        QFETCH(QByteArray, escaped);
        const TWatchSetup setup{0, QStringLiteral("TAVO"), TWatchLayout(1, 1), false};
        TVcdWriter writer(setup);
        QByteArray out;
        writer.Begin(out, {1, {}, cardLine, true});
        TWatchEnd end;
        end.since = microseconds(5);
        end.message = message;
        writer.End(out, end);
        QVERIFY2(out.contains(escaped), out.constData());
        QVERIFY2(std::all_of(out.cbegin(), out.cend(),
                             [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }),
                 out.constData());
        const QRegularExpression keyword(
            QStringLiteral("\\$(date|version|comment|timescale|scope|var|upscope|enddefinitions|"
                           "dumpvars|end)\\b"));
        QCOMPARE(QString::fromUtf8(out).count(QLatin1Char('$')),
                 QString::fromUtf8(out).count(keyword));
        QCOMPARE(out.count("$var "), 10); // 8 inputs, event, same
    }
};

QTEST_GUILESS_MAIN(TestVcdWriter)
#include "tst_vcdwriter.moc"
