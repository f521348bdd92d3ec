// The window's controls, geometry and initial state, and its two output
// methods: the status line and the PPI readout.
#include "FrameClock.h"
#include "FramePacer.h"
#include "MainUnit.h"
#include "RadioGroup.h"
#include "Readout.h"
#include "ReadoutLine.h"
#include "SimCards.h"
#include "StatusBar.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <limits>
#include <memory>

namespace {

constexpr int border = 4;

// A control's place: within its panel, or within the client area.
QRect placeOf(const TMainForm &form, const QWidget &widget)
{
    QRect rect = widget.geometry();
    if (widget.parentWidget() == &form)
        rect.translate(-border, -border);
    return rect;
}

// Counts the paints of a widget: one per frame that shows it anew.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget &widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// The box round a picture's pixels that differ from its top left one.
QRect inkOf(const QImage &picture)
{
    QRect box;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != picture.pixel(0, 0))
                box |= QRect(x, y, 1, 1);
    return box;
}

// What a run of frames did, in order: 'T' a tick of the clock, 'a' and 'b'
// a paint of either window.
class FrameLog : public QObject {
public:
    FrameLog(const QObject &clock, const QWidget &a, const QWidget &b) : clock_(clock), a_(a), b_(b)
    {
        qApp->installEventFilter(this);
    }
    QString log;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &clock_ && event->type() == QEvent::Timer)
            log += QLatin1Char('T');
        else if (event->type() == QEvent::Paint && (watched == &a_ || watched == &b_))
            log += QLatin1Char(watched == &a_ ? 'a' : 'b');
        return false;
    }

