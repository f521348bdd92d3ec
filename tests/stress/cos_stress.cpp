// Long stress of the window and the watcher against the simulated driver:
// random Go, Stop, scheme, PPI-count and card changes, events, storms,
// refused schemes and aborts that fall between two driver calls, with random
// timing. Fails on a Stop that does not end within its bound, on a wrong
// final message, and (in the sanitizer builds) on any sanitizer report.
//   cos-stress [--seconds N] [--seed S]
#include "HangGuard.h"
#include "MainUnit.h"
#include "RadioGroup.h"
#include "SimCards.h"
#include "StatusBar.h"
#include "veldran_sim.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Used both to set up the cards and as the bound of the random picks, so a drawn card number is
// one that exists.
constexpr std::int32_t cardCount = 2;
// The error that the simulated driver is told to give for SetCOSScheme. go() looks for this number
// in the window's message.
constexpr std::uint32_t refusedCode = 50;

// Resident memory now and at its peak, in KiB.
std::pair<long, long> residentMemory()
{
    // The kernel writes these lines as a tag, blanks, a number and a unit. The 6 characters of the
    // tag are cut off and the first word of the rest is the number. Both values stay 0 if the file
    // cannot be opened.
    QFile status(QStringLiteral("/proc/self/status"));
    long now = 0;
    long peak = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                now = line.mid(6).trimmed().split(' ').front().toLong();
            else if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return {now, peak};
}

// Owns the window and plays its user and the card's hardware at once. step() draws one action at a
// time, and go() and stop() check the message that the window shows after their click.
class Stress {
public:
    explicit Stress(quint32 seed) : random_(seed)
    {
        std::vector<SimCard> cards;
        cards.reserve(cardCount);
        for (std::int32_t i = 0; i < cardCount; ++i)
            cards.push_back({"STRESS-" + QByteArray::number(i)});
        setUpCards(cards);
        form_.show();
        MainForm = &form_;
    }
    // form_ dies with this object, and the global pointer would be left pointing at it.
    ~Stress() { MainForm = nullptr; }

    // One random step; false when a final message was wrong.
    bool step()
    {
        // Go and Stop take two of the ten numbers each, so that watches start and end more often
        // than the other things happen.
        switch (random_.bounded(10)) {
        case 0:
        case 1:
            return go();
        case 2:
        case 3:
            return stop();
        case 4:
            // Calls from code would get through to a disabled control, so the state is asked first
            // and the step stays within what a user could do.
            if (form_.SchemeRadios->isEnabled())
                form_.SchemeRadios->SetItemIndex(static_cast<int>(random_.bounded(2)));
            if (form_.CountRadios->isEnabled())
                form_.CountRadios->SetItemIndex(static_cast<int>(random_.bounded(3)));
            if (form_.CardCombo->isEnabled())
                form_.CardCombo->setCurrentIndex(static_cast<int>(random_.bounded(cardCount)));
            return true;
        case 5:
            vsim_set_input(card(), static_cast<std::int32_t>(random_.bounded(3)),
                           static_cast<std::int32_t>(random_.bounded(3)),
                           static_cast<std::uint8_t>(random_.bounded(256)));
            return true;
        case 6:
            // On in one draw of four and off in the others, so that a storm tends to end soon.
            vsim_set_storm(card(), random_.bounded(4) == 0);
            return true;
        case 7:
            vsim_hold_next_wait(card());
            return true;
        case 8:
            vsim_refuse_schemes(card(), random_.bounded(5) == 0 ? refusedCode : 0);
            return true;
        default:
            // Runs the event loop for 0 to 2 ms, which lets queued work reach the window and
            // shifts the timing between steps.
            QTest::qWait(static_cast<int>(random_.bounded(3)));
            return true;
        }
    }

