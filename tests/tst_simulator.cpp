// The simulated driver's contract, through the five driver functions and the
// control interface.
#include "LastError.h"
#include "SimCards.h"
#include "veldran.h"
#include "veldran_sim.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <future>

namespace {

// The limit for things that are expected to happen. A passing test goes on as soon as they do, so
// a generous value costs no time.
constexpr std::int32_t timeoutMs = 5000;

// What one wait gave, with its error beside it: the wait may run in another thread, where the test
// could not ask for that error afterwards.
struct WaitResult {
    std::int32_t ok = 0;
    std::uint32_t error = 0;
    // Zeroed before the call, which lets dataLayout() see whether the driver wrote past the bytes
    // it should fill.
    std::array<std::uint8_t, VSIM_INPUTS> data{};
};

WaitResult waitNow(std::int32_t card, std::int32_t ppiCount)
{
    WaitResult result;
    result.ok = COSWaitForIRQ(card, ppiCount, result.data.data());
    // Read straight after the call and in the same thread, before another call can replace the
    // error. A successful wait reports 0, whatever error was left from earlier.
    result.error = result.ok ? 0 : GetLastError();
    return result;
}

std::future<WaitResult> startWait(std::int32_t card, std::int32_t ppiCount = 1)
{
    // launch::async gives the wait its own thread; a deferred one would not begin until get(). The
    // future's destructor blocks until the wait has returned, so a test has to end each wait it
    // starts.
    return std::async(std::launch::async, [=] { return waitNow(card, ppiCount); });
}

// Only looks whether the wait has returned. The result stays in the future, from which get() can
// take it once.
bool finishes(std::future<WaitResult> &wait)
{
    return wait.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

// The driver call is the argument, so it has run by the time this body starts, and its error is
// read before anything else can change it.
std::uint32_t errorOf(std::int32_t result)
{
    return result ? 0 : GetLastError();
}

} // namespace

// Waits that return at once are made on the test's own thread through waitNow(). Those that must
// block go through startWait(), and vsim_wait_for() then confirms the state the card has reached
// before the test acts on it.
class SimulatorTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and every data row, so each begins with two new
    // cards, 0 and 1, with no scheme set.
    void init() { QVERIFY(setUpCards(2)); }

