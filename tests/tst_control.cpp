// The control protocol of the simulated driver, against a simulator of the
// test's own.
#include "Bytes.h"
#include "Control.h"
#include "Scenario.h"
#include "Simulator.h"
#include "veldran.h"

#include <QTest>

#include <array>
#include <cstring>
#include <memory>

namespace {

vsim_card card(const char *name, std::uint32_t id)
{
    vsim_card card{};
    std::memcpy(card.name, name, std::strlen(name));
    card.name_length = static_cast<std::int32_t>(std::strlen(name));
    card.device_id = id;
    return card;
}

} // namespace

class ControlTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        const std::array cards{card("CARD-A", 0xC5), card("B\x01", 0x10F3A)};
        simulator = std::make_unique<vsim::Simulator>(cards);
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("set") << QByteArray("set 0 1 B 0x55") << QByteArray("ok\n");
        QTest::newRow("set, CRLF line end") << QByteArray("set 0 1 B 0x55\r") << QByteArray("ok\n");
        QTest::newRow("set, lower-case port, spaces")
            << QByteArray("  set 1 2 c 7 ") << QByteArray("ok\n");
        QTest::newRow("fail") << QByteArray("fail 0 31") << QByteArray("ok\n");
        QTest::newRow("storm") << QByteArray("storm 1 on") << QByteArray("ok\n");
        QTest::newRow("generator") << QByteArray("generator 0 10") << QByteArray("ok\n");
        QTest::newRow("generator off") << QByteArray("generator 0 off") << QByteArray("ok\n");
        QTest::newRow("no such card")
            << QByteArray("set 5 0 A 1") << QByteArray("error 20 no such card\n");
        QTest::newRow("PPI out of range")
            << QByteArray("set 0 3 A 1") << QByteArray("error 87 refused by the driver\n");
        const QByteArray malformed("error 87 malformed request\n");
        QTest::newRow("empty") << QByteArray("") << QByteArray("error 87 empty request\n");
        QTest::newRow("unknown command") << QByteArray("explode 0") << malformed;
        QTest::newRow("missing arguments") << QByteArray("set 0 0 A") << malformed;
        QTest::newRow("extra arguments") << QByteArray("list now") << malformed;
        QTest::newRow("value over 255") << QByteArray("set 0 0 A 256") << malformed;
        QTest::newRow("bad port") << QByteArray("set 0 0 D 1") << malformed;
        QTest::newRow("bad card") << QByteArray("fail zero 31") << malformed;
        QTest::newRow("storm maybe") << QByteArray("storm 0 maybe") << malformed;
        QTest::newRow("rate 0") << QByteArray("generator 0 0") << malformed;
        QTest::newRow("too long") << "list " + QByteArray(300, ' ')
                                  << QByteArray("error 87 request too long\n");
        QTest::newRow("binary garbage") << QByteArray("\xFF\xFE\x00\x01", 4) << malformed;
    }
    void replies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QCOMPARE(QByteArray::fromStdString(vsim::controlReply(
                     *simulator, std::string_view(request.constData(),
                                                  static_cast<std::size_t>(request.size())))),
                 reply);
    }

    void listShowsCardsWaitsAndInputs()
    {
        QVERIFY(!simulator->setScheme(0, VELDRAN_SCHEME_1_BYTE));
        QVERIFY(!simulator->setInput(0, 2, 1, 0xAB));
        QVERIFY(!simulator->setStorm(1, true));
        QCOMPARE(QByteArray::fromStdString(vsim::controlReply(*simulator, "list")),
                 QByteArray("ok\n"
                            "card 0 \"CARD-A\" id 0x00C5 scheme 0x10040101 wait none\n"
                            "  PPI 0  A 00  B 00  C 00\n"
                            "  PPI 1  A 00  B 00  C 00\n"
                            "  PPI 2  A 00  B AB  C 00\n"
                            "card 1 \"B\\x01\" id 0x10F3A scheme none wait none storm\n"
                            "  PPI 0  A 00  B 00  C 00\n"
                            "  PPI 1  A 00  B 00  C 00\n"
                            "  PPI 2  A 00  B 00  C 00\n"));
    }

    // Each card's line holds its whole name, quoted as a scenario file
    // writes it, so that it reads back as the same bytes, then the rest.
    void listNamesReadBack_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("248 characters with spaces")
            << QByteArray("A NAME WITH SPACES ").repeated(13).left(248);
        QTest::newRow("quotes, backslash, control bytes")
            << bytes("say \"hi\" \\ \x1B[2J\x00\x85 end");
    }
    void listNamesReadBack()
    {
        QFETCH(QByteArray, name);
        vsim_card named{};
        std::memcpy(named.name, name.constData(), static_cast<std::size_t>(name.size()));
        named.name_length = static_cast<std::int32_t>(name.size());
        named.device_id = 0xBEEF;
        QVERIFY(!simulator->setup({&named, 1}));
        const std::string reply = vsim::controlReply(*simulator, "list");
        const std::string line = reply.substr(3, reply.find('\n', 3) - 3);
        QVERIFY2(line.ends_with(" id 0xBEEF scheme none wait none"), line.c_str());
        const std::string quoted = line.substr(7, line.size() - 7 - 32);
        for (const char c : quoted)
            QVERIFY(c >= 0x20 && c < 0x7F);
        const vsim::ParsedScenario parsed = vsim::parseScenario("card " + quoted);
        QVERIFY(!parsed.error);
        QCOMPARE(parsed.cards.size(), std::size_t{1});
        QCOMPARE(QByteArray(parsed.cards[0].name, parsed.cards[0].name_length), name);
    }

    void requestsReachTheCard()
    {
        QVERIFY(!simulator->setScheme(0, VELDRAN_SCHEME_3_BYTES));
        QCOMPARE(vsim::controlReply(*simulator, "set 0 1 C 0x7E"), std::string("ok\n"));
        QCOMPARE(vsim::controlReply(*simulator, "get 0 1 C"), std::string("ok\n0x7E\n"));
        QCOMPARE(vsim::controlReply(*simulator, "fail 0 31"), std::string("ok\n"));
        std::array<std::uint8_t, 9> more{};
        QCOMPARE(simulator->waitForEvent(0, 1, more.data()), vsim::Error(31));
    }

private:
    std::unique_ptr<vsim::Simulator> simulator;
};

QTEST_GUILESS_MAIN(ControlTest)
#include "tst_control.moc"
