#include "MainUnit.h"

#include "AbortRequests.h"
#include "AccessibleRoles.h"
#include "CardList.h"
#include "Ending.h"
#include "EventLog.h"
#include "FrameClock.h"
#include "FramePacer.h"
#include "IRQThreads.h"
#include "InputDiscard.h"
#include "KeyboardHabits.h"
#include "LastError.h"
#include "Panel.h"
#include "RadioGroup.h"
#include "ReadoutLine.h"
#include "ReadoutLines.h"
#include "Schemes.h"
#include "StatusBar.h"
#include "Texts.h"
#include "WatchViewer.h"
#include "veldran.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

TMainForm *MainForm = nullptr;

namespace {

// The watcher between Go and Stop. Deliberately a plain pointer: a watcher
// still running when the program ends is left to end with the process,
// never waited for at exit.
TIRQThread *IRQThread = nullptr;

constexpr int borderWidth = 4;
constexpr int readoutLineHeight = 17;
constexpr QSize clientSize{248, 248};

// How long a close waits for its aborts to have reached the driver: at once
// for any driver that returns from them; a driver that does not is left to
// end with the process.
constexpr std::chrono::milliseconds closeAbortLimit{300};

QFont formFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    if (QFontInfo(font).family() == font.family())
        return font;
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setPointSize(8);
    return system;
}

// Controls carry their field names, for tests and assistive tools.
template <class Widget>
Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

TMainForm::TMainForm(QWidget *parent) : QWidget(parent), aborts_(std::make_unique<TAbortRequests>())
{
    InstallAccessibleRoles();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("MainForm"));
    setFont(formFont());

    Panel1 = named(new TPanel(this), "Panel1");
    Label1 = named(new QLabel(QStringLiteral("Card"), Panel1), "Label1");
    CardCombo = named(new QComboBox(Panel1), "CardCombo");
    SchemeRadios = named(new TRadioGroup(QStringLiteral("COS Scheme"),
                                         {QStringLiteral("M3X"), QStringLiteral("TAVO")}, 2, this),
                         "SchemeRadios");
    CountRadios = named(
        new TRadioGroup(QStringLiteral("PPIs"),
                        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, 3, this),
        "CountRadios");
    Panel2 = named(new TPanel(this), "Panel2");
    GoButton = named(new QPushButton(QStringLiteral("Go"), Panel2), "GoButton");
    StopButton = named(new QPushButton(QStringLiteral("Stop"), Panel2), "StopButton");
    const std::array<TReadoutLine *, 3> lines{named(new TReadoutLine(this), "PPILabel0"),
                                              named(new TReadoutLine(this), "PPILabel1"),
                                              named(new TReadoutLine(this), "PPILabel2")};
    PPILabel0 = lines[0];
    PPILabel1 = lines[1];
    PPILabel2 = lines[2];
    MainStatus = named(new TStatusBar(this), "MainStatus");

    SchemeRadios->SetItemIndex(1);
    CountRadios->SetItemIndex(0);
    MainStatus->setSizeGripEnabled(true);
    MainStatus->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));

    // The controls aligned to the top stack in this order, each as wide as
    // the client area, at these heights; the readout lines and the status
    // bar follow them.
    const std::array<std::pair<QWidget *, int>, 4> topRows{{
        {Panel1, 45},
        {SchemeRadios, 40},
        {CountRadios, 40},
        {Panel2, 32},
    }};
    // These keep their size and place in their panel whatever the width.
    const std::array<std::pair<QWidget *, QRect>, 3> placed{{
        {CardCombo, {4, 20, 240, 21}},
        {GoButton, {4, 4, 80, 25}},
        {StopButton, {92, 4, 80, 25}},
    }};

    auto *const layout = new QVBoxLayout(this);
    layout->setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    layout->setSpacing(0);
    for (const auto &[control, height] : topRows) {
        control->setFixedHeight(height);
        layout->addWidget(control);
    }
    for (const auto &[control, geometry] : placed) {
        control->setFixedSize(geometry.size());
        control->move(geometry.topLeft());
    }
    // Label1 is aligned to the top inside Panel1, within its 4-pixel border.
    auto *const panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(4, 4, 4, 4);
    Label1->setFixedHeight(16);
    panel1Layout->addWidget(Label1);
    panel1Layout->addStretch();
    // The readout lines sit in this space outside the layout (see
    // placeReadoutLines).
    readoutSpace_ =
        new QSpacerItem(0, 3 * readoutLineHeight, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addItem(readoutSpace_);
    layout->addStretch();
    MainStatus->setFixedHeight(19);
    layout->addWidget(MainStatus);

    resize(clientSize.grownBy({borderWidth, borderWidth, borderWidth, borderWidth}));
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen()->availableGeometry()));

    readout_ = std::make_unique<TReadoutLines>(lines);
    // One clock for the frames of this window and of its watch view.
    auto *const frames = new TFrameClock(this);
    pacer_ = new TFramePacer(*this, *frames, [this] { return readout_->Show(); });
    viewer_ = new TWatchViewer(*this, *frames, {PPILabel0, PPILabel1, PPILabel2}, watch_);
    watch_.AddSink(viewer_->Live());

    PressOnReturn(*GoButton);
    PressOnReturn(*StopButton);
    connect(GoButton, &QPushButton::clicked, this, &TMainForm::GoButtonClick);
    connect(StopButton, &QPushButton::clicked, this, &TMainForm::StopButtonClick);

    FormCreate();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeReadoutLines();
}

