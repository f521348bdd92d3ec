// The GPIO driver's configuration file: what each line sets, and the line
// and reason of what is not valid.
#include "Config.h"

#include <QTest>

using vgpio::LineMap;

Q_DECLARE_METATYPE(vgpio::ParsedConfig)

class GpioConfigTest : public QObject {
    Q_OBJECT
private slots:
    // A row is the text of a configuration file and what ParseConfig must make of it: the chips in
    // file order, then the debounce time and the lost-events choice.
    void cards_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("chips"); // "path:..." or "label:..."
        QTest::addColumn<int>("debounceUs");    // of the last card
        QTest::addColumn<bool>("countOnly");
        QTest::newRow("empty: every chip")
            << QByteArray("# nothing\n\n") << QStringList{} << 0 << false;
        // A bare name gets "/dev/" put before it, a full path stays as it is, and label= is kept
        // as a label. The row also covers a comment after a card, leading blanks and a carriage
        // return at the line's end.
        QTest::newRow("by name, path and label")
            << QByteArray("card gpiochip3\ncard /dev/gpiochip0 # the first\n"
                          "  card label=PCI-DIO-24\r\n")
            << QStringList{"path:/dev/gpiochip3", "path:/dev/gpiochip0", "label:PCI-DIO-24"} << 0
            << false;
        // Times come out in microseconds whatever unit the file uses, so 5ms is expected as 5000.
        QTest::newRow("debounce in ms, lost events counted")
            << QByteArray("lost-events count\ncard gpiochip1 debounce=5ms\n")
            << QStringList{"path:/dev/gpiochip1"} << 5000 << true;
        QTest::newRow("debounce in us") << QByteArray("card gpiochip1 debounce=250us\n")
                                        << QStringList{"path:/dev/gpiochip1"} << 250 << false;
    }
    void cards()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, chips);
        QFETCH(int, debounceUs);
        QFETCH(bool, countOnly);
        const vgpio::ParsedConfig parsed = vgpio::ParseConfig(text.toStdString());
        QVERIFY(!parsed.error);
        QStringList got;
        // Kind and name are joined into one string, so a single comparison checks how a chip is
        // looked up, its name and its place in the order.
        for (const vgpio::CardConfig &card : parsed.config.cards)
            got << QString::fromStdString((card.by == vgpio::ChipBy::path ? "path:" : "label:")
                                          + card.chip);
        QCOMPARE(got, chips);
        // The first row has no cards, and back() on an empty vector is undefined.
        if (!parsed.config.cards.empty())
            QCOMPARE(int(parsed.config.cards.back().debounceUs), debounceUs);
        QCOMPARE(parsed.config.lostEvents == vgpio::LostEvents::count, countOnly);
    }

    void lines()
    {
        // The list fills the map from entry 0 on: 16-23 takes entries 0 to 7, the two dashes leave
        // 8 and 9 without a line, 0-1 takes 10 and 11, and 40 takes 12. Entries after the list's
        // end are kNoLine.
        const auto parsed = vgpio::ParseConfig("card gpiochip0 lines=16-23,-,-,0-1,40\n");
        QVERIFY(!parsed.error);
        // This is a reference into parsed, so parsed has to outlive it.
        const LineMap &map = *parsed.config.cards.at(0).lines;
        QCOMPARE(map[0], 16);
        QCOMPARE(map[7], 23);
        QCOMPARE(map[8], vgpio::kNoLine);
        QCOMPARE(map[9], vgpio::kNoLine);
        QCOMPARE(map[10], 0);
        QCOMPARE(map[11], 1);
        QCOMPARE(map[12], 40);
        QCOMPARE(map[13], vgpio::kNoLine);
        // Without lines= the map stays unset instead of being filled in by the parser. The
        // standard map for 30 lines gives an entry its own number up to 29 and kNoLine from 30 on.
        QVERIFY(!vgpio::ParseConfig("card gpiochip0\n").config.cards[0].lines);
        const LineMap standard = vgpio::DefaultLineMap(30);
        QCOMPARE(standard[29], 29);
        QCOMPARE(standard[30], vgpio::kNoLine);
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown keyword")
            << QByteArray("card gpiochip0\nchip gpiochip1\n") << 2 << "unknown keyword 'chip'";
        QTest::newRow("card without chip") << QByteArray("card\n") << 1 << "card: no chip";
        QTest::newRow("unknown option")
            << QByteArray("card gpiochip0 bias=up\n") << 1 << "unknown option 'bias=up'";
        QTest::newRow("range backwards")
            << QByteArray("card gpiochip0 lines=7-0\n") << 1 << "bad line or range '7-0'";
        QTest::newRow("line twice")
            << QByteArray("card gpiochip0 lines=0-7,3\n") << 1 << "line 3 given twice";
        // Ranges include both ends: 0-72 is 73 lines, one over the limit.
        QTest::newRow("73 lines") << QByteArray("card gpiochip0 lines=0-72\n") << 1
                                  << "more than 72 lines";
        QTest::newRow("debounce over a second") << QByteArray("card gpiochip0 debounce=2s\n") << 1
                                                << "bad debounce '2s' (up to 1s: 5ms, 500us)";
        QTest::newRow("lost-events value")
            << QByteArray("\n\nlost-events drop\n") << 3 << "lost-events takes fail or count";
    }
    void errors()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, message);
        const vgpio::ParsedConfig parsed = vgpio::ParseConfig(text.toStdString());
        // A failed QVERIFY leaves the function, so error is not dereferenced below when it is
        // unset.
        QVERIFY(parsed.error);
        QCOMPARE(parsed.error->line, line);
        QCOMPARE(QString::fromStdString(parsed.error->message), message);
        QVERIFY(parsed.config.cards.empty()); // nothing of a file that is not valid
    }
};

QTEST_GUILESS_MAIN(GpioConfigTest)
#include "tst_gpioconfig.moc"
