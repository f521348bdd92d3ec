#pragma once

#include "Recorder.h"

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
// CSV table with a first column "watch" that numbers the watches of the
// file (on from the last one in it when the log appends), and a column for
// every port of any scheme (a port the watch did not watch is empty); every
// event shown is a row. Each watch's end and summary, with when it began
// and on which card, go to FILE.summary.jsonl beside it as JSON Lines (as
// cos-watch --summary writes them, with its "watch" number). Both files are
// emptied when the program first opens them, unless it appends. A FILE
// ending in ".vcd" gets the waveform (Value Change Dump) of the latest
// watch instead, its end and summary in it: a waveform file holds one run,
// so each watch empties it first; at the watch's end, FILE.gtkw beside it
// opens it in GTKWave with every port shown.
//
// Main thread only. Whole lines only: events are held and written at the
// latest every flushInterval, and at once when a watch ends. A write that
// fails (a full disk, a file size limit) is cut back to its last whole line,
// reported once through onFailure, and the log is closed; the watch goes on.
class TEventLog {
public:
    static constexpr std::chrono::milliseconds flushInterval{250};

    TEventLog(QString path, bool append, std::function<void(const QString &)> onFailure);
    // A watch still open (the window closed during it) ends with a record
    // of its own, and its summary.
    ~TEventLog();
    TEventLog(const TEventLog &) = delete;
    TEventLog &operator=(const TEventLog &) = delete;

    // A watch begins on the card of that card-list line. Returns why the log
    // cannot be written; the watch then runs unlogged.
    std::optional<QString> Begin(TWatchSetup setup, const QString &cardLine);
    void Event(std::span<const std::uint8_t> data);
    // The watch's end message, and why it ended.
    void End(const QString &message, TEndReason reason);

    // The file beside a CSV log for its watches' ends and summaries.
    [[nodiscard]] static QString SummaryPath(const QString &path);

private:
    std::optional<QString> open();
    // The last watch's number in the file so far, from its last line.
    [[nodiscard]] std::uint64_t lastWatch(QFile &reader, qint64 size, bool &unended) const;
    void writeHeld();
    void failed(const QString &reason);

    const QString path_;
    const TRecordFormat format_;
    bool append_;
    const std::function<void(const QString &)> onFailure_;
    QFile file_;
    QFile summaryFile_;   // CSV: the ends and summaries
    bool failed_ = false; // a write failed: nothing more is written
    QByteArray held_;     // whole lines not written yet
    QTimer flushTimer_;
    std::optional<TRecorder> recorder_; // set while a logged watch runs
    std::uint64_t watch_ = 0;           // the last watch's number
};
