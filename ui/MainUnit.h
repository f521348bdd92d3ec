#pragma once

#include "EndReason.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QCloseEvent;
class QComboBox;
class QLabel;
class QPushButton;
class QResizeEvent;
class QSpacerItem;
class TAbortRequests;
class TEventLog;
class TFramePacer;
class TPanel;
class TStatusBar;
class TRadioGroup;
class TReadoutLines;
class TWatchViewer;

// One change-of-state event's data, PPI by PPI: PPICount x BytesPerPPI bytes
// are read, in a buffer that may be longer.
using TCOSData = std::vector<std::uint8_t>;

// The tool's one window: the card list, the scheme and PPI-count choices, Go
// and Stop, the three readout lines and the status line.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // The controls, from the top down; the form owns them.
    TPanel *Panel1;
    QLabel *Label1;
    QComboBox *CardCombo;
    TRadioGroup *SchemeRadios;
    TRadioGroup *CountRadios;
    TPanel *Panel2;
    QPushButton *GoButton;
    QPushButton *StopButton;
    QLabel *PPILabel0;
    QLabel *PPILabel1;
    QLabel *PPILabel2;
    TStatusBar *MainStatus;
    // The readout line of each PPI, by PPI number.
    std::array<QLabel *, 3> PPILabels{};

    // Closes the window as its user does: FormClose, then the close.
    void Close();

    // Every watch from now on is logged to the file (cos-tester --log),
    // which is emptied first unless append.
    void SetLogFile(const QString &path, bool append);
    // The watcher's events, after they are shown.
    void LogCOSData(const TCOSData &data);

    void ShowStatus(const QString &text);
    // The watcher's end of a watch: shown in the status line and written
    // to the log as the watch's last line (see endWatch).
    void ShowEnd(const QString &message);
    // Writes the bytes of PPIs 0 to count - 1 into their readout lines, as
    // they are shown at the next frame (at once when the window shows none);
    // a watch's last event is always shown by its end (ShowEnd).
    void ShowCOSData(std::int32_t count, std::int32_t bytesPerPPI, const TCOSData &data);

    // Asks the driver to abort card's wait, on a thread of the window's
    // own: the window never waits in a driver that does not return from its
    // abort (see TAbortRequests).
    void RequestAbort(std::int32_t card);
    // The same, repeated by the watcher while Stop waits for its end.
    void RepeatAbort(std::int32_t card);

    // Opens the watch view, a window of its own that follows the watches
    // (also by WatchViewKey, or the readout lines' context menu).
    void OpenWatchView();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    void FormClose();
    void GoButtonClick();
    void StopButtonClick();
    void placeReadoutLines();
    // The end of a watch, whatever ended it: the last event shown, the
    // message in the status line, and both written to the log with why the
    // watch ended.
    void endWatch(const QString &message, TEndReason reason);

    QSpacerItem *readoutSpace_ = nullptr;
    std::unique_ptr<TReadoutLines> readout_;
    TFramePacer *pacer_ = nullptr;
    std::unique_ptr<TEventLog> log_;
    std::unique_ptr<TAbortRequests> aborts_;
    TWatchViewer *viewer_ = nullptr;
    bool stopping_ = false;       // Stop waits for the watcher's end and its abort
    bool closeAfterStop_ = false; // the window was closed during that wait
    bool closing_ = false;        // the window has aborted every wait to close
};

// The one window; the watcher reaches the window only through it.
extern TMainForm *MainForm;
