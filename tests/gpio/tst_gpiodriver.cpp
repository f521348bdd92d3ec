// The GPIO driver's libveldran.so against gpio-sim chips of a real kernel
// (scripts/kernel boots one): the card list, the bytes of known edges under
// both schemes, the aborted, pending, busy and removed cases, and edges lost
// under load counted to the last one. Skipped where the kernel has no
// gpio-sim.
#include "GpioSim.h"
#include "veldran_gpio.h"

#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A level to give to one input. The line is the chip's own number, not the place a lines= map
// gives it.
struct Edge {
    int line;
    bool high;
};
using Edges = std::vector<Edge>;

// These are the driver's card numbers, so their order must be that of the card lines written in
// initTestCase. A card added there needs its name here at the same place, before cardCount.
enum CardIndex { one, three, gone, missing, oneAgain, mapped, lossy, debounced, cardCount };

// The outcome of one COSWaitForIRQ call: error is 0 on success and the call's errno otherwise.
struct Wait {
    bool ok = false;
    std::uint32_t error = 0;
    QByteArray data;
};

// COSWaitForIRQ, aborted (and failed as "hung") when it has not returned
// within the limit.
Wait WaitOn(int card, int ppis, int bytes, std::chrono::milliseconds limit = 10s)
{
    // errno belongs to its thread, so it is read here, in the thread that made the call and right
    // after it, and carried out in the result.
    auto call = std::async(std::launch::async, [=] {
        Wait wait;
        // Nine bytes hold the largest answer, 3 PPIs of 3 bytes. The array is then cut to what was
        // asked for: 2 PPIs at 3 bytes leave 6.
        wait.data = QByteArray(9, '\0');
        wait.ok = COSWaitForIRQ(card, ppis, reinterpret_cast<std::uint8_t *>(wait.data.data()));
        wait.error = wait.ok ? 0 : static_cast<std::uint32_t>(errno);
        wait.data.truncate(qsizetype{ppis} * bytes);
        return wait;
    });
    if (call.wait_for(limit) == std::future_status::timeout) {
        // The abort is repeated because one that comes while no wait is pending has no effect on a
        // later wait, and the call may not have reached the driver yet.
        while (call.wait_for(10ms) == std::future_status::timeout)
            AbortRequest(card);
        Wait hung = call.get();
        hung.ok = false;
        // The abort sent here becomes 0xDEAD, so a caller can tell a wait that ran out of time
        // from one that the test itself aborted. Other errors are kept.
        hung.error = hung.error == VGPIO_E_ABORTED ? 0xDEAD : hung.error;
        return hung;
    }
    return call.get();
}

// The driver's calls return 0 on failure and leave the reason in errno. Pass the call itself as
// the argument, so that nothing runs in between and changes errno.
std::uint32_t Failed(std::int32_t result)
{
    return result != 0 ? 0 : static_cast<std::uint32_t>(errno);
}

} // namespace

// addColumn and QFETCH carry Edges in a QVariant, which needs the type declared, and the macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(Edges)

class GpioDriverTest : public QObject {
    Q_OBJECT
private:
    // Filled in initTestCase and indexed by chipOf. The chips stay in the kernel until these
    // pointers are destroyed or remove() is called.
    std::vector<std::unique_ptr<GpioSimChip>> chips_; // one, three, gone, map, lossy