// Each readout line has a fixed size, as wide as the client area: a new text
// then repaints the line and never asks the window for a new layout, which
// would lay out every line's text again on each event.
void TMainForm::placeReadoutLines()
{
    layout()->activate();
    const QRect space = readoutSpace_->geometry();
    int top = space.top();
    for (QLabel *const line : PPILabels) {
        line->setFixedSize(space.width(), readoutLineHeight);
        line->move(space.left(), top);
        top += readoutLineHeight;
    }
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
    // A watch still open (the window closed during it) ends here, in its
    // log too, with a message of its own.
    if (watch_.Watching()) {
        TWatchOutcome outcome;
        outcome.reason = TEndReason::windowClosed;
        outcome.program = false;
        watch_.End(watch_.Ending(TWatchSession::Clock::now(), WindowClosedMessage(), outcome));
    }
    // A watcher that has ended is freed with the window; one still blocked in
    // the driver or in a report that is no longer served ends with the process.
    if (IRQThread != nullptr && IRQThread->Finished())
        delete std::exchange(IRQThread, nullptr);
}

void TMainForm::FormCreate()
{
    PPILabels = {PPILabel0, PPILabel1, PPILabel2};
    const std::int32_t reported = GetNumCards();
    for (std::int32_t card = 0; card < ListedCards(reported); ++card)
        CardCombo->addItem(CardListLine(card));
    CardCombo->setCurrentIndex(CardCombo->count() > 0 ? 0 : -1);
    if (const QString cut = CardCountText(reported); !cut.isEmpty())
        ShowStatus(cut);
}

void TMainForm::SetLogFile(const QString &path, bool append)
{
    // A log that can no longer be written is noted once, beside whatever
    // the status line shows; the watch goes on.
    if (log_ != nullptr)
        watch_.RemoveSink(*log_);
    log_ = std::make_unique<TEventLog>(path, append, [this](const QString &reason) {
        ShowStatus(MainStatus->currentMessage() + QLatin1String(" (log: ") + reason
                   + QLatin1Char(')'));
    });
    watch_.AddSink(*log_);
}

void TMainForm::RecordCOSData(std::chrono::steady_clock::time_point at, const TCOSData &data)
{
    watch_.Event(at, {}, data);
}

void TMainForm::ShowEnd(const QString &message, std::uint32_t code)
{
    // What ended the watch: the abort the window asked for (Stop, a close),
    // or the driver itself (an error, an abort from elsewhere).
    const TEndReason reason =
        code == VELDRAN_ERROR_ABORTED && abortedBy_ ? *abortedBy_ : TEndReason::driver;
    endWatch(message, reason, code);
}

void TMainForm::endWatch(const QString &message, TEndReason reason,
                         std::optional<std::uint32_t> code)
{
    readout_->Show(); // the watch's last event, before its end
    ShowStatus(message);
    TWatchOutcome outcome;
    outcome.reason = reason;
    outcome.driverCode = code;
    outcome.program = false;
    watch_.End(watch_.Ending(TWatchSession::Clock::now(), message, outcome));
    viewer_->Wake();
}

void TMainForm::RequestAbort(std::int32_t card)
{
    aborts_->Request(card);
}

void TMainForm::RepeatAbort(std::int32_t card)
{
    aborts_->Repeat(card);
}

void TMainForm::OpenWatchView()
{
    viewer_->Open();
}

void TMainForm::ShowStatus(const QString &text)
{
    MainStatus->showMessage(text);
}

void TMainForm::ShowCOSData(std::int32_t count, std::int32_t bytesPerPPI, const TCOSData &data)
{
    if (bytesPerPPI != 1 && bytesPerPPI != 3)
        return;
    const auto perPPI = static_cast<std::size_t>(bytesPerPPI);
    // A count or buffer that does not fit is the caller's fault: show what fits.
    const std::size_t lines = std::min(
        {static_cast<std::size_t>(std::max(count, 0)), PPILabels.size(), data.size() / perPPI});
    const std::span<const std::uint8_t> bytes(data);
    for (std::size_t ppi = 0; ppi < lines; ++ppi)
        readout_->Set(ppi, bytes.subspan(ppi * perPPI, perPPI));
    if (lines > 0 && !pacer_->RequestFrame())
        readout_->Show();
}