    [[nodiscard]] long cycles() const { return cycles_; }
    [[nodiscard]] double slowestStopMs() const { return slowestStopMs_; }

private:
    // Drawn afresh for a call and independent of the card chosen in the window, so a card that is
    // not being watched gets events too.
    std::int32_t card() { return static_cast<std::int32_t>(random_.bounded(cardCount)); }

    bool go()
    {
        if (!form_.GoButton->isEnabled())
            return true;
        form_.GoButton->click();
        const QString status = form_.MainStatus->currentMessage();
        // Kept for stop(), whose expected message depends on whether this Go started a watch or
        // was refused.
        watching_ = status == QLatin1String("Detecting COS IRQs...");
        return watching_ || status == QStringLiteral("Error %1 from SetCOSScheme.").arg(refusedCode)
               || fail("after Go", status);
    }

    bool stop()
    {
        if (!form_.StopButton->isEnabled())
            return true;
        const auto start = std::chrono::steady_clock::now();
        {
            // The inner block ends the guard right after the click, so that it covers the Stop
            // alone.
            const HangGuard guard("Stop", HangGuard::bound());
            form_.StopButton->click();
        }
        slowestStopMs_ = std::max(slowestStopMs_, std::chrono::duration<double, std::milli>(
                                                      std::chrono::steady_clock::now() - start)
                                                      .count());
        ++cycles_;
        // Read with no event loop run in between: the final message must already be there when the
        // click returns.
        const QString status = form_.MainStatus->currentMessage();
        // A watch that was running reports its abort. After a refused Go there is none to report,
        // so the first message of the Stop stays.
        const QLatin1String expected(watching_ ? "IRQ request aborted."
                                               : "Aborting IRQ request...");
        watching_ = false;
        return (status == expected && form_.GoButton->isEnabled()) || fail("after Stop", status);
    }

    // Returns false in every case, so that callers can put it after || and have it print just when
    // their check failed.
    static bool fail(const char *when, const QString &status)
    {
        std::fprintf(stderr, "cos-stress: wrong message %s: \"%s\"\n", when, qPrintable(status));
        return false;
    }

    // The steps draw from this one generator, so the seed printed at the end can be given again
    // with --seed.
    QRandomGenerator random_;
    TMainForm form_;
    bool watching_ = false;
    long cycles_ = 0;
    double slowestStopMs_ = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    // Set before QApplication is made, which picks its platform then. The run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption seconds("seconds", "How long to run.", "N", "60");
    const QCommandLineOption seed("seed", "Seed of the random sequence.", "S");
    parser.addOptions({seconds, seed});
    parser.addHelpOption();
    parser.process(application);
    const quint32 seedValue =
        parser.isSet(seed) ? parser.value(seed).toUInt() : QRandomGenerator::global()->generate();
    const auto duration = std::chrono::seconds(parser.value(seconds).toLong());

    Stress stress(seedValue);
    // Lets the window finish coming up, so that the memory at the start is not measured half way
    // through it.
    QTest::qWait(100);
    const auto [startRss, startPeak] = residentMemory();
    const auto end = std::chrono::steady_clock::now() + duration;
    bool ok = true;
    // The time is looked at between steps, so a run can pass its end by the length of one step.
    // The first wrong message ends it at once.
    while (ok && std::chrono::steady_clock::now() < end)
        ok = stress.step();
    const auto [endRss, endPeak] = residentMemory();
    std::printf(
        "cos-stress: seed %u, %lld s, %ld Go/Stop cycles, slowest Stop %.2f ms\n"
        "cos-stress: resident memory at start %ld KiB (peak %ld), at end %ld KiB (peak %ld)\n",
        seedValue, static_cast<long long>(duration.count()), stress.cycles(),
        stress.slowestStopMs(), startRss, startPeak, endRss, endPeak);
    if (!ok)
        std::printf("cos-stress: FAILED (seed %u)\n", seedValue);
    // The exit status tells a script the result: 1 after a wrong message, 0 otherwise.
    return ok ? 0 : 1;
}