    // Card numbers and chips do not run in step: mapped and debounced share the fourth chip, and
    // oneAgain falls to the default with one, as both are CARD-ONE.
    const GpioSimChip &chipOf(int card) const
    {
        switch (card) {
        case three:
            return *chips_[1];
        case gone:
            return *chips_[2];
        case mapped:
            return *chips_[3];
        case lossy:
            return *chips_[4];
        case debounced:
            return *chips_[3];
        default:
            return *chips_[0];
        }
    }

private slots:
    // Qt Test runs this before the other test functions, and a skip here skips them too.
    void initTestCase()
    {
        if (!GpioSimChip::available())
            QSKIP("no gpio-sim in this kernel: scripts/kernel boots one that has it");
        for (const auto &[name, lines] : {std::pair{"CARD-ONE", 24},
                                          {"CARD-THREE", 72},
                                          {"CARD-GONE", 24},
                                          {"CARD-MAP", 32},
                                          {"CARD-LOSSY", 8}})
            QVERIFY(chips_.emplace_back(std::make_unique<GpioSimChip>(name, lines))->ok());
        const QString config = QDir::tempPath() + "/gpio-driver-test.conf";
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The position of a card line becomes the card's number, as CardIndex lists them. mid(5)
        // cuts "/dev/" off the third card's path, so that a bare name is tried as well.
        file.write(QStringLiteral("# the cards of this test, by label, path and name\n"
                                  "card label=CARD-ONE\n"
                                  "card %1\n"
                                  "card %2   # as the kernel names it\n"
                                  "card label=NO-SUCH-CARD\n"
                                  "card label=CARD-ONE lines=16-23,0-15\n"
                                  "card label=CARD-MAP lines=8-15,-,-,-,-,-,-,-,-,0-7\n"
                                  "card label=CARD-LOSSY\n"
                                  "card label=CARD-MAP lines=24-31 debounce=1ms\n")
                       .arg(chips_[1]->path(), chips_[2]->path().mid(5))
                       .toLatin1());
        file.close();
        // The driver finds the file through this variable, so it is set before the first driver
        // call of this test.
        qputenv("VELDRAN_GPIO_CONFIG", config.toLocal8Bit());
    }

    void cardList()
    {
        QCOMPARE(GetNumCards(), int(cardCount));
        const QStringList names{"CARD-ONE", "CARD-THREE", "CARD-GONE",  "",
                                "CARD-ONE", "CARD-MAP",   "CARD-LOSSY", "CARD-MAP"};
        std::vector<std::uint32_t> ids;
        for (int card = 0; card < cardCount; ++card) {
            std::uint32_t id = 0;
            char name[256] = {};
            std::int32_t size = sizeof name;
            const std::uint32_t error = Failed(QueryCardInfo(card, &id, nullptr, &size, name));
            // A card whose chip is not found still counts in GetNumCards and keeps its number, but
            // its query fails. It adds nothing to ids, so cards after it sit one place lower
            // there: oneAgain is card 4 and ids[3].
            if (card == missing) {
                QCOMPARE(error, std::uint32_t(ENOENT));
                continue;
            }
            QCOMPARE(error, 0u);
            QCOMPARE(QString(name), names[card]);
            // The size comes back with the closing zero counted: CARD-ONE gives 9.
            QCOMPARE(size, names[card].size() + 1);
            ids.push_back(id);
        }
        // The same chip, the same identifier; other chips, others.
        const std::vector<std::uint32_t> chips{ids[0], ids[1], ids[2], ids[4], ids[5]};
        QCOMPARE(ids[oneAgain - 1], ids[one]);
        QCOMPARE(ids[debounced - 1], ids[mapped - 1]);
        // A set drops duplicates, so the sizes are equal just when the five identifiers all
        // differ.
        QCOMPARE(std::set(chips.begin(), chips.end()).size(), chips.size());
        std::uint32_t id = 0;
        // A buffer too small for the name is no error: the name is cut to three characters and the
        // closing zero, and the size reported is the 4 bytes used.
        char name[4];
        std::int32_t size = sizeof name;
        QVERIFY(QueryCardInfo(one, &id, nullptr, &size, name));
        QCOMPARE(QByteArray(name), QByteArray("CAR"));
        QCOMPARE(size, 4);
    }