    void schemes_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<uint>("error");
        QTest::newRow("three bytes") << 0 << VELDRAN_SCHEME_3_BYTES << 0u;
        QTest::newRow("one byte") << 1 << VELDRAN_SCHEME_1_BYTE << 0u;
        QTest::newRow("unknown scheme") << 0 << 0x10040301u << VSIM_E_INVALID;
        QTest::newRow("card -1") << -1 << VELDRAN_SCHEME_1_BYTE << VSIM_E_NO_CARD;
        // With two cards the last index is 1, so 2 is the first one out of range.
        QTest::newRow("card past the last") << 2 << VELDRAN_SCHEME_1_BYTE << VSIM_E_NO_CARD;
    }
    void schemes()
    {
        QFETCH(int, card);
        QFETCH(uint, scheme);
        QFETCH(uint, error);
        QCOMPARE(errorOf(SetCOSScheme(card, scheme)), error);
    }

    void refusedScheme()
    {
        QVERIFY(vsim_refuse_schemes(0, 0xE0000042u));
        QCOMPARE(errorOf(SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE)), 0xE0000042u);
        // The refused call must leave no trace: the scheme stays 0, as on a card that never had
        // one.
        QCOMPARE(cardStats(0).scheme, 0u);
    }

    void badWaits_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("ppiCount");
        QTest::addColumn<bool>("schemeSet");
        QTest::addColumn<uint>("error");
        QTest::newRow("before any scheme") << 0 << 1 << false << VSIM_E_NO_SCHEME;
        QTest::newRow("no PPI") << 0 << 0 << true << VSIM_E_INVALID;
        QTest::newRow("four PPIs") << 0 << 4 << true << VSIM_E_INVALID;
        QTest::newRow("card -1") << -1 << 1 << true << VSIM_E_NO_CARD;
    }
    void badWaits()
    {
        QFETCH(int, card);
        QFETCH(int, ppiCount);
        QFETCH(bool, schemeSet);
        QFETCH(uint, error);
        // Left out only for the "before any scheme" row. The other rows need it, or a missing
        // scheme could be the reason for their failure.
        if (schemeSet)
            QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE));
        const WaitResult result = waitNow(card, ppiCount);
        QCOMPARE(result.ok, 0);
        QCOMPARE(result.error, error);
    }

    void secondWaitFailsWithPending()
    {
        QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE));
        auto first = startWait(0);
        // Without this the second wait could reach the driver first, become the pending one and
        // block the test's thread.
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        const WaitResult second = waitNow(0, 1);
        QCOMPARE(second.ok, 0);
        QCOMPARE(second.error, VSIM_E_PENDING);
        // The refused second wait must not have disturbed the first, which is still there to be
        // aborted.
        QVERIFY(AbortRequest(0));
        QVERIFY(finishes(first));
        QCOMPARE(first.get().error, VSIM_E_ABORTED);
    }

    void abortEndsOnlyThePendingWait()
    {
        QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE));
        QVERIFY(SetCOSScheme(1, VELDRAN_SCHEME_1_BYTE));
        auto other = startWait(1);
        // Card 1 has a wait pending during both aborts of card 0, which shows whether an abort
        // reaches beyond its own card.
        QVERIFY(vsim_wait_for(1, VSIM_PENDING, timeoutMs));
        QVERIFY(AbortRequest(0)); // nothing pending on card 0: no effect anywhere
        auto wait = startWait(0);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        QVERIFY(AbortRequest(0));
        QVERIFY(finishes(wait));
        const WaitResult result = wait.get();
        QCOMPARE(result.ok, 0);
        QCOMPARE(result.error, VSIM_E_ABORTED);
        // Both aborts on card 0 are counted, but only the second found a wait to end: 2 calls, 1
        // ended.
        QCOMPARE(cardStats(0).aborts, 2u);
        QCOMPARE(cardStats(0).aborts_ended, 1u);
        QCOMPARE(cardStats(1).state, int(VSIM_PENDING));
        // An input change ends the wait on card 1 in the normal way, proof that it was still
        // alive.
        QVERIFY(vsim_set_input(1, 0, 0, 0x42));
        QVERIFY(finishes(other));
        QCOMPARE(other.get().data[0], 0x42);
    }

    void latchedChangeIsReturnedAtOnce()
    {
        QVERIFY(vsim_set_input(0, 0, 0, 0x11)); // before the scheme: not an event
        QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_3_BYTES));
        QVERIFY(vsim_set_input(0, 0, 0, 0x22));
        QVERIFY(vsim_set_input(0, 0, 1, 0x33)); // the latch holds the latest inputs
        WaitResult latched = waitNow(0, 1);
        QVERIFY(latched.ok);
        QCOMPARE(latched.data[0], 0x22);
        QCOMPARE(latched.data[1], 0x33);

        auto next = startWait(0); // the latch was taken: this one waits
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        QVERIFY(vsim_set_input(0, 0, 1, 0x33)); // same value: no change of state
        // Here the timeout is the expected result, so the 50 ms are spent in full on each run;
        // they are kept short for that reason.
        QVERIFY(next.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout);
        QVERIFY(vsim_set_input(0, 0, 2, 0x44));
        QVERIFY(finishes(next));
        QCOMPARE(next.get().data[2], 0x44);
        // Three changes came after the scheme, 0x22, 0x33 and 0x44. The first two shared one
        // latch, so there were two events.
        QCOMPARE(cardStats(0).events, 2u);
    }

    void dataLayout_data()
    {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<int>("ppiCount");
        QTest::addColumn<QByteArray>("expected");
        // In the inputs below the high digit is the PPI and the low digit its byte: 0x21 is the
        // second byte of the second PPI. The 3-byte scheme returns the bytes of each PPI in turn,
        // the 1-byte scheme only the first of each, such as 0x10 and 0x20.
        const std::uint32_t three = VELDRAN_SCHEME_3_BYTES;
        const std::uint32_t one = VELDRAN_SCHEME_1_BYTE;
        QTest::newRow("3 bytes, 1 PPI") << three << 1 << QByteArray("\x10\x11\x12", 3);
        QTest::newRow("3 bytes, 3 PPIs")
            << three << 3 << QByteArray("\x10\x11\x12\x20\x21\x22\x30\x31\x32", 9);
        QTest::newRow("1 byte, 2 PPIs") << one << 2 << QByteArray("\x10\x20", 2);
        QTest::newRow("1 byte, 3 PPIs") << one << 3 << QByteArray("\x10\x20\x30", 3);
    }
    void dataLayout()
    {
        QFETCH(uint, scheme);
        QFETCH(int, ppiCount);
        QFETCH(QByteArray, expected);
        QVERIFY(SetCOSScheme(0, scheme));
        const std::array<std::uint8_t, VSIM_INPUTS> inputs{0x10, 0x11, 0x12, 0x20, 0x21,
                                                           0x22, 0x30, 0x31, 0x32};
        // Set after the scheme, so the change is latched and the wait below returns without a
        // second thread.
        QVERIFY(vsim_set_inputs(0, inputs.data()));
        const WaitResult result = waitNow(0, ppiCount);
        QVERIFY(result.ok);
        const QByteArray data(reinterpret_cast<const char *>(result.data.data()), expected.size());
        QCOMPARE(data, expected);
        // Nothing beyond PPICount x bytes per PPI is written.
        QVERIFY(std::all_of(result.data.begin() + expected.size(), result.data.end(),
                            [](std::uint8_t b) { return b == 0; }));
    }

    void failedWaits()
    {
        QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE));
        auto pending = startWait(0);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        // With a wait pending the failure goes to that one and is then used up; the call further
        // down finds none pending and stays set for the next wait.
        QVERIFY(vsim_fail_next_wait(0, 0x80000005u));
        QVERIFY(finishes(pending));
        QCOMPARE(pending.get().error, 0x80000005u);

        QVERIFY(vsim_fail_next_wait(0, 31));
        QCOMPARE(waitNow(0, 1).error, 31u); // with no wait pending, the next one fails
    }

    void heldWaitMissesTheAbortThatReleasesIt()
    {
        QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE));
        // A held wait has entered the driver but is not pending yet. This creates the moment in
        // which an abort comes too early to end it.
        QVERIFY(vsim_hold_next_wait(0));
        auto wait = startWait(0);
        QVERIFY(vsim_wait_for(0, VSIM_HELD, timeoutMs));
        // Releases the wait but finds nothing pending, so it ends nothing: the wait goes on to
        // pend, aborts_ended stays 0, and only the second abort gets it back.
        QVERIFY(AbortRequest(0));
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        QCOMPARE(cardStats(0).aborts_ended, 0u);
        QVERIFY(AbortRequest(0));
        QVERIFY(finishes(wait));
        QCOMPARE(wait.get().error, VSIM_E_ABORTED);
    }

    void stormReturnsAtOnce()
    {
        QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE));
        // No input is changed in this test, so both waits return because of the storm alone, each
        // with a different first byte.
        QVERIFY(vsim_set_storm(0, 1));
        const WaitResult first = waitNow(0, 1);
        const WaitResult second = waitNow(0, 1);
        QVERIFY(first.ok && second.ok);
        QVERIFY(first.data[0] != second.data[0]);
    }

    void generatorChangesInputs()
    {
        QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE));
        QVERIFY(vsim_set_generator(0, 1000));
        const WaitResult first = waitNow(0, 1);
        const WaitResult second = waitNow(0, 1);
        QVERIFY(first.ok && second.ok);
        // The subtraction is done in int, and the cast brings it back to 8 bits so that the
        // counter may wrap: from 0xFF to 0x00 is -255, which becomes 1.
        QCOMPARE(std::uint8_t(second.data[0] - first.data[0]), std::uint8_t(1));
    }

    // The log of waits a measurement reads: each call in order, its return
    // after its call, events told from failures, nothing beyond its room,
    // and a fresh log after a new set-up.
    void waitLogRecordsCallsInOrder()
    {
        QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE));
        // The storm lets the waits return at once, so that they can all be made from this thread.
        QVERIFY(vsim_set_storm(0, 1));
        // Room for three, while four waits follow: success, failure, success, success. The log
        // keeps the first three as 1, 0, 1 and drops the last.
        QVERIFY(vsim_log_waits(0, 3));
        QVERIFY(waitNow(0, 1).ok);
        QVERIFY(vsim_fail_next_wait(0, VELDRAN_ERROR_ABORTED));
        QVERIFY(!waitNow(0, 1).ok);
        for (int i = 0; i < 2; ++i)
            QVERIFY(waitNow(0, 1).ok);
        // Larger than the log's room, so a count of 3 comes from the log's own limit and not from
        // the size of this buffer.
        std::array<vsim_wait_call, 5> calls{};
        std::uint32_t count = 0;
        QVERIFY(vsim_read_wait_log(0, calls.data(), calls.size(), &count));
        QCOMPARE(count, 3u);
        QCOMPARE(calls[0].event, 1);
        QCOMPARE(calls[1].event, 0);
        QCOMPARE(calls[2].event, 1);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Equal times are allowed, as two readings of the clock may fall on the same tick.
            QVERIFY(calls[i].returned_ns >= calls[i].called_ns);
            if (i > 0)
                QVERIFY(calls[i].called_ns >= calls[i - 1].returned_ns);
        }
        // A new set-up takes away the entries and also the room: the wait made further down is not
        // logged, as vsim_log_waits() isn't called again.
        QVERIFY(setUpCards(2));
        QVERIFY(vsim_read_wait_log(0, calls.data(), calls.size(), &count));
        QCOMPARE(count, 0u);
        QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE));
        QVERIFY(vsim_set_storm(0, 1));
        QVERIFY(waitNow(0, 1).ok);
        QVERIFY(vsim_read_wait_log(0, calls.data(), calls.size(), &count));
        QCOMPARE(count, 0u); // no room: no log
    }

    void badIndexCallsAreRecorded()
    {
        // An index that belongs to no card has no card statistics to be counted in, so such calls
        // are recorded apart from them.
        QVERIFY(!AbortRequest(-1));
        QCOMPARE(GetLastError(), VSIM_E_NO_CARD);
        vsim_bad_index_calls calls{};
        vsim_get_bad_index_calls(&calls);
        // Other tests make such calls too, so a count of 1 also needs init() to have cleared the
        // record.
        QCOMPARE(calls.count, 1u);
        QCOMPARE(calls.last_card, -1);
        QCOMPARE(calls.last_function, int(VSIM_ABORT));
    }

    void tooManyCardsAreRefused()
    {
        QVERIFY(!setUpCards(VSIM_MAX_CARDS + 1));
        // The refused set-up must leave the two cards from init() in place.
        QCOMPARE(GetNumCards(), 2);
    }
};

QTEST_GUILESS_MAIN(SimulatorTest)
#include "tst_simulator.moc"
