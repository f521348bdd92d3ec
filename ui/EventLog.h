#pragma once

#include "EventRecord.h"
#include "WatchAnalysis.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// The window's record of its watches (cos-tester --log FILE): cos-watch's
// CSV form with the card, the scheme and the PPI count on each line. Each
// watch begins with a line that says when it began (wall clock) and on
// which card, holds every event shown with what it changed, and ends with
// its end message and its summary record. The file is emptied when the
// program first opens it, unless it appends. A FILE ending in ".vcd" gets
// the waveform (Value Change Dump) of the latest watch instead: a waveform
// file holds one run, so each watch empties it first; at the watch's end,
// FILE.gtkw beside it opens it in GTKWave with every port shown.
//
// Main thread only. Whole lines only: events are held and written at the
// latest every flushInterval, and at once when a watch ends. A write that
// fails (a full disk, a file size limit) is cut back to its last whole line,
// reported once through onFailure, and the log is closed; the watch goes on.
class TEventLog {
public:
    static constexpr std::chrono::milliseconds flushInterval{250};

    TEventLog(QString path, bool append, std::function<void(const QString &)> onFailure);
    // A watch still open (the window closed during it) ends with a line of
    // its own, and its summary.
    ~TEventLog();
    TEventLog(const TEventLog &) = delete;
    TEventLog &operator=(const TEventLog &) = delete;

    // A watch begins on the card of that card-list line. Returns why the log
    // cannot be written; the watch then runs unlogged.
    std::optional<QString> Begin(const TWatchSetup &setup, const QString &cardLine);
    void Event(std::span<const std::uint8_t> data);
    // The watch's end message, and why it ended (the summary's reason).
    void End(const QString &message, const QString &reason);

private:
    using Clock = std::chrono::steady_clock;
    [[nodiscard]] std::chrono::microseconds sinceBegin() const;
    std::optional<QString> open();
    void writeHeld();

    const QString path_;
    const TRecordFormat format_;
    bool append_;
    const std::function<void(const QString &)> onFailure_;
    QFile file_;
    bool failed_ = false; // a write failed: nothing more is written
    QByteArray held_;     // whole lines not written yet
    QTimer flushTimer_;
    std::optional<TEventRecords> records_; // set while a logged watch runs
    std::optional<TWatchAnalysis> analysis_;
    TWatchSetup setup_; // the logged watch's
    QByteArray line_;
    Clock::time_point began_;
    std::uint64_t events_ = 0;
};