private:
    const QObject &clock_;
    const QWidget &a_;
    const QWidget &b_;
};

} // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(setUpCards(2));
        form = std::make_unique<TMainForm>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup() { form.reset(); }

    void initialState()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("MainForm"));
        QCOMPARE(form->size(), QSize(256, 256));
        QCOMPARE(form->Label1->text(), QStringLiteral("Card"));
        QCOMPARE(form->SchemeRadios->title(), QStringLiteral("COS Scheme"));
        QCOMPARE(form->SchemeRadios->ItemIndex(), 1);
        QCOMPARE(form->CountRadios->title(), QStringLiteral("PPIs"));
        QCOMPARE(form->CountRadios->ItemIndex(), 0);
        QCOMPARE(form->GoButton->text(), QStringLiteral("Go"));
        QCOMPARE(form->StopButton->text(), QStringLiteral("Stop"));
        QCOMPARE(form->MainStatus->currentMessage(), QString());
        QCOMPARE(readout(*form), QStringList({"", "", ""}));
        QVERIFY(!form->CardCombo->isEditable());
        for (const QWidget *control : std::initializer_list<const QWidget *>{
                 form->CardCombo, form->SchemeRadios, form->CountRadios, form->GoButton,
                 form->StopButton})
            QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        QCOMPARE(form->PPILabels[0], form->PPILabel0);
        QCOMPARE(form->PPILabels[1], form->PPILabel1);
        QCOMPARE(form->PPILabels[2], form->PPILabel2);
    }

    void radioItems_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("schemes") << "SchemeRadios" << QStringList{"M3X", "TAVO"};
        QTest::newRow("PPI counts") << "CountRadios" << QStringList{"1", "2", "3"};
    }
    void radioItems()
    {
        QFETCH(QString, group);
        QFETCH(QStringList, items);
        const auto *const radios = form->findChild<TRadioGroup *>(group);
        QVERIFY(radios);
        QStringList captions;
        for (const QAbstractButton *button : radios->findChildren<QAbstractButton *>())
            captions << button->text();
        QCOMPARE(captions, items);
        // All items sit in one row, one column each.
        const auto buttons = radios->findChildren<QAbstractButton *>();
        for (int i = 1; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->y(), buttons[0]->y());
            QVERIFY(buttons[i]->x() > buttons[i - 1]->x());
        }
    }

    void geometry_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QRect>("placeWhenResized"); // after a resize to 400 x 300
        QTest::newRow("Panel1") << "Panel1" << QRect(0, 0, 248, 45) << QRect(0, 0, 392, 45);
        QTest::newRow("Label1") << "Label1" << QRect(4, 4, 240, 16) << QRect(4, 4, 384, 16);
        QTest::newRow("CardCombo") << "CardCombo" << QRect(4, 20, 240, 21) << QRect(4, 20, 240, 21);
        QTest::newRow("SchemeRadios")
            << "SchemeRadios" << QRect(0, 45, 248, 40) << QRect(0, 45, 392, 40);
        QTest::newRow("CountRadios")
            << "CountRadios" << QRect(0, 85, 248, 40) << QRect(0, 85, 392, 40);
        QTest::newRow("Panel2") << "Panel2" << QRect(0, 125, 248, 32) << QRect(0, 125, 392, 32);
        QTest::newRow("GoButton") << "GoButton" << QRect(4, 4, 80, 25) << QRect(4, 4, 80, 25);
        QTest::newRow("StopButton") << "StopButton" << QRect(92, 4, 80, 25) << QRect(92, 4, 80, 25);
        QTest::newRow("PPILabel0")
            << "PPILabel0" << QRect(0, 157, 248, 17) << QRect(0, 157, 392, 17);
        QTest::newRow("PPILabel1")
            << "PPILabel1" << QRect(0, 174, 248, 17) << QRect(0, 174, 392, 17);
        QTest::newRow("PPILabel2")
            << "PPILabel2" << QRect(0, 191, 248, 17) << QRect(0, 191, 392, 17);
        QTest::newRow("MainStatus")
            << "MainStatus" << QRect(0, 229, 248, 19) << QRect(0, 273, 392, 19);
    }
    void geometry()
    {
        QFETCH(QString, control);
        QFETCH(QRect, place);
        QFETCH(QRect, placeWhenResized);
        const auto *const widget = form->findChild<QWidget *>(control);
        QVERIFY(widget);
        QCOMPARE(placeOf(*form, *widget), place);
        form->resize(400, 300);
        QTRY_COMPARE(placeOf(*form, *widget), placeWhenResized);
    }

    void readoutCentred()
    {
        for (const QLabel *line : form->PPILabels)
            QCOMPARE(line->alignment(), Qt::AlignCenter);
    }

    void tabOrder()
    {
        form->CardCombo->setFocus();
        QStringList order{form->focusWidget()->objectName()};
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
            const QWidget *focus = form->focusWidget();
            order << (focus->objectName().isEmpty() ? focus->parentWidget()->objectName()
                                                    : focus->objectName());
        }
        QCOMPARE(order, QStringList({"CardCombo", "SchemeRadios", "CountRadios", "GoButton",
                                     "StopButton"}));
    }

    void showCOSData_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("bytesPerPPI");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("lines");
        const auto bytes = [](std::initializer_list<unsigned char> values) {
            return QByteArray(reinterpret_cast<const char *>(values.begin()),
                              static_cast<qsizetype>(values.size()));
        };
        QTest::newRow("1 byte, 2 PPIs: 01 80")
            << 2 << 1 << bytes({0x01, 0x80}) << QStringList{"01", "80", "old 2"};
        QTest::newRow("1 byte, 3 PPIs")
            << 3 << 1 << bytes({0x0A, 0xFF, 0x00}) << QStringList{"0A", "FF", "00"};
        QTest::newRow("3 bytes, 1 PPI: 00 00 00")
            << 1 << 3 << bytes({0, 0, 0}) << QStringList{"00 00 00", "old 1", "old 2"};
        QTest::newRow("3 bytes, 1 PPI: 0A FF 3C")
            << 1 << 3 << bytes({0x0A, 0xFF, 0x3C}) << QStringList{"0A FF 3C", "old 1", "old 2"};
        QTest::newRow("3 bytes, 3 PPIs")
            << 3 << 3 << bytes({1, 2, 3, 0xA4, 0xB5, 0xC6, 0x7F, 0x80, 0x9E})
            << QStringList{"01 02 03", "A4 B5 C6", "7F 80 9E"};
        QTest::newRow("2 bytes per PPI: nothing changes")
            << 2 << 2 << bytes({1, 2, 3, 4}) << QStringList{"old 0", "old 1", "old 2"};
        QTest::newRow("0 bytes per PPI: nothing changes")
            << 1 << 0 << bytes({1}) << QStringList{"old 0", "old 1", "old 2"};
        QTest::newRow("count 0") << 0 << 1 << bytes({1}) << QStringList{"old 0", "old 1", "old 2"};
        QTest::newRow("count -1") << -1 << 3 << bytes({1, 2, 3})
                                  << QStringList{"old 0", "old 1", "old 2"};
        QTest::newRow("count 4: three lines")
            << 4 << 1 << bytes({1, 2, 3, 4}) << QStringList{"01", "02", "03"};
        QTest::newRow("buffer shorter than count: what fits")
            << 3 << 3 << bytes({1, 2, 3, 4}) << QStringList{"01 02 03", "old 1", "old 2"};
        QTest::newRow("empty buffer")
            << 2 << 1 << QByteArray() << QStringList{"old 0", "old 1", "old 2"};
    }
    void showCOSData()
    {
        QFETCH(int, count);
        QFETCH(int, bytesPerPPI);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, lines);
        for (int i = 0; i < 3; ++i)
            form->PPILabels[i]->setText(QStringLiteral("old %1").arg(i));
        form->ShowStatus(QStringLiteral("status"));
        const TCOSData buffer(data.begin(), data.end());
        form->ShowCOSData(count, bytesPerPPI, buffer);
        QTRY_COMPARE(readout(*form), lines); // at the next frame
        QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("status"));
    }

    void fewerPPIsLeaveTheOtherLines()
    {
        form->ShowCOSData(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        form->ShowCOSData(1, 1, {0xEE});
        QTRY_COMPARE(readout(*form), QStringList({"EE", "04 05 06", "07 08 09"}));
    }

    // A readout line, its text laid out when it was set (a frame's) or set
    // as any label's, looks as a centred label of that text.
    void readoutLineLooksAsALabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("laidOut");
        QTest::newRow("one byte, laid out") << "0A" << true;
        QTest::newRow("three bytes, laid out") << "0A FF 3C" << true;
        QTest::newRow("three bytes, set as a label's") << "0A FF 3C" << false;
        QTest::newRow("empty, set as a label's") << "" << false;
    }
    void readoutLineLooksAsALabel()
    {
        QFETCH(QString, text);
        QFETCH(bool, laidOut);
        auto *const line = static_cast<TReadoutLine *>(form->PPILabel0);
        QLabel label(text, form.get()); // in the same window, on the same background
        label.setFont(line->font());
        label.setAlignment(Qt::AlignCenter);
        label.setFixedSize(line->size());
        line->SetLine(QStringLiteral("FF")); // what it showed before
        line->grab();
        if (laidOut)
            line->SetLine(text);
        else
            line->setText(text);
        QCOMPARE(line->text(), text);
        // Where the text's pixels are: glyphs placed by the text's own
        // layout or by a label's may differ in the last fraction of a pixel.
        const QRect drawn = inkOf(line->grab().toImage());
        const QRect expected = inkOf(label.grab().toImage());
        QCOMPARE(drawn.isEmpty(), expected.isEmpty());
        for (const auto &[edge, of] : {std::pair{drawn.left(), expected.left()},
                                       {drawn.right(), expected.right()},
                                       {drawn.top(), expected.top()},
                                       {drawn.bottom(), expected.bottom()}})
            QVERIFY2(std::abs(edge - of) <= 1,
                     qPrintable(QStringLiteral("%1 against %2").arg(edge).arg(of)));
    }

    // Frames go on for a short while after the last change, then stop: an
    // idle window paints nothing.
    void framesEndAfterTheLastChange()
    {
        form->ShowCOSData(1, 1, {0xFF});
        QTRY_COMPARE(readout(*form), QStringList({"FF", "", ""}));
        PaintCounter counter(*form->PPILabel0);
        for (std::uint8_t byte = 0; byte < 20; ++byte)
            form->ShowCOSData(1, 1, {byte});
        QTRY_COMPARE(readout(*form), QStringList({"13", "", ""}));
        QTRY_VERIFY(counter.paints > 0);
        QTest::qWait(500);
        counter.paints = 0;
        QTest::qWait(300);
        QCOMPARE(counter.paints, 0);
    }

    // A watch's end shows its last event at once, not at the next frame:
    // the status line's end message never stands beside an older event.
    void theLastEventIsShownByTheEnd()
    {
        form->ShowCOSData(1, 1, {0x11});
        QTRY_COMPARE(readout(*form), QStringList({"11", "", ""}));
        form->ShowCOSData(1, 1, {0xAB});
        QCOMPARE(readout(*form), QStringList({"11", "", ""})); // waits for its frame
        form->ShowEnd(QStringLiteral("IRQ request aborted."), 995);
        QCOMPARE(readout(*form), QStringList({"AB", "", ""}));
        QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("IRQ request aborted."));
    }

    // Never more frames than the screen shows; 60 a second where the
    // platform gives no rate that a screen could have.
    void frameIntervalFollowsTheScreen_data()
    {
        QTest::addColumn<double>("refreshRate");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("60 Hz: 17 ms, not 16") << 60.0 << 17;
        QTest::newRow("144 Hz") << 144.0 << 7;
        QTest::newRow("59.94 Hz") << 59.94 << 17;
        QTest::newRow("1000 Hz") << 1000.0 << 1;
        QTest::newRow("no rate given (0)") << 0.0 << 17;
        QTest::newRow("negative") << -60.0 << 17;
        QTest::newRow("beyond any screen") << 1e9 << 17;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 17;
    }
    void frameIntervalFollowsTheScreen()
    {
        QFETCH(double, refreshRate);
        QFETCH(int, intervalMs);
        QCOMPARE(TFramePacer::FrameInterval(refreshRate).count(), intervalMs);
    }

    // Two windows with changes at every frame are painted by the same tick,
    // one after the other: one wake-up a frame, not one per window.
    void windowsOfOneClockPaintInTheSameFrame()
    {
        TFrameClock clock;
        QWidget a;
        QWidget b;
        TFramePacer pacerA(a, clock, [&a] { return a.update(), true; });
        TFramePacer pacerB(b, clock, [&b] { return b.update(), true; });
        for (QWidget *window : {&a, &b}) {
            window->resize(80, 40);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        const FrameLog frames(clock, a, b);
        QVERIFY(pacerA.RequestFrame());
        QVERIFY(pacerB.RequestFrame());
        // The ticks after the first that painted: a tick that comes within
        // half a frame of the last (late ones, on a slow machine) paints
        // neither.
        const auto painted = [&frames] {
            QStringList ticks = frames.log.split(QLatin1Char('T')).mid(1);
            if (!ticks.isEmpty())
                ticks.removeLast(); // may be painting now
            ticks.removeAll(QString());
            return ticks;
        };
        QTRY_VERIFY(painted().size() >= 9);
        // A platform may paint a window once more between ticks (when it is
        // activated): a tick's paints are read as a set.
        for (const QString &tick : painted())
            QVERIFY2(tick.contains(QLatin1Char('a')) && tick.contains(QLatin1Char('b')),
                     qPrintable(frames.log));
    }

    // Ticks that come sooner than the window's screen shows a frame (the
    // clock ticks for a faster screen of another window) paint nothing.
    void aWindowSkipsTicksFasterThanItsScreen()
    {
        TFrameClock clock;
        QWidget window;
        int frames = 0;
        TFramePacer pacer(window, clock, [&] { return ++frames, window.update(), true; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(pacer.RequestFrame());
        const auto now = std::chrono::steady_clock::now();
        for (int tick = 0; tick < 5; ++tick)
            pacer.Frame(now);
        QCOMPARE(frames, 1);
        QTRY_VERIFY(frames >= 3); // the clock's own ticks, a frame apart
    }

    void statusShowsTheLatestText()
    {
        form->ShowCOSData(1, 1, {0x42});
        form->ShowStatus(QStringLiteral("Detecting COS IRQs..."));
        form->ShowStatus(QStringLiteral("IRQ request aborted."));
        QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("IRQ request aborted."));
        QTRY_COMPARE(readout(*form), QStringList({"42", "", ""}));
    }

    // A message longer than the line is cut visibly and stays whole where a
    // person can reach it: the tooltip and the accessible name.
    void statusTextIsWholeWhenCut_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("cut");
        QTest::newRow("the longest message")
            << "Error: this card already has a pending IRQ request. IRQ request aborted." << true;
        QTest::newRow("a driver error")
            << "Error 2147483653 occurred in the driver. IRQ request aborted." << true;
        QTest::newRow("a short one") << "IRQ request aborted." << false;
    }
    void statusTextIsWholeWhenCut()
    {
        QFETCH(QString, message);
        QFETCH(bool, cut);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->ShowStatus(message);
        QCOMPARE(form->MainStatus->currentMessage(), message);
        QCOMPARE(form->MainStatus->toolTip(), message);
        QCOMPARE(form->MainStatus->accessibleName(), message);
        const QString shown = form->MainStatus->ShownText();
        if (cut) {
            QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() < message.size(),
                     qPrintable(shown));
            QVERIFY(message.startsWith(shown.chopped(1)));
        } else {
            QCOMPARE(shown, message);
        }
    }

private:
    std::unique_ptr<TMainForm> form;
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
