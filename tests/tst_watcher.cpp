// The IRQ watcher against the simulated driver: every event shown in order,
// and one final report of how the wait ended.
#include "IRQThreads.h"
#include "MainUnit.h"
#include "Readout.h"
#include "SimCards.h"
#include "StatusBar.h"
#include "veldran.h"

#include <QLabel>
#include <QTest>

#include <array>
#include <future>
#include <memory>

namespace {

// Upper bound in milliseconds for simulator waits and for polling the window; a wait returns as
// soon as its condition holds, so only a failing test takes this long.
constexpr std::int32_t timeoutMs = 10000;

enum class Ending { abort, competingWait, failure };

} // namespace

// Lets QTest carry the enum in a data column and QFETCH read it back; the macro has to stand at
// global scope.
Q_DECLARE_METATYPE(Ending)

class WatcherTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(setUpCards(1));
        form = std::make_unique<TMainForm>();
        MainForm = form.get();
    }
    void cleanup()
    {
        // Ends a wait the test left pending, so that destroying the watcher has none to sit out.
        // The result is ignored because many tests have already ended theirs.
        AbortRequest(0);
        // The watcher goes before the form, since its last event and end message are still shown
        // there while it is being destroyed.
        watcher.reset();
        form.reset();
        // Nothing here clears the global, so the form's destruction has to do it.
        QVERIFY(MainForm == nullptr);
    }

    void eventsAreShownInOrder_data()
    {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<int>("bytesPerPPI");
        QTest::addColumn<int>("ppiCount");
        for (int count = 1; count <= 3; ++count) {
            QTest::addRow("3 bytes, %d PPIs", count) << VELDRAN_SCHEME_3_BYTES << 3 << count;
            QTest::addRow("1 byte, %d PPIs", count) << VELDRAN_SCHEME_1_BYTE << 1 << count;
        }
    }
    void eventsAreShownInOrder()
    {
        QFETCH(uint, scheme);
        QFETCH(int, bytesPerPPI);
        QFETCH(int, ppiCount);
        start(scheme, bytesPerPPI, ppiCount);
        for (std::uint8_t event = 1; event <= 4; ++event) {
            // The inputs change only once the watcher's wait is pending, so each change answers
            // exactly one wait.
            QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
            std::array<std::uint8_t, VSIM_INPUTS> inputs{};
            // The high digit is the event and the low digit the input, so a stale or misplaced
            // byte shows: input 4 of event 2 is 0x24.
            for (std::size_t k = 0; k < inputs.size(); ++k)
                inputs[k] = static_cast<std::uint8_t>(std::size_t{event} * 0x10 + k);
            QVERIFY(vsim_set_inputs(0, inputs.data()));

            QStringList expected{"", "", ""};
            for (int ppi = 0; ppi < ppiCount; ++ppi) {
                QStringList bytes;
                // Inputs are numbered three to a PPI under both schemes. For event 2, PPI 1 reads
                // "23 24 25" with three bytes and "23", its first port, with one.
                for (int port = 0; port < bytesPerPPI; ++port)
                    bytes << QStringLiteral("%1")
                                 .arg(event * 0x10 + ppi * 3 + port, 2, 16, QLatin1Char('0'))
                                 .toUpper();
                expected[ppi] = bytes.join(u' ');
            }
            QTRY_COMPARE_WITH_TIMEOUT(readout(*form), expected, timeoutMs);
            QCOMPARE(cardStats(0).events, event);
        }
        // No end may be reported while the watch is still running.
        QCOMPARE(form->MainStatus->currentMessage(), QString());
    }

    void theEndIsReported_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("aborted: 995") << Ending::abort << 0u << "IRQ request aborted.";
        QTest::newRow("already pending: 1")
            << Ending::competingWait << 0u
            << "Error: this card already has a pending IRQ request. IRQ request aborted.";
        QTest::newRow("driver code 31")
            << Ending::failure << 31u << "Error 31 occurred in the driver. IRQ request aborted.";
        // 0x80000005 is 2147483653 unsigned; passed through a signed 32-bit value it would print
        // as -2147483643.
        QTest::newRow("code with the top bit set")
            << Ending::failure << 0x80000005u
            << "Error 2147483653 occurred in the driver. IRQ request aborted.";
        QTest::newRow("code 995 from a failure")
            << Ending::failure << 995u << "IRQ request aborted.";
    }
    void theEndIsReported()
    {
        QFETCH(Ending, ending);
        QFETCH(uint, code);
        QFETCH(QString, message);
        // Set here as well as in start(), because the competing wait begins before start() is
        // called.
        QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE));
        std::future<std::int32_t> competitor;
        if (ending == Ending::competingWait) {
            competitor = std::async(std::launch::async, [] {
                std::uint8_t data = 0;
                return COSWaitForIRQ(0, 1, &data);
            });
            // The competitor must be pending first, or the watcher could take the card and the
            // competitor be refused instead.
            QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        }
        // Armed before the watcher starts, so that its first wait is the one that fails.
        if (ending == Ending::failure)
            QVERIFY(vsim_fail_next_wait(0, code));
        start(VELDRAN_SCHEME_1_BYTE, 1, 1);
        if (ending == Ending::abort) {
            QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
            QVERIFY(AbortRequest(0));
        }
        QTRY_COMPARE_WITH_TIMEOUT(form->MainStatus->currentMessage(), message, timeoutMs);

        // An unchanged count across the destruction shows that the watcher began no further wait
        // after its report.
        const std::uint32_t waits = cardStats(0).waits;
        watcher.reset(); // the thread has ended: nothing left to wait for
        QCOMPARE(cardStats(0).waits, waits);
        QCOMPARE(readout(*form), QStringList({"", "", ""}));
        // Only the competing row has a valid future. Its wait outlived the watcher's refusal, and
        // this abort ends it with a result of 0.
        if (competitor.valid()) {
            QVERIFY(AbortRequest(0));
            QCOMPARE(competitor.get(), 0);
        }
    }

    void terminatedBetweenWaitsReportsAborted()
    {
        start(VELDRAN_SCHEME_1_BYTE, 1, 1);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        QVERIFY(vsim_set_input(0, 0, 0, 0x5A));
        // The event now waits to be shown; the abort finds no pending wait.
        QVERIFY(vsim_wait_for(0, VSIM_IDLE, timeoutMs));
        QVERIFY(AbortRequest(0));
        // No event loop has run since the input changed, so destroying the watcher must itself
        // bring out the event and then the end message.
        watcher.reset();
        QCOMPARE(form->PPILabel0->text(), QStringLiteral("5A"));
        QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("IRQ request aborted."));
        // The abort was remembered although no wait was pending: the watcher did not start a
        // second one.
        QCOMPARE(cardStats(0).waits, 1u);
    }

    // The driver writes by the scheme the card has when the event comes.
    // Another program on the same card, or a Go after a given-up watch, may
    // have set the three-byte scheme since this one-byte watch began: the
    // driver's nine bytes still land inside the watcher's buffer, and the
    // watch reads its own scheme's share of them.
    void aSchemeChangedUnderTheWatchStaysInTheBuffer()
    {
        start(VELDRAN_SCHEME_1_BYTE, 1, 3);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        // Changed while the one-byte wait is already pending; start() had set the other scheme.
        QVERIFY(SetCOSScheme(0, VELDRAN_SCHEME_3_BYTES));
        std::array<std::uint8_t, VSIM_INPUTS> inputs{};
        for (std::size_t k = 0; k < inputs.size(); ++k)
            inputs[k] = static_cast<std::uint8_t>(0xA0 + k);
        QVERIFY(vsim_set_inputs(0, inputs.data()));
        // The three-byte scheme delivers A0 to A8 in sequence and the watch takes the first three,
        // one per PPI. Under its own scheme it would have shown A0, A3 and A6.
        QTRY_COMPARE_WITH_TIMEOUT(readout(*form), QStringList({"A0", "A1", "A2"}), timeoutMs);
    }

    void endMessages_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("995") << 995u << "IRQ request aborted.";
        QTest::newRow("1")
            << 1u << "Error: this card already has a pending IRQ request. IRQ request aborted.";
        QTest::newRow("0") << 0u << "Error 0 occurred in the driver. IRQ request aborted.";
        QTest::newRow("4294967295")
            << 4294967295u << "Error 4294967295 occurred in the driver. IRQ request aborted.";
    }
    void endMessages()
    {
        QFETCH(uint, code);
        QFETCH(QString, message);
        QCOMPARE(EndMessage(code), message);
    }

private:
    // Sets the scheme and every field before Resume(), as the thread may read them from then on.
    void start(std::uint32_t scheme, std::int32_t bytesPerPPI, std::int32_t ppiCount)
    {
        QVERIFY(SetCOSScheme(0, scheme));
        watcher = std::make_unique<TIRQThread>();
        watcher->BytesPerPPI = bytesPerPPI;
        watcher->PPICount = ppiCount;
        watcher->CardIndex = 0;
        QVERIFY(watcher->Resume());
    }

    // Declared before the watcher, so that the members' own destruction also takes the watcher
    // first.
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TIRQThread> watcher;
};

QTEST_MAIN(WatcherTest)
#include "tst_watcher.moc"
