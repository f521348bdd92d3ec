// The watch view beside the window, in-process on the simulated driver:
// what it shows for known event sequences (the generator's patterns in a
// storm), how a watch's end stays in it, that it opens and closes at any
// time without touching the watch, and that it costs the per-event path no
// allocation.
#include "AllocationCounter.h"
#include "BitLamps.h"
#include "FigurePanel.h"
#include "HangGuard.h"
#include "KeyboardHabits.h"
#include "Lamp.h"
#include "MainUnit.h"
#include "RadioGroup.h"
#include "SimCards.h"
#include "StatusBar.h"
#include "Timeline.h"
#include "WatchView.h"
#include "WatchViewer.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <array>
#include <chrono>
#include <memory>
#include <span>

namespace {

constexpr std::int32_t timeoutMs = 10000;
using Figure = TWatchView::Figure;
using Inputs = std::array<std::uint8_t, VSIM_INPUTS>;

// The simulated card's inputs after its generator's n-th change (from 1).
Inputs generated(std::int32_t pattern, std::uint8_t stuckHigh, std::uint32_t n)
{
    Inputs inputs{};
    if (pattern == VSIM_WALKING_BIT) {
        const std::uint32_t bit = (n - 1) % (VSIM_INPUTS * 8);
        inputs.at(bit / 8) = static_cast<std::uint8_t>(1u << (bit % 8));
    }
    // VSIM_PULSE: set and cleared again before the wait reads it.
    inputs.at(0) = static_cast<std::uint8_t>(inputs.at(0) | stuckHigh);
    return inputs;
}

// What a watch of n such events implies, over the watched bytes.
struct Expected {
    std::uint64_t same = 0;
    std::array<std::uint8_t, maxEventBytes> last{};
    std::array<std::uint64_t, maxEventBytes * 8> rising{}, falling{};
    std::vector<std::array<std::uint8_t, maxEventBytes>> events;
};

Expected expected(std::int32_t pattern, std::uint8_t stuckHigh, std::uint32_t n, int ppis,
                  int perPPI)
{
    Expected e;
    const auto watched = static_cast<std::size_t>(ppis) * static_cast<std::size_t>(perPPI);
    for (std::uint32_t k = 1; k <= n; ++k) {
        const Inputs inputs = generated(pattern, stuckHigh, k);
        std::array<std::uint8_t, maxEventBytes> bytes{};
        for (std::size_t i = 0; i < watched; ++i)
            bytes.at(i) = inputs.at(i / static_cast<std::size_t>(perPPI) * VSIM_PORTS
                                    + i % static_cast<std::size_t>(perPPI));
        if (k > 1) {
            e.same += bytes == e.last ? 1 : 0;
            for (std::size_t bit = 0; bit < watched * 8; ++bit) {
                const bool before = (e.last.at(bit / 8) >> (bit % 8) & 1) != 0;
                const bool now = (bytes.at(bit / 8) >> (bit % 8) & 1) != 0;
                e.rising.at(bit) += !before && now ? 1 : 0;
                e.falling.at(bit) += before && !now ? 1 : 0;
            }
        }
        e.last = bytes;
        e.events.push_back(bytes);
    }
    return e;
}

TWatchView *openedView()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *const view = qobject_cast<TWatchView *>(widget); view && view->isVisible())
            return view;
    return nullptr;
}

} // namespace

class WatchViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        markMainThread();
    }
    void cleanup()
    {
        if (form != nullptr && form->StopButton->isEnabled())
            pressStop();
        form.reset();
        MainForm = nullptr;
    }

    // A storm of the generator's pattern, watched with the view open: the
    // figures, the lamps, the bits' counts and the timeline's events are
    // what the sequence implies.
    void patterns_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<int>("stuckHigh");
        QTest::addColumn<int>("scheme");
        QTest::addColumn<int>("ppis");
        QTest::newRow("walking bit, M3X, 3 PPIs: all 72 bits")
            << int(VSIM_WALKING_BIT) << 0 << 0 << 3;
        QTest::newRow("walking bit, TAVO, 2 PPIs: the bit is mostly elsewhere")
            << int(VSIM_WALKING_BIT) << 0 << 1 << 2;
        QTest::newRow("pulse: no visible change, every bit still")
            << int(VSIM_PULSE) << 0 << 1 << 1;
        QTest::newRow("stuck high: bits 0 and 7 of port A set and never changed")
            << int(VSIM_WALKING_BIT) << 0x81 << 0 << 1;
    }
    void patterns()
    {
        QFETCH(int, pattern);
        QFETCH(int, stuckHigh);
        QFETCH(int, scheme);
        QFETCH(int, ppis);
        vsim_card card = SimCard{}.toCard();
        card.generator_pattern = pattern;
        card.stuck_high = static_cast<std::uint32_t>(stuckHigh);
        card.storm = 1;
        QVERIFY(vsim_setup(&card, 1));
        openForm();
        form->SchemeRadios->SetItemIndex(scheme);
        form->CountRadios->SetItemIndex(ppis - 1);
        QTest::keySequence(form.get(), WatchViewKey());
        TWatchView *const view = openedView();
        QVERIFY(view != nullptr);
        click(form->GoButton);
        // Round the 72 bits a few times (the ring's own round is tst_analysis's).
        QTRY_VERIFY_WITH_TIMEOUT(cardStats(0).events > 300, timeoutMs);
        pressStop();
        const std::uint32_t n = cardStats(0).events;
        const int perPPI = scheme == 0 ? 3 : 1;
        const Expected e = expected(pattern, static_cast<std::uint8_t>(stuckHigh), n, ppis, perPPI);

        QTRY_COMPARE(view->StateText(), QStringLiteral("IRQ request aborted."));
        QCOMPARE(view->FigureText(Figure::events), QString::number(n));
        QCOMPARE(view->FigureText(Figure::same),
                 QStringLiteral("%1 (%2 %)").arg(e.same).arg(100.0 * e.same / n, 0, 'f', 1));
        const auto watched = static_cast<std::size_t>(ppis) * static_cast<std::size_t>(perPPI);
        // The lamps as screen readers get them: the watched bits', in
        // reading order (bit 7 first), named by their bits.
        QAccessibleInterface *const lamps =
            QAccessible::queryAccessibleInterface(view->findChild<TBitLamps *>());
        QVERIFY(lamps != nullptr);
        QCOMPARE(lamps->childCount(), static_cast<int>(watched * 8));
        for (int index = 0; index < lamps->childCount(); ++index) {
            const std::size_t bit = TBitLamps::BitOfShown(static_cast<std::size_t>(index));
            const std::size_t byte = bit / 8;
            const TLamp &lamp = view->Lamps().Lamp(bit);
            const TLamp::State state{(e.last.at(byte) >> (bit % 8) & 1) != 0, e.rising.at(bit),
                                     e.falling.at(bit)};
            QVERIFY2(lamp.Shown() == state, qPrintable(lamp.Name()));
            QAccessibleInterface *const child = lamps->child(index);
            QCOMPARE(child->text(QAccessible::Name),
                     QStringLiteral("PPI %1 port %2 bit %3")
                         .arg(byte / static_cast<std::size_t>(perPPI))
                         .arg(QLatin1Char(
                             static_cast<char>('A' + byte % static_cast<std::size_t>(perPPI))))
                         .arg(bit % 8));
            QCOMPARE(child->text(QAccessible::Description), lamp.Description());
            QCOMPARE(lamp.Description().endsWith(QStringLiteral("never changed")),
                     !state.Changed());
            QCOMPARE(lamps->indexOfChild(child), index);
        }
        if (stuckHigh != 0)
            QCOMPARE(view->Lamps().Lamp(0).Description(), QStringLiteral("set, never changed"));
        const TWatchTimeline &timeline = view->Watch().Timeline();
        QCOMPARE(timeline.Size(), std::min<std::size_t>(n, TWatchTimeline::capacity));
        for (std::size_t i = 0; i < timeline.Size(); ++i) {
            const std::size_t k = n - timeline.Size() + i; // 0-based event number
            QCOMPARE(timeline.At(i).bytes, e.events.at(k));
            QCOMPARE(timeline.At(i).same, k > 0 && e.events.at(k) == e.events.at(k - 1));
        }
    }

    // However the watch ends, its end message and figures stay until the
    // next Go, which starts the figures from nothing.
    void endings_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("message");
        QTest::newRow("Stop") << "stop"
                              << "IRQ request aborted.";
        QTest::newRow("a driver error") << "fail"
                                        << "Error 31 occurred in the driver. IRQ request aborted.";
        QTest::newRow("a driver given up") << "deaf"
                                           << "Error: the driver did not end the IRQ request.";
    }
    void endings()
    {
        QFETCH(QString, ending);
        QFETCH(QString, message);
        QVERIFY(setUpCards(1));
        openForm();
        form->OpenWatchView();
        TWatchView *const view = openedView();
        QVERIFY(view != nullptr);
        QCOMPARE(view->FigureText(Figure::events), QStringLiteral("0"));
        click(form->GoButton);
        QCOMPARE(view->StateText(), QStringLiteral("Watching card 0, TAVO, 1 PPI"));
        // Bit 1 rises, bit 0 falls and rises again.
        for (const std::uint8_t byte : {0x01, 0x03, 0x02, 0x03})
            deliver(*view, byte);
        QTRY_COMPARE_WITH_TIMEOUT(view->FigureText(Figure::events), QStringLiteral("4"), timeoutMs);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        if (ending == "fail") {
            QVERIFY(vsim_fail_next_wait(0, 31));
            QTRY_COMPARE_WITH_TIMEOUT(form->MainStatus->currentMessage(), message, timeoutMs);
        } else {
            if (ending == "deaf")
                QVERIFY(vsim_ignore_aborts(0, 1));
            pressStop();
            QCOMPARE(form->MainStatus->currentMessage(), message);
        }
        QTRY_COMPARE(view->StateText(), message);
        const QString since = view->FigureText(Figure::sinceLast);
        QTest::qWait(100);
        QCOMPARE(view->FigureText(Figure::sinceLast), since); // stands still
        QCOMPARE(view->FigureText(Figure::events), QStringLiteral("4"));
        // A figure copied from its menu.
        view->findChild<TFigurePanel *>()
            ->CopyAction(static_cast<std::size_t>(Figure::events))
            ->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("4"));
        QCOMPARE(view->Lamps().Lamp(0).Shown(), (TLamp::State{true, 1, 1}));
        QCOMPARE(view->Lamps().Lamp(1).Shown(), (TLamp::State{true, 1, 0}));
        QCOMPARE(view->Lamps().Lamp(2).Shown(), (TLamp::State{false, 0, 0}));
        if (ending == "deaf") {
            QVERIFY(vsim_ignore_aborts(0, 0));
            QVERIFY(vsim_set_input(0, 0, 0, 0x10)); // the given-up wait ends
            QVERIFY(vsim_wait_for(0, VSIM_IDLE, timeoutMs));
        }
        if (ending == "fail")
            pressStop(); // the way back to Go; the watch has nothing more to say
        QTest::qWait(100);
        QCOMPARE(view->StateText(), message);
        QCOMPARE(view->FigureText(Figure::events), QStringLiteral("4"));
        click(form->GoButton);
        QTRY_COMPARE(view->StateText(), QStringLiteral("Watching card 0, TAVO, 1 PPI"));
        QCOMPARE(view->FigureText(Figure::events), QStringLiteral("0"));
        QCOMPARE(view->FigureText(Figure::sinceLast), QStringLiteral("no event yet"));
    }

    // The readout lines tell where the view is, and their menu opens from
    // the keyboard: Tab reaches a line, the context-menu key or Shift+F10
    // opens one menu, whose item opens the view.
    void readoutLinesLeadToTheView_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("the context-menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void readoutLinesLeadToTheView()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const TMenuKeys menuKeys;
        openForm();
        for (const QLabel *const line : form->PPILabels)
            QCOMPARE(
                line->toolTip(),
                QStringLiteral("Every event in the watch view: %1, or this line's context menu")
                    .arg(WatchViewKey().toString(QKeySequence::NativeText)));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->StopButton->setFocus();
        QTest::keyClick(form->StopButton, Qt::Key_Tab);
        QCOMPARE(form->focusWidget(), form->PPILabel0);
        // Each menu that opens is read, then its first item chosen.
        QStringList menus;
        const auto choose = [&menus] {
            auto *const menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (menu == nullptr)
                return;
            QStringList items;
            for (const QAction *action : menu->actions())
                items << action->text();
            menus << items.join(QLatin1Char('|'));
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        };
        QTimer chooser;
        connect(&chooser, &QTimer::timeout, this, choose);
        chooser.start(20);
        QTest::keyClick(form->PPILabel0, static_cast<Qt::Key>(key),
                        static_cast<Qt::KeyboardModifiers>(modifiers));
        QTRY_VERIFY(openedView() != nullptr);
        QTest::qWait(100);
        QCOMPARE(menus, QStringList({"Watch view"}));

        // The view's figures, reached by Tab, copy any figure by its name.
        TWatchView *const view = openedView();
        auto *const figures = view->findChild<TFigurePanel *>();
        QVERIFY((figures->focusPolicy() & Qt::TabFocus) != 0);
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view));
        figures->setFocus();
        QGuiApplication::clipboard()->setText(QStringLiteral("not copied"));
        QTest::keyClick(figures, static_cast<Qt::Key>(key),
                        static_cast<Qt::KeyboardModifiers>(modifiers));
        QTRY_COMPARE(menus.size(), 2);
        QVERIFY2(menus.at(1).startsWith(QStringLiteral("Copy Events|Copy Since the last event|")),
                 qPrintable(menus.at(1)));
        QCOMPARE(QGuiApplication::clipboard()->text(), figures->Value(0));
    }

    // The view is opened by the key and by the readout lines' menu, and is
    // opened and closed during a storm without any effect on the watch: a
    // view opened late shows the watch from its beginning.
    void opensAndClosesDuringAStorm()
    {
        vsim_card card = SimCard{}.toCard();
        card.storm = 1;
        QVERIFY(vsim_setup(&card, 1));
        openForm();
        for (QLabel *const line : form->PPILabels) {
            QCOMPARE(line->contextMenuPolicy(), Qt::ActionsContextMenu);
            QCOMPARE(line->actions().size(), 1);
        }
        click(form->GoButton);
        for (int round = 0; round < 10; ++round) {
            if (round % 2 == 0) {
                // The key of the main window, as its user presses it there.
                form->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(form.get()));
                QTest::keySequence(form.get(), WatchViewKey());
            } else {
                form->PPILabel1->actions().first()->trigger();
            }
            QTRY_VERIFY(openedView() != nullptr);
            QTest::qWait(30);
            openedView()->close();
            QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("Detecting COS IRQs..."));
            QTest::qWait(30);
        }
        form->OpenWatchView();
        pressStop();
        TWatchView *const view = openedView();
        QVERIFY(view != nullptr);
        QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("IRQ request aborted."));
        QTRY_COMPARE(view->StateText(), QStringLiteral("IRQ request aborted."));
        QCOMPARE(view->FigureText(Figure::events), QString::number(cardStats(0).events));
        // The main window is as it was.
        QCOMPARE(form->size(), QSize(256, 256));
        QVERIFY(form->GoButton->isEnabled());
    }

    // Pause keeps the timeline's picture while the watch goes on; the wheel
    // and the keys zoom.
    void pauseAndZoom()
    {
        QVERIFY(setUpCards(1));
        openForm();
        form->OpenWatchView();
        TWatchView *const view = openedView();
        QVERIFY(view != nullptr);
        QVERIFY(QTest::qWaitForWindowActive(view));
        TTimeline &timeline = view->Timeline();
        QCOMPARE(timeline.Span(), TTimeline::firstSpan);
        QTest::keyClick(view, Qt::Key_Plus);
        QCOMPARE(timeline.Span(), TTimeline::firstSpan / 2);
        QTest::keyClick(view, Qt::Key_Minus);
        QTest::keyClick(view, Qt::Key_Minus);
        QCOMPARE(timeline.Span(), TTimeline::firstSpan * 2);
        for (int i = 0; i < 30; ++i)
            QTest::keyClick(view, Qt::Key_Minus);
        QCOMPARE(timeline.Span(), TTimeline::longestSpan);
        const QPointF inside(20, 20);
        QWheelEvent wheel(inside, timeline.mapToGlobal(inside), {}, {0, 120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&timeline, &wheel);
        QCOMPARE(timeline.Span(), TTimeline::longestSpan / 2);
        QTest::keyClick(view, Qt::Key_Space);
        QVERIFY(timeline.Paused());
        QVERIFY(timeline.accessibleDescription().endsWith(QStringLiteral(", paused")));
        QTest::keyClick(view, Qt::Key_Space);
        QVERIFY(!timeline.Paused());
    }

    // A timeline that moves frame by frame (scrolled on the screen, only
    // its new columns drawn) shows what one drawn anew at its last time
    // shows; a few bits keep rows of at most 20 px, and below them it is
    // blank.
    void timelineScrolledAsDrawnAnew()
    {
        using std::chrono::microseconds;
        TWatchTimeline events;
        TWatchSetup setup;
        setup.layout = TWatchLayout(1, 1);
        TTimeline timeline(events);
        timeline.resize(500, 400);
        timeline.show();
        QVERIFY(QTest::qWaitForWindowExposed(&timeline));
        const auto screen = [&timeline] {
            QCoreApplication::sendPostedEvents(&timeline, QEvent::UpdateRequest);
            return timeline.screen()->grabWindow(timeline.winId()).toImage();
        };
        // A byte that counts every 7 ms, with an event of no change every
        // tenth, the events coming as the frames go (a column of the
        // right edge gets some after it was drawn).
        std::uint8_t count = 0;
        int k = 0;
        for (microseconds until{0}; until <= microseconds(3'000'000);
             until += microseconds(16'667)) {
            for (; microseconds(7000 * (k + 1)) <= until; ++k) {
                const bool same = k % 10 == 9;
                count = static_cast<std::uint8_t>(count + (same ? 0 : 1));
                events.Add(microseconds(7000 * (k + 1)), std::span(&count, 1), same);
            }
            timeline.Show(setup, until);
            screen();
        }
        const QImage scrolled = screen();
        timeline.update();
        const QImage drawn = screen();
        QCOMPARE(scrolled.size(), drawn.size());
        QVERIFY(scrolled == drawn);
        // The marks' two lines and the gap, then 8 rows of 20 px.
        const int bottom = 2 * 10 + 4 + 8 * 20;
        const QRgb blank = drawn.pixel(drawn.width() - 1, drawn.height() - 1);
        for (int y = bottom; y < drawn.height(); ++y)
            for (int x = 64; x < drawn.width(); ++x)
                QVERIFY2(drawn.pixel(x, y) == blank,
                         qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
        // Not all blank above it: the traces are there.
        QImage blankPlot(drawn.width() - 64, bottom, drawn.format());
        blankPlot.fill(blank);
        QVERIFY(drawn.copy(64, 0, drawn.width() - 64, bottom) != blankPlot);
    }

    // Figures whose values change a few at a time, frame by frame (each
    // frame paints only what changed), show what they show drawn anew.
    void figuresPaintedAsDrawnAnew()
    {
        TFigurePanel figures({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                              QStringLiteral("four")});
        figures.show();
        QVERIFY(QTest::qWaitForWindowExposed(&figures));
        for (int frame = 0; frame < 40; ++frame) {
            for (std::size_t figure = 0; figure < 4; ++figure)
                if ((frame + 1) % static_cast<int>(figure + 1) == 0)
                    figures.SetValue(figure, frame % 7 == 0 ? QStringLiteral("no event yet")
                                                            : QString::number(frame * 1.5, 'f', 1)
                                                                  + QStringLiteral(" µs"));
            QCoreApplication::sendPostedEvents(&figures, QEvent::UpdateRequest);
        }
        const QImage shown = figures.screen()->grabWindow(figures.winId()).toImage();
        const QImage drawn = figures.grab().toImage().convertToFormat(shown.format());
        QCOMPARE(shown.size(), drawn.size());
        QVERIFY(shown == drawn);
    }

    // With the view open, the window takes an event in storage of a fixed
    // size: nothing is allocated outside the frames.
    void noAllocationPerEvent()
    {
        QVERIFY(setUpCards(1));
        openForm();
        form->OpenWatchView();
        QVERIFY(QTest::qWaitForWindowExposed(openedView()));
        click(form->GoButton);
        TCOSData data(9, 0);
        // As the watcher hands each event over: shown, then to the watch.
        const auto deliver = [&] {
            form->ShowCOSData(3, 3, data);
            form->RecordCOSData(std::chrono::steady_clock::now(), data);
        };
        deliver(); // the first may set up lazily
        QTest::qWait(50);
        const AllocationCounts before = allocationCounts();
        for (int i = 0; i < 1000; ++i) {
            data[static_cast<std::size_t>(i % 9)] = static_cast<std::uint8_t>(i);
            deliver();
        }
        const AllocationCounts after = allocationCounts();
        QCOMPARE(after.main - before.main, std::uint64_t{0});
        QCOMPARE(openedView()->Watch().Events(), std::uint64_t{1001});
    }

private:
    void openForm()
    {
        form = std::make_unique<TMainForm>();
        MainForm = form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // One change of port A of PPI 0 on card 0, taken by the watch.
    void deliver(const TWatchView &view, std::uint8_t byte)
    {
        const std::uint64_t events = view.Watch().Events();
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        QVERIFY(vsim_set_input(0, 0, 0, byte));
        QTRY_COMPARE_WITH_TIMEOUT(view.Watch().Events(), events + 1, timeoutMs);
    }
    void pressStop()
    {
        const HangGuard guard("Stop", HangGuard::bound());
        click(form->StopButton);
    }

    std::unique_ptr<TMainForm> form;
};

QTEST_MAIN(WatchViewTest)
#include "tst_watchview.moc"