void TMainForm::GoButtonClick()
{
    GoButton->setEnabled(false);
    CardCombo->setEnabled(false);
    SchemeRadios->setEnabled(false);
    CountRadios->setEnabled(false);

    const std::int32_t card = CardCombo->currentIndex();
    const TSchemeRow &scheme = COSSchemes.at(static_cast<std::size_t>(SchemeRadios->ItemIndex()));
    if (SetCOSScheme(card, scheme.code) == 0) {
        const std::uint32_t code = GetLastError();
        ShowStatus(SchemeRefusedMessage(code));
        // Stop is the way back to the set-up controls, also after an earlier Stop.
        StopButton->setEnabled(true);
        return;
    }

    IRQThread = new TIRQThread;
    IRQThread->BytesPerPPI = scheme.bytesPerPPI;
    IRQThread->PPICount = CountRadios->ItemIndex() + 1;
    IRQThread->CardIndex = card;
    QString detecting = QStringLiteral("Detecting COS IRQs...");
    if (log_ != nullptr) {
        if (const auto problem = log_->Open())
            detecting += QLatin1String(" (no log: ") + *problem + QLatin1Char(')');
    }
    abortedBy_.reset();
    watch_.Begin({card, QLatin1String(scheme.caption),
                  TWatchLayout(IRQThread->PPICount, scheme.bytesPerPPI), false, false},
                 CardCombo->currentText(), TWatchSession::Clock::now());
    viewer_->Wake();
    ShowStatus(detecting);
    if (!IRQThread->Resume())
        endWatch(ThreadNotStartedMessage(), TEndReason::threadNotStarted, std::nullopt);
    StopButton->setEnabled(true);
    StopButton->setFocus();
}

void TMainForm::StopButtonClick()
{
    StopButton->setEnabled(false);
    ShowStatus(QStringLiteral("Aborting IRQ request..."));
    const auto deadline = std::chrono::steady_clock::now() + driverEndLimit;
    abortedBy_ = TEndReason::stop;
    RequestAbort(CardCombo->currentIndex());
    // Waits for the watcher's end, serving its last reports meanwhile, and
    // for the abort to return, all within driverEndLimit. The window shows
    // Stop's state at once and stays painted through the wait; what the
    // user does on its disabled controls meanwhile is discarded, and no
    // handler runs. Without a watcher, only an abort that does not return
    // at once has the window served meanwhile.
    stopping_ = true;
    bool ended = true;
    TIRQThread *const watcher = std::exchange(IRQThread, nullptr);
    {
        std::optional<TInputDiscard> discard;
        if (watcher != nullptr)
            discard.emplace();
        const auto serve = [&discard] {
            if (!discard)
                discard.emplace();
            discard->Serve();
        };
        if (watcher != nullptr)
            ended = watcher->WaitForEnd(driverEndLimit, serve);
        // A driver that does not return from the abort is left to it.
        aborts_->WaitForCalls(deadline, serve);
    }
    stopping_ = false;
    if (watcher != nullptr && ended) {
        delete watcher;
    } else if (watcher != nullptr) {
        // Nothing it does from now on reaches the window; it frees itself
        // if the driver ever ends its wait.
        TThread::Abandon(watcher);
        endWatch(DriverDidNotEndMessage(), TEndReason::driverDidNotEnd, std::nullopt);
    }
    CardCombo->setEnabled(true);
    SchemeRadios->setEnabled(true);
    CountRadios->setEnabled(true);
    GoButton->setEnabled(true);
    GoButton->setFocus();
    if (std::exchange(closeAfterStop_, false))
        Close();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The user closes the window through the window system (close box,
    // system menu, window manager). When the desktop session ends, the
    // application is told to quit and closes its windows itself; it agrees
    // to end and makes no driver call on the way out.
    if (event->spontaneous()) {
        if (stopping_) {
            // Closed while Stop waits: the close, unlike input aimed at a
            // disabled control, is kept, and done once Stop has ended.
            closeAfterStop_ = true;
            event->ignore();
            return;
        }
        FormClose();
    }
    event->accept();
}

void TMainForm::Close()
{
    FormClose();
    close();
}

void TMainForm::FormClose()
{
    abortedBy_ = TEndReason::windowClosed;
    // A watcher that is handing an event over as the close comes begins no
    // wait after the aborts: none is left pending in the driver at the end.
    if (IRQThread != nullptr)
        IRQThread->Terminate();
    for (std::int32_t card = 0; card < CardCombo->count(); ++card)
        RequestAbort(card);
    aborts_->WaitForCalls(std::chrono::steady_clock::now() + closeAbortLimit);
}