    void bytes_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<bool>("threeBytes");
        QTest::addColumn<int>("ppis");
        QTest::addColumn<Edges>("before"); // levels when the scheme is set
        QTest::addColumn<Edges>("edges");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("TAVO, 1 PPI")
            << int(one) << false << 1 << Edges{} << Edges{{0, true}, {3, true}, {0, false}}
            << QStringList{"01", "09", "08"};
        QTest::newRow("levels read when the scheme is set")
            << int(one) << false << 1 << Edges{{5, true}, {23, true}} << Edges{{0, true}}
            << QStringList{"21"};
        QTest::newRow("TAVO, 3 PPIs: port A of each, port B not watched")
            << int(three) << false << 3 << Edges{}
            << Edges{{24, true}, {8, true}, {48, true}, {0, true}}
            << QStringList{"00 01 00", "00 01 01", "01 01 01"};
        QTest::newRow("M3X, 2 PPIs, an edge of PPI 2 shows no change")
            << int(three) << true << 2 << Edges{} << Edges{{9, true}, {47, true}, {60, true}}
            << QStringList{"00 02 00 00 00 00", "00 02 00 00 00 80", "00 02 00 00 00 80"};
        QTest::newRow("M3X, 3 PPIs, lines past the 64 of one request")
            << int(three) << true << 3 << Edges{} << Edges{{70, true}, {2, true}, {70, false}}
            << QStringList{"00 00 00 00 00 00 00 00 40", "04 00 00 00 00 00 00 00 40",
                           "04 00 00 00 00 00 00 00 00"};
        QTest::newRow("lines mapped") << int(mapped) << true << 1 << Edges{}
                                      << Edges{{8, true}, {0, true}, {20, true}, {15, true}}
                                      << QStringList{"01 00 00", "01 00 01", "81 00 01"};
        // (the kernel reports a debounced edge when its line has settled:
        // edges of several lines in their order of settling)
        QTest::newRow("debounced") << int(debounced) << false << 1 << Edges{{24, true}}
                                   << Edges{{27, true}} << QStringList{"09"};
    }
    void bytes()
    {
        QFETCH(int, card);
        QFETCH(bool, threeBytes);
        QFETCH(int, ppis);
        QFETCH(Edges, before);
        QFETCH(Edges, edges);
        QFETCH(QStringList, events);
        const GpioSimChip &chip = chipOf(card);
        // Rows share chips, so levels left by an earlier row are cleared first. This has to come
        // before SetCOSScheme, which takes the levels it finds as the starting state.
        for (int line = 0; line < 72; ++line)
            chip.set(line, false); // past the chip's lines these fail, harmlessly
        for (const Edge &edge : before)
            QVERIFY(chip.set(edge.line, edge.high));
        QVERIFY(SetCOSScheme(card, threeBytes ? VELDRAN_SCHEME_3_BYTES : VELDRAN_SCHEME_1_BYTE));
        // The edges are all made before the first wait, so the row also checks that they are kept
        // and handed out one by one, in order.
        for (const Edge &edge : edges)
            QVERIFY(chip.set(edge.line, edge.high));
        QStringList got;
        // An error is added as its number, so the loop still ends after as many waits as events
        // are expected, and the mismatch shows up in the comparison.
        while (got.size() < events.size()) {
            const Wait wait = WaitOn(card, ppis, threeBytes ? 3 : 1, 3s);
            if (wait.error != 0)
                got << QString::number(wait.error);
            else
                got << QString(wait.data.toHex(' ').toUpper());
        }
        if (got != events)
            qInfo() << "the events:" << got;
        QCOMPARE(got, events);
        // Exactly these: the next wait sees nothing until it is aborted.
        QCOMPARE(WaitOn(card, ppis, 1, 300ms).error, 0xDEADu);
    }

    void abortEndsOnlyThePendingWait()
    {
        QVERIFY(SetCOSScheme(one, VELDRAN_SCHEME_1_BYTE));
        auto pending = std::async(std::launch::async, [] { return WaitOn(one, 1, 1); });
        // The pause lets the other thread get into its wait. An abort that came earlier would find
        // nothing to end, and WaitOn would report 0xDEAD after its 10 seconds.
        std::this_thread::sleep_for(200ms);
        const auto aborted = std::chrono::steady_clock::now();
        QVERIFY(AbortRequest(one));
        const Wait wait = pending.get();
        QCOMPARE(wait.error, VGPIO_E_ABORTED);
        QVERIFY(std::chrono::steady_clock::now() - aborted < 2s);
        // An abort with no wait pending does not touch the next one.
        QVERIFY(AbortRequest(one));
        // The edge must come through as an event. Had the abort above been remembered, this wait
        // would end with VGPIO_E_ABORTED instead.
        QVERIFY(chipOf(one).set(1, true));
        QCOMPARE(WaitOn(one, 1, 1).error, 0u);
    }

    void secondWaitIsRefused()
    {
        QVERIFY(SetCOSScheme(one, VELDRAN_SCHEME_1_BYTE));
        auto first = std::async(std::launch::async, [] { return WaitOn(one, 1, 1); });
        std::this_thread::sleep_for(200ms);
        // While one wait is pending, both a second wait and a change of scheme are refused. The
        // first one goes on undisturbed, which its own end by the abort below shows.
        QCOMPARE(WaitOn(one, 1, 1).error, VGPIO_E_PENDING);
        QCOMPARE(Failed(SetCOSScheme(one, VELDRAN_SCHEME_1_BYTE)), VGPIO_E_PENDING);
        AbortRequest(one);
        QCOMPARE(first.get().error, VGPIO_E_ABORTED);
    }

    void busyLines()
    {
        QVERIFY(SetCOSScheme(one, VELDRAN_SCHEME_3_BYTES)); // holds lines 0 to 23
        QCOMPARE(Failed(SetCOSScheme(oneAgain, VELDRAN_SCHEME_1_BYTE)), VGPIO_E_BUSY);
        QVERIFY(SetCOSScheme(one, VELDRAN_SCHEME_1_BYTE)); // lines 0 to 7: 16 to 23 are free
        QVERIFY(SetCOSScheme(oneAgain, VELDRAN_SCHEME_1_BYTE));
        // Now the other way round: oneAgain holds 16 to 23, so card one cannot widen its scheme
        // from 8 lines to 24.
        QCOMPARE(Failed(SetCOSScheme(one, VELDRAN_SCHEME_3_BYTES)), VGPIO_E_BUSY);
    }

    void errors_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("call"); // 0 SetCOSScheme, 1 COSWaitForIRQ
        QTest::addColumn<int>("argument");
        QTest::addColumn<std::uint32_t>("error");
        QTest::newRow("no such card") << int(cardCount) << 0 << 0 << VGPIO_E_NO_CARD;
        QTest::newRow("card -1") << -1 << 1 << 1 << VGPIO_E_NO_CARD;
        QTest::newRow("unknown scheme") << int(one) << 0 << 0x10040102 << VGPIO_E_INVALID;
        QTest::newRow("4 PPIs") << int(one) << 1 << 4 << VGPIO_E_INVALID;
        // This holds as long as no earlier test sets a scheme on the lossy card. Test functions
        // run in the order they are declared, and lostEdgesCounted, which sets one, comes later.
        QTest::newRow("wait before any scheme") << int(lossy) << 1 << 1 << VGPIO_E_NO_SCHEME;
        QTest::newRow("chip not found") << int(missing) << 0 << 0 << std::uint32_t(ENOENT);
    }
    void errors()
    {
        QFETCH(int, card);
        QFETCH(int, call);
        QFETCH(int, argument);
        QFETCH(std::uint32_t, error);
        std::uint8_t data[9];
        // An argument of 0 in a row stands for the 3-byte scheme, for rows where the card is what
        // is wrong.
        if (call == 0)
            QCOMPARE(Failed(SetCOSScheme(card, argument != 0 ? std::uint32_t(argument)
                                                             : VELDRAN_SCHEME_3_BYTES)),
                     error);
        else
            QCOMPARE(Failed(COSWaitForIRQ(card, argument, data)), error);
    }

    // The chip does not come back afterwards, so tests that need the gone card must be declared
    // before this one.
    void chipRemovedDuringWait()
    {
        QVERIFY(SetCOSScheme(gone, VELDRAN_SCHEME_3_BYTES));
        auto pending = std::async(std::launch::async, [] { return WaitOn(gone, 1, 3); });
        std::this_thread::sleep_for(200ms);
        const auto removed = std::chrono::steady_clock::now();
        chips_[2]->remove();
        QCOMPARE(pending.get().error, VGPIO_E_GONE);
        qInfo("the wait ended %lld ms after the chip went away",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - removed)
                                         .count()));
        // The card stays gone after the wait has reported it: setting a scheme fails with the same
        // error.
        QCOMPARE(Failed(SetCOSScheme(gone, VELDRAN_SCHEME_3_BYTES)), VGPIO_E_GONE);
    }

    // As fast as a thread can toggle a line, while another waits: every
    // toggle is an event or a counted loss (several vCPUs merge edges).
    void lostEdgesCounted()
    {
        const GpioSimChip &chip = chipOf(lossy);
        // Starting low makes the first toggle, to high, a real edge. Even turns raise the line and
        // odd ones lower it, so turn 3999 leaves it low.
        QVERIFY(chip.set(0, false));
        QVERIFY(SetCOSScheme(lossy, VELDRAN_SCHEME_1_BYTE));
        constexpr int toggles = 4000;
        std::atomic<bool> done{false};
        std::thread toggler([&] {
            for (int i = 0; i < toggles; ++i)
                chip.set(0, i % 2 == 0);
        });
        // Aborts are sent until the loop below says it is done, because a single one could fall
        // between two waits and have no effect.
        std::thread stopper([&] {
            toggler.join();
            std::this_thread::sleep_for(1s); // the last events come in meanwhile
            while (!done) {
                AbortRequest(lossy);
                std::this_thread::sleep_for(50ms);
            }
        });
        int events = 0;
        int reports = 0;
        std::uint8_t last = 0;
        std::uint8_t data = 0;
        for (;;) {
            if (COSWaitForIRQ(lossy, 1, &data)) {
                ++events;
                last = data;
                continue;
            }
            const auto error = static_cast<std::uint32_t>(errno);
            // A gap in the events is reported as one failed wait, however many edges it swallowed,
            // and waiting goes on after it.
            if (error == VGPIO_E_LOST_EVENTS) {
                ++reports;
                continue;
            }
            QCOMPARE(error, VGPIO_E_ABORTED);
            break;
        }
        done = true;
        // The thread uses variables of this function by reference, so it must have ended before
        // they go.
        stopper.join();
        std::uint64_t lost = 0;
        QVERIFY(VeldranGpioLostEvents(lossy, &lost));
        qInfo("%d toggles on %u vCPU: %d events, %llu lost in %d gaps", toggles,
              std::thread::hardware_concurrency(), events, static_cast<unsigned long long>(lost),
              reports);
        // One vCPU serves every edge in turn. On more, the kernel may also
        // report a level it reads again as an edge of its own: a few events
        // more than edges, never fewer with the lost ones.
        if (std::thread::hardware_concurrency() == 1)
            QCOMPARE(events + static_cast<int>(lost), toggles);
        QVERIFY(events + static_cast<int>(lost) >= toggles);
        // The margin is one in a hundred: for 4000 toggles, events and losses together may come to
        // 4040 at most.
        QVERIFY(events + static_cast<int>(lost) <= toggles + toggles / 100);
        QCOMPARE(reports > 0, lost > 0);
        QCOMPARE(last, std::uint8_t(0)); // the last edge is kept: the line ended low
    }

    void lostEventsArguments()
    {
        std::uint64_t lost = 0;
        // cardCount is the first number past the last card.
        QCOMPARE(Failed(VeldranGpioLostEvents(cardCount, &lost)), VGPIO_E_NO_CARD);
        QCOMPARE(Failed(VeldranGpioLostEvents(one, nullptr)), VGPIO_E_INVALID);
    }
};

QTEST_GUILESS_MAIN(GpioDriverTest)
#include "tst_gpiodriver.moc"
