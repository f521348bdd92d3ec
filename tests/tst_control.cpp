// The control protocol of the simulated driver, against a simulator of the
// test's own.
#include "Bytes.h"
#include "Control.h"
#include "Scenario.h"
#include "SimCards.h"
#include "Simulator.h"
#include "veldran.h"

#include <QTest>

#include <array>
#include <cstring>
#include <memory>

namespace {

} // namespace

// Sends requests as text to a simulator living in the test's own process and compares the reply,
// then asks for the list to see whether the state changed as well. A new simulator with two cards
// is made before each row, so no row sees the changes of another. Some tests also pass a function
// that takes the reply and says whether it was handed on; a change may take effect only if it says
// yes. Where the list shows nothing, as with a failure to come, waiting for an event on the
// simulator brings the effect to light.
class ControlTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Qt calls init before each test and each row of its table. The second card has a control
        // byte in its name and an identifier of five digits, for the quoting and the width in the
        // list.
        const std::array cards{SimCard{"CARD-A", 0xC5}.toCard(),
                               SimCard{"B\x01", 0x10F3A}.toCard()};
        simulator = std::make_unique<vsim::Simulator>(cards);
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("seen"); // in the list afterwards; empty: nothing to see
        QTest::newRow("set") << QByteArray("set 0 1 B 0x55") << QByteArray("ok\n")
                             << QByteArray("  PPI 1  A 00  B 55");
        // A line cut off at the newline still carries the carriage return of a CRLF, which must
        // not count as part of the value.
        QTest::newRow("set, CRLF line end") << QByteArray("set 0 1 B 0x55\r") << QByteArray("ok\n")
                                            << QByteArray("  PPI 1  A 00  B 55");
        QTest::newRow("set, lower-case port, spaces")
            << QByteArray("  set 1 2 c 7 ") << QByteArray("ok\n")
            << QByteArray("  PPI 2  A 00  B 00  C 07");
        // A failure waiting to happen is not shown in the list, so there is nothing to look for
        // afterwards.
        QTest::newRow("fail") << QByteArray("fail 0 31") << QByteArray("ok\n") << QByteArray();
        QTest::newRow("storm on") << QByteArray("storm 1 on") << QByteArray("ok\n")
                                  << QByteArray("wait none storm\n");
        // The newline right behind "wait none" is what proves it off: a running storm puts its
        // word in between.
        QTest::newRow("storm off") << QByteArray("storm 1 off") << QByteArray("ok\n")
                                   << QByteArray("0x10F3A scheme none wait none\n");
        QTest::newRow("generator") << QByteArray("generator 0 10") << QByteArray("ok\n")
                                   << QByteArray("wait none generator 10\n");
        QTest::newRow("generator off") << QByteArray("generator 0 off") << QByteArray("ok\n")
                                       << QByteArray("0x00C5 scheme none wait none\n");
        QTest::newRow("no such card")
            << QByteArray("set 5 0 A 1") << QByteArray("error 20 no such card\n") << QByteArray();
        // PPI 3 is a well-formed number, so the request passes the parser and is refused further
        // on, with another text than a malformed one.
        QTest::newRow("PPI out of range")
            << QByteArray("set 0 3 A 1") << QByteArray("error 87 refused by the driver\n")
            << QByteArray();
        const QByteArray malformed("error 87 malformed request\n");
        QTest::newRow("empty") << QByteArray("") << QByteArray("error 87 empty request\n")
                               << QByteArray();
        QTest::newRow("unknown command") << QByteArray("explode 0") << malformed << QByteArray();
        QTest::newRow("missing arguments") << QByteArray("set 0 0 A") << malformed << QByteArray();
        QTest::newRow("extra arguments") << QByteArray("list now") << malformed << QByteArray();
        QTest::newRow("value over 255") << QByteArray("set 0 0 A 256") << malformed << QByteArray();
        QTest::newRow("bad port") << QByteArray("set 0 0 D 1") << malformed << QByteArray();
        QTest::newRow("bad card") << QByteArray("fail zero 31") << malformed << QByteArray();
        // Read as a signed number, -0 would be 0 and name a real card; the sign itself is refused,
        // here and behind 0x in the next row.
        QTest::newRow("card with a sign")
            << QByteArray("set -0 1 B 0x55") << malformed << QByteArray();
        QTest::newRow("PPI with a sign after 0x")
            << QByteArray("set 0 0x-0 B 0x55") << malformed << QByteArray();
        QTest::newRow("code with a sign") << QByteArray("fail 0 -0") << malformed << QByteArray();
        QTest::newRow("storm maybe") << QByteArray("storm 0 maybe") << malformed << QByteArray();
        // Stopping the generator has its own word, off; a rate of 0 is not taken for it.
        QTest::newRow("rate 0") << QByteArray("generator 0 0") << malformed << QByteArray();
        // Without the 300 spaces this would be a valid list, so the length alone is what gets it
        // refused.
        QTest::newRow("too long") << "list " + QByteArray(300, ' ')
                                  << QByteArray("error 87 request too long\n") << QByteArray();
        // The size is given because the third byte is NUL and would end the literal.
        QTest::newRow("binary garbage")
            << QByteArray("\xFF\xFE\x00\x01", 4) << malformed << QByteArray();
    }
    void replies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, seen);
        // Off needs something to turn off: on a new simulator the row would pass even if the
        // request did nothing. The generator below gets the same start.
        if (request.startsWith("storm 1 off"))
            QVERIFY(!simulator->setStorm(1, true));
        if (request.startsWith("generator 0 off"))
            QVERIFY(!simulator->setGenerator(0, 100'000));
        // The view is built with the size of the request, so that bytes behind a NUL reach the
        // parser too.
        QCOMPARE(QByteArray::fromStdString(vsim::controlReply(
                     *simulator, std::string_view(request.constData(),
                                                  static_cast<std::size_t>(request.size())))),
                 reply);
        const QByteArray listed = QByteArray::fromStdString(vsim::controlReply(*simulator, "list"));
        // An empty byte array is contained in any other, so rows without an expected trace pass
        // here.
        QVERIFY2(listed.contains(seen), listed.constData());
    }

    // A change is made only when its reply has been handed on: what the
    // control socket does for a client that may have given up.
    void changesWaitForTheirReply_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("seen"); // in the list once made
        QTest::newRow("set") << QByteArray("set 0 1 B 0x55") << QByteArray("ok\n")
                             << QByteArray("  PPI 1  A 00  B 55");
        QTest::newRow("storm") << QByteArray("storm 1 on") << QByteArray("ok\n")
                               << QByteArray("wait none storm\n");
        QTest::newRow("generator") << QByteArray("generator 0 10") << QByteArray("ok\n")
                                   << QByteArray("wait none generator 10\n");
    }
    void changesWaitForTheirReply()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, seen);
        // The refusal has to come first. Both rounds use the same simulator, and a change once
        // made would still be in the list when the refused round looked for its absence.
        for (const bool handedOn : {false, true}) {
            std::string delivered;
            const std::string left =
                vsim::controlReply(*simulator, request.toStdString(), [&](const std::string &text) {
                    delivered = text;
                    return handedOn;
                });
            // With a function to hand the reply to, the text goes there and the return value stays
            // empty, also when handing on failed.
            QCOMPARE(left, std::string());
            QCOMPARE(QByteArray::fromStdString(delivered), reply);
            const QByteArray listed =
                QByteArray::fromStdString(vsim::controlReply(*simulator, "list"));
            QVERIFY2(listed.contains(seen) == handedOn, listed.constData());
        }
    }

    void aFailureIsMadeOnlyWhenItsReplyIsHandedOn()
    {
        QVERIFY(!simulator->setScheme(0, VELDRAN_SCHEME_3_BYTES));
        const auto refuse = [](const std::string &) { return false; };
        // The refused request returns an empty string and must leave no failure behind.
        QCOMPARE(vsim::controlReply(*simulator, "fail 0 31", refuse), std::string());
        // Gives the wait below an event to return with. Had the failure been made after all, the
        // wait would report 31, as it does in requestsReachTheCard.
        QCOMPARE(vsim::controlReply(*simulator, "set 0 0 A 1"), std::string("ok\n"));
        // Room for three PPIs of three ports, the most bytes an event has.
        std::array<std::uint8_t, 9> data{};
        QCOMPARE(simulator->waitForEvent(0, 1, data.data()),
                 vsim::Error()); // the change, no failure
    }

    void listShowsCardsWaitsAndInputs()
    {
        QVERIFY(!simulator->setScheme(0, VELDRAN_SCHEME_1_BYTE));
        // Card 0, PPI 2, port 1: the AB under B in the last line of that card. The scheme set
        // above watches one byte, but the list shows all three ports regardless.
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
        // The length is stored apart from the name, which is how a NUL in the middle remains part
        // of it.
        named.name_length = static_cast<std::int32_t>(name.size());
        named.device_id = 0xBEEF;
        // Replaces the two cards from init, so the reply begins with the line of this one.
        QVERIFY(!simulator->setup({&named, 1}));
        const std::string reply = vsim::controlReply(*simulator, "list");
        // 3 skips the "ok" and its newline; the line then runs to the next newline.
        const std::string line = reply.substr(3, reply.find('\n', 3) - 3);
        QVERIFY2(line.ends_with(" id 0xBEEF scheme none wait none"), line.c_str());
        // 7 is the length of "card 0 " and 32 that of the ending checked just above. What is left
        // is the name with its quotes.
        const std::string quoted = line.substr(7, line.size() - 7 - 32);
        // Nothing but printable ASCII may be left, so an escape sequence in a name cannot act on
        // the terminal that shows the list.
        for (const char c : quoted)
            QVERIFY(c >= 0x20 && c < 0x7F);
        // The scenario parser reads the quoted name back; a change to the quoting has to be made
        // on both sides or this fails.
        const vsim::ParsedScenario parsed = vsim::parseScenario("card " + quoted);
        QVERIFY(!parsed.error);
        QCOMPARE(parsed.cards.size(), std::size_t{1});
        QCOMPARE(QByteArray(parsed.cards[0].name, parsed.cards[0].name_length), name);
    }

    void requestsReachTheCard()
    {
        // The wait at the end needs a watched card, and three bytes to a PPI include port C.
        QVERIFY(!simulator->setScheme(0, VELDRAN_SCHEME_3_BYTES));
        QCOMPARE(vsim::controlReply(*simulator, "set 0 1 C 0x7E"), std::string("ok\n"));
        QCOMPARE(vsim::controlReply(*simulator, "get 0 1 C"), std::string("ok\n0x7E\n"));
        QCOMPARE(vsim::controlReply(*simulator, "fail 0 31"), std::string("ok\n"));
        std::array<std::uint8_t, 9> more{};
        // The set above also left a change to report, but the failure comes first.
        QCOMPARE(simulator->waitForEvent(0, 1, more.data()), vsim::Error(31));
    }

private:
    std::unique_ptr<vsim::Simulator> simulator;
};

QTEST_GUILESS_MAIN(ControlTest)
#include "tst_control.moc"
