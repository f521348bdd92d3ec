// Go, Stop and close: the state table, the edge cases and the races between
// the window and the watcher, on the simulated driver.
#include "HangGuard.h"
#include "MainUnit.h"
#include "RadioGroup.h"
#include "Readout.h"
#include "SimCards.h"
#include "StatusBar.h"
#include "ThreadStartFailure.h"
#include "veldran.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr std::int32_t timeoutMs = 10000;
const QString aborted = QStringLiteral("IRQ request aborted.");

// Which controls are enabled, and where the focus is.
struct Controls {
    bool setUp; // GoButton, CardCombo, SchemeRadios, CountRadios alike
    bool stop;
    QString focus;
};

// Counts paint events of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// What a widget showed each time it was painted.
class PaintLog : public QObject {
public:
    PaintLog(QWidget *widget, std::function<QString()> shown) : shown_(std::move(shown))
    {
        widget->installEventFilter(this);
    }
    QStringList painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted.append(shown_());
        return false;
    }

private:
    std::function<QString()> shown_;
};

// Input that comes through the event queue, as a user's does.
void postClick(QWidget *widget)
{
    const QPoint centre = widget->rect().center();
    const QPointF global = widget->mapToGlobal(QPointF(centre));
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            widget,
            new QMouseEvent(type, QPointF(centre), global, Qt::LeftButton,
                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                            Qt::NoModifier));
}

void postKey(QWidget *widget, Qt::Key key)
{
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QCoreApplication::postEvent(widget, new QKeyEvent(type, key, Qt::NoModifier));
}

// The window closed as its frame's close box does: through its platform
// window, spontaneously.
void closeAsTheWindowSystemDoes(QWidget *window)
{
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QCoreApplication::instance()->notify(window->windowHandle(), &close);
}

} // namespace

class HandlersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init()
    {
        QVERIFY(setUpCards(3));
        openForm();
    }
    void cleanup()
    {
        if (form->StopButton->isEnabled())
            pressStop();
        form.reset();
    }

    // Each row: a sequence of steps, then the state it leaves.
    //   go, stop: the buttons; refuse: the card refuses schemes with code 50;
    //   fail: the card's next wait fails with code 31; ended: the watcher has
    //   reported its end; nothread: the next Go's thread cannot be started.
    void stateTable_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("waiting");
        QTest::newRow("Start") << QStringList{} << true << true << ""
                               << "" << false;
        QTest::newRow("Detecting") << QStringList{"go"} << false << true << "StopButton"
                                   << "Detecting COS IRQs..." << true;
        QTest::newRow("Ended by itself")
            << QStringList{"fail", "go"} << false << true << "StopButton"
            << "Error 31 occurred in the driver. IRQ request aborted." << false;
        QTest::newRow("Scheme refused") << QStringList{"refuse", "go"} << false << true << ""
                                        << "Error 50 from SetCOSScheme." << false;
        QTest::newRow("Scheme refused after a Stop")
            << QStringList{"go", "stop", "refuse", "go"} << false << true << ""
            << "Error 50 from SetCOSScheme." << false;
        QTest::newRow("Thread not started")
            << QStringList{"nothread", "go"} << false << true << "StopButton"
            << "Error: the IRQ thread could not be started." << false;
        QTest::newRow("Idle after Stop")
            << QStringList{"go", "stop"} << true << false << "GoButton" << aborted << false;
        QTest::newRow("Stop at start") << QStringList{"stop"} << true << false << "GoButton"
                                       << "Aborting IRQ request..." << false;
        QTest::newRow("Stop after ended by itself")
            << QStringList{"fail", "go", "ended", "stop"} << true << false << "GoButton"
            << "Aborting IRQ request..." << false;
        QTest::newRow("Stop after a refused scheme")
            << QStringList{"refuse", "go", "stop"} << true << false << "GoButton"
            << "Aborting IRQ request..." << false;
        QTest::newRow("Stop after thread not started")
            << QStringList{"nothread", "go", "stop"} << true << false << "GoButton"
            << "Aborting IRQ request..." << false;
        QTest::newRow("Go after Stop")
            << QStringList{"go", "stop", "go"} << false << true << "StopButton"
            << "Detecting COS IRQs..." << true;
    }
    void stateTable()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, setUp);
        QFETCH(bool, stop);
        QFETCH(QString, focus);
        QFETCH(QString, status);
        QFETCH(bool, waiting);
        std::optional<ScopedThreadStartFailure> noThread;
        for (const QString &step : steps) {
            if (step == "go") {
                QVERIFY(form->GoButton->isEnabled());
                click(form->GoButton);
                noThread.reset();
            } else if (step == "stop") {
                QVERIFY(form->StopButton->isEnabled());
                pressStop();
            } else if (step == "ended") {
                QTRY_VERIFY_WITH_TIMEOUT(
                    form->MainStatus->currentMessage().endsWith(QStringLiteral("aborted.")),
                    timeoutMs);
            } else if (step == "refuse") {
                QVERIFY(vsim_refuse_schemes(0, 50));
            } else if (step == "fail") {
                QVERIFY(vsim_fail_next_wait(0, 31));
            } else if (step == "nothread") {
                noThread.emplace();
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(form->MainStatus->currentMessage(), status, timeoutMs);
        if (waiting)
            QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        else
            QCOMPARE(cardStats(0).state, int(VSIM_IDLE));
        QCOMPARE(form->GoButton->isEnabled(), setUp);
        QCOMPARE(form->CardCombo->isEnabled(), setUp);
        QCOMPARE(form->SchemeRadios->isEnabled(), setUp);
        QCOMPARE(form->CountRadios->isEnabled(), setUp);
        QCOMPARE(form->StopButton->isEnabled(), stop);
        if (!focus.isEmpty())
            QCOMPARE(form->focusWidget()->objectName(), focus);
    }

    void goProgramsTheChosenCard_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("scheme");
        QTest::addColumn<int>("count");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("card 2, M3X, 3 PPIs") << 2 << 0 << 3 << VELDRAN_SCHEME_3_BYTES
                                             << QStringList{"01 02 03", "04 05 06", "07 08 09"};
        QTest::newRow("card 1, TAVO, 2 PPIs")
            << 1 << 1 << 2 << VELDRAN_SCHEME_1_BYTE << QStringList{"01", "04", ""};
        QTest::newRow("card 0, M3X, 1 PPI")
            << 0 << 0 << 1 << VELDRAN_SCHEME_3_BYTES << QStringList{"01 02 03", "", ""};
    }
    void goProgramsTheChosenCard()
    {
        QFETCH(int, card);
        QFETCH(int, scheme);
        QFETCH(int, count);
        QFETCH(uint, code);
        QFETCH(QStringList, lines);
        form->CardCombo->setCurrentIndex(card);
        form->SchemeRadios->SetItemIndex(scheme);
        form->CountRadios->SetItemIndex(count - 1);
        click(form->GoButton);
        QCOMPARE(cardStats(card).scheme, code);
        QVERIFY(vsim_wait_for(card, VSIM_PENDING, timeoutMs));
        const std::array<std::uint8_t, VSIM_INPUTS> inputs{1, 2, 3, 4, 5, 6, 7, 8, 9};
        QVERIFY(vsim_set_inputs(card, inputs.data()));
        QTRY_COMPARE_WITH_TIMEOUT(readout(*form), lines, timeoutMs);
        QVERIFY(vsim_wait_for(card, VSIM_PENDING, timeoutMs)); // waiting again
        stopAndWaitFor(aborted);
        QCOMPARE(cardStats(card).aborts_ended, 1u);
    }

    void goWithNoCards()
    {
        QVERIFY(setUpCards(0));
        openForm();
        click(form->GoButton);
        QCOMPARE(form->MainStatus->currentMessage(),
                 QStringLiteral("Error %1 from SetCOSScheme.").arg(VSIM_E_NO_CARD));
        vsim_bad_index_calls calls{};
        vsim_get_bad_index_calls(&calls);
        QCOMPARE(calls.last_card, -1);
        QCOMPARE(calls.last_function, int(VSIM_SCHEME));
        stopAndWaitFor(QStringLiteral("Aborting IRQ request..."));
        vsim_get_bad_index_calls(&calls);
        QCOMPARE(calls.count, 2u);
        QCOMPARE(calls.last_card, -1);
        QCOMPARE(calls.last_function, int(VSIM_ABORT));
        QVERIFY(form->GoButton->isEnabled());
    }

    void stopAbortsTheSelectedCard()
    {
        form->CardCombo->setCurrentIndex(2);
        stopAndWaitFor(QStringLiteral("Aborting IRQ request..."));
        QCOMPARE(cardStats(0).aborts + cardStats(1).aborts, 0u);
        QCOMPARE(cardStats(2).aborts, 1u);
    }

    // The abort falls while the event waits to be shown: no wait is pending.
    void abortWhileAnEventWaitsToBeShown()
    {
        click(form->GoButton);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        QVERIFY(vsim_set_input(0, 0, 0, 0xA5));
        QVERIFY(vsim_wait_for(0, VSIM_IDLE, timeoutMs));
        stopAndWaitFor(aborted);
        QCOMPARE(form->PPILabel0->text(), QStringLiteral("A5"));
        QCOMPARE(cardStats(0).aborts_ended, 0u);
        expectGoWorks();
    }

    // The close falls while an event waits to be shown: once it is shown,
    // the watcher ends instead of waiting again, and no wait is left pending.
    void closeWhileAnEventWaitsToBeShown()
    {
        click(form->GoButton);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        QVERIFY(vsim_set_input(0, 0, 0, 0x5A));
        QVERIFY(vsim_wait_for(0, VSIM_IDLE, timeoutMs));
        closeAsTheWindowSystemDoes(form.get());
        QTRY_COMPARE_WITH_TIMEOUT(form->MainStatus->currentMessage(), aborted, timeoutMs);
        QCOMPARE(form->PPILabel0->text(), QStringLiteral("5A"));
        const vsim_stats stats = cardStats(0);
        QCOMPARE(stats.waits, 1u);
        QCOMPARE(stats.state, int(VSIM_IDLE));
    }

    // The abort falls while the watcher enters the driver: the wait becomes
    // pending only after it.
    void abortWhileTheWatcherEntersTheDriver()
    {
        QVERIFY(vsim_hold_next_wait(0));
        click(form->GoButton);
        QVERIFY(vsim_wait_for(0, VSIM_HELD, timeoutMs));
        stopAndWaitFor(aborted);
        const vsim_stats stats = cardStats(0);
        QVERIFY(stats.aborts >= 2);
        QCOMPARE(stats.aborts_ended, 1u);
        expectGoWorks();
    }

    // A driver that never ends the wait: Stop gives the watcher up after its
    // bound, and the window is usable again.
    void stopGivesUpAWaitThatNeverEnds()
    {
        QVERIFY(vsim_ignore_aborts(0, 1));
        click(form->GoButton);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        pressStop();
        QCOMPARE(form->MainStatus->currentMessage(),
                 QStringLiteral("Error: the driver did not end the IRQ request."));
        QVERIFY(form->GoButton->isEnabled());
        QVERIFY(form->CardCombo->isEnabled());
        QVERIFY(!form->StopButton->isEnabled());
        QVERIFY(cardStats(0).aborts > 2); // repeated within the bound
        QCOMPARE(cardStats(0).state, int(VSIM_PENDING));

        // A later Go gets what the driver answers: its wait is still pending.
        // It programs the three-byte scheme, which the given-up wait then
        // fills into its one-byte watch's buffer.
        form->SchemeRadios->SetItemIndex(0);
        click(form->GoButton);
        QTRY_COMPARE_WITH_TIMEOUT(
            form->MainStatus->currentMessage(),
            QStringLiteral(
                "Error: this card already has a pending IRQ request. IRQ request aborted."),
            timeoutMs);
        stopAndWaitFor(QStringLiteral("Aborting IRQ request..."));

        // When the driver at last returns the given-up wait, nothing of it
        // reaches the window; the watcher frees itself (LeakSanitizer checks).
        const QString line = form->PPILabel0->text();
        QVERIFY(vsim_ignore_aborts(0, 0));
        QVERIFY(vsim_set_input(0, 0, 0, 0x77));
        QVERIFY(vsim_wait_for(0, VSIM_IDLE, timeoutMs));
        QTest::qWait(200);
        QCOMPARE(form->PPILabel0->text(), line);
        QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("Aborting IRQ request..."));
        form->SchemeRadios->SetItemIndex(1);
        expectGoWorks();
    }

    // Stop against a driver that does not end its wait (up to the bound):
    // meanwhile the window shows Stop's state, and what the user does on its
    // disabled controls is discarded, never acted on once the wait is over.
    // A close of the window is kept and done after the wait.
    void theWindowDuringStopsWait_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("closes");
        QTest::newRow("a click on the greyed Go") << "click Go" << false;
        QTest::newRow("Space on the greyed Go") << "key Go" << false;
        QTest::newRow("a click on the greyed Stop") << "click Stop" << false;
        QTest::newRow("Return in the greyed card list") << "key CardCombo" << false;
        QTest::newRow("a shortcut of the window") << "shortcut" << false;
        QTest::newRow("the window closed") << "close" << true;
    }
    void theWindowDuringStopsWait()
    {
        QFETCH(QString, input);
        QFETCH(bool, closes);
        int shortcuts = 0;
        const QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_K), form.get(),
                                 [&] { ++shortcuts; });
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QVERIFY(vsim_ignore_aborts(0, 1));
        click(form->GoButton);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        const PaintLog status(form->MainStatus,
                              [this] { return form->MainStatus->currentMessage(); });
        const PaintLog stop(form->StopButton, [this] {
            return form->StopButton->isEnabled() ? QStringLiteral("enabled")
                                                 : QStringLiteral("disabled");
        });
        // Well within the wait: what the window has painted since Stop.
        QStringList shown;
        QTimer::singleShot(300, form.get(), [&] {
            shown = status.painted + stop.painted;
            QWidget *target = form->CardCombo;
            if (input.endsWith("Go"))
                target = form->GoButton;
            else if (input.endsWith("Stop"))
                target = form->StopButton;
            if (input.startsWith("click"))
                postClick(target);
            else if (input == "shortcut")
                QTest::keyClick(form.get(), Qt::Key_K, Qt::ControlModifier);
            else if (input.startsWith("key"))
                postKey(target, input.endsWith("Go") ? Qt::Key_Space : Qt::Key_Return);
            else
                closeAsTheWindowSystemDoes(form.get());
        });
        pressStop();
        QVERIFY2(shown.contains("Aborting IRQ request...") && shown.contains("disabled"),
                 qPrintable(shown.join(", ")));
        QTest::qWait(200); // input held back would act now
        QCOMPARE(cardStats(0).schemes, 1u);
        QCOMPARE(shortcuts, 0);
        QCOMPARE(form->MainStatus->currentMessage(),
                 QStringLiteral("Error: the driver did not end the IRQ request."));
        QCOMPARE(form->isVisible(), !closes);
        QCOMPARE(cardStats(1).aborts, closes ? 1u : 0u); // the close's, after the wait
        if (!closes) {
            QVERIFY(form->GoButton->isEnabled());
            QVERIFY(!form->StopButton->isEnabled());
            QCOMPARE(form->CardCombo->currentIndex(), 0);
        }
        QVERIFY(vsim_ignore_aborts(0, 0));
        QVERIFY(vsim_set_input(0, 0, 0, 0x77)); // the given-up wait ends
        QVERIFY(vsim_wait_for(0, VSIM_IDLE, timeoutMs));
    }

    // Return, or the keypad's Enter, presses the focused Go or Stop, as the
    // space bar does; each hands the focus to the other.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const auto press = [&](QPushButton *button) {
            QTest::keyClick(button, static_cast<Qt::Key>(key),
                            static_cast<Qt::KeyboardModifiers>(modifiers));
        };
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->GoButton->setFocus();
        press(form->GoButton);
        QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("Detecting COS IRQs..."));
        QCOMPARE(form->focusWidget(), form->StopButton);
        {
            const HangGuard guard("Stop", HangGuard::bound());
            press(form->StopButton);
        }
        QCOMPARE(form->MainStatus->currentMessage(), aborted);
        QCOMPARE(form->focusWidget(), form->GoButton);
        QCOMPARE(cardStats(0).schemes, 1u);
    }

    void stopInAStorm()
    {
        QVERIFY(vsim_set_storm(0, 1));
        for (int round = 0; round < 2; ++round) { // and the next Go works in the storm
            click(form->GoButton);
            const std::uint32_t before = cardStats(0).events;
            QTRY_VERIFY_WITH_TIMEOUT(cardStats(0).events > before + 200, timeoutMs);
            stopAndWaitFor(aborted);
        }
    }

    void aStormNeverFreezesTheWindow()
    {
        PaintCounter counter(form->PPILabel0);
        QVERIFY(vsim_set_storm(0, 1));
        click(form->GoButton);
        QTRY_VERIFY_WITH_TIMEOUT(cardStats(0).events > 100, timeoutMs);
        const int paints = counter.paints;
        QTRY_VERIFY_WITH_TIMEOUT(counter.paints > paints + 5, timeoutMs);
        // A click that comes through the event queue, as a user's does.
        const QPoint centre = form->StopButton->rect().center();
        const QPointF global = form->StopButton->mapToGlobal(QPointF(centre));
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                form->StopButton,
                new QMouseEvent(type, QPointF(centre), global, Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                Qt::NoModifier));
        {
            const HangGuard guard("Stop clicked in a storm", HangGuard::bound());
            QTRY_VERIFY_WITH_TIMEOUT(form->GoButton->isEnabled(), timeoutMs);
        }
        QCOMPARE(form->MainStatus->currentMessage(), aborted);
    }

    // Many Go/Stop cycles with random timing, storms, held waits and events
    // just before the Stop; every one ends bounded with the abort message.
    void randomGoStopCycles()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        for (int cycle = 0; cycle < 150; ++cycle) {
            const bool storm = random.bounded(3) == 0;
            QVERIFY(vsim_set_storm(0, storm));
            if (random.bounded(4) == 0)
                QVERIFY(vsim_hold_next_wait(0));
            click(form->GoButton);
            QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("Detecting COS IRQs..."));
            switch (random.bounded(4)) {
            case 0:
                break; // at once
            case 1:
                QCoreApplication::processEvents();
                break;
            case 2:
                QTest::qWait(static_cast<int>(random.bounded(3)));
                break;
            case 3:
                vsim_set_input(0, 0, 0, static_cast<std::uint8_t>(cycle));
                break;
            }
            stopAndWaitFor(aborted);
            QVERIFY2(form->MainStatus->currentMessage() == aborted,
                     qPrintable(QString::number(cycle)));
        }
    }

    // The session manager's end of session reaches Qt as a quit request, which
    // closes the windows from inside the application (closing from the window
    // system is tested on the real program).
    // Last: it asks the application to quit.
    void sessionEndMakesNoDriverCall()
    {
        click(form->GoButton);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
        QVERIFY(!form->isVisible());
        for (std::int32_t card = 0; card < 3; ++card)
            QCOMPARE(cardStats(card).aborts, 0u);
        QCOMPARE(cardStats(0).state, int(VSIM_PENDING));
        QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("Detecting COS IRQs..."));
    }

private:
    void openForm()
    {
        form.reset();
        form = std::make_unique<TMainForm>();
        MainForm = form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Stop returns only when the watcher has ended, so the status is final
    // as soon as it returns.
    void pressStop()
    {
        const HangGuard guard("Stop", HangGuard::bound());
        click(form->StopButton);
    }
    void stopAndWaitFor(const QString &status)
    {
        pressStop();
        QCOMPARE(form->MainStatus->currentMessage(), status);
        QVERIFY(form->GoButton->isEnabled());
    }

    void expectGoWorks()
    {
        click(form->GoButton);
        QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("Detecting COS IRQs..."));
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        QVERIFY(vsim_set_input(0, 0, 0, 0x3C));
        QTRY_COMPARE_WITH_TIMEOUT(form->PPILabel0->text(), QStringLiteral("3C"), timeoutMs);
        stopAndWaitFor(aborted);
    }

    std::unique_ptr<TMainForm> form;
};

QTEST_MAIN(HandlersTest)
#include "tst_handlers.moc"
