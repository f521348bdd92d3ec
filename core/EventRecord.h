#pragma once

// The records of a watch, one line each, in the formats of cos-watch; the
// window's event log (--log) writes the CSV form. Each line ends in '\n';
// text is UTF-8.
//   text  TIME [REALTIME] #EVENT PPI0 [PPI1 [PPI2]] CHANGE     fields by tabs
//         CHANGE: "first" for a watch's first event, "same" for an event
//         whose bytes equal the previous one's (no visible change), else
//         "+RISING-FALLING" per PPI, each the PPI's bytes of bits that went
//         0 -> 1 and 1 -> 0, in hexadecimal ("+01-00", "+000100-000000").
//   csv   time,[realtime,]event,card,scheme,ppis,ppi0,ppi1,ppi2,
//         rise0,fall0,rise1,fall1,rise2,fall2,same,message,reason,
//         exit_status,events,duration,mean_rate,peak_rate,interval_min_us,
//         interval_median_us,interval_p99_us,interval_max_us,same_events,
//         same_share,rising_edges,falling_edges
//   json  {"time":...,"event":...,"card":...,"scheme":"TAVO","ppis":1,
//         "data":[[10]],"rising":[[0]],"falling":[[8]],"same":false}
// TIME is the monotonic time since the watch began, in seconds with
// microseconds; REALTIME the wall-clock time in ISO 8601 (UTC), also to the
// microsecond. Each PPI's bytes are written as in the window's readout
// ("0A" or "0A FF 3C") in text and CSV, as numbers in JSON. A watch's first
// event has no change (CSV: empty; JSON: null). The end of a watch is a
// record of its own with the message the window shows, and so is its summary
// (CSV: the summary columns; JSON: {"summary":{...}}); in the event log, so
// is its beginning (no event number, the message "began at TIME on
// CARD-LINE").
//   vcd   a Value Change Dump for waveform viewers: see VcdWriter.h. One
//         watch a file.

#include "RecordWriter.h"
#include "WatchAnalysis.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// How a watch ended, for its summary.
struct TWatchEnding {
    QString reason;                // "SIGINT", "num-events", "stop", ...
    std::optional<int> exitStatus; // the program's, where it has one
};

class TEventRecords {
public:
    TEventRecords(TRecordFormat format, TWatchSetup setup);
    ~TEventRecords();
    TEventRecords(const TEventRecords &) = delete;
    TEventRecords &operator=(const TEventRecords &) = delete;

    // The CSV header line, or the VCD declarations (with the wall-clock
    // start and, from the event log, the card's line); empty for the other
    // formats.
    [[nodiscard]] QByteArray Header(const QString &cardLine = {}) const;
    // One event, written over line (its room kept from one event to the
    // next, so that writing allocates nothing once it is large enough).
    void Event(QByteArray &line, const TEventRecord &event) const;
    [[nodiscard]] QByteArray Event(const TEventRecord &event) const;
    // The beginning of a watch: the wall-clock time and the card's line of
    // the card list, as the watch's first record after the header. CSV only
    // (the event log); empty for the other formats.
    [[nodiscard]] QByteArray Begin(const QDateTime &wallClock, const QString &cardLine) const;
    // The end of the watch, with the window's message.
    [[nodiscard]] QByteArray End(std::chrono::microseconds since, const QString &message) const;
    // The watch's summary record; empty for text (a program writes its own).
    [[nodiscard]] QByteArray Summary(const TWatchSummary &summary,
                                     const TWatchEnding &ending) const;

private:
    [[nodiscard]] QByteArray times(std::chrono::microseconds since) const;
    // A CSV record without an event: the watch's beginning or end.
    [[nodiscard]] QByteArray csvNote(std::chrono::microseconds since, const QString &message) const;

    TRecordFormat format_;
    TWatchSetup setup_;
    QByteArray csvSetup_;  // "card,scheme,ppis"
    QByteArray jsonSetup_; // ,"card":...,"scheme":"...","ppis":...
    // VCD: its writer, and the end until the summary comes to write it.
    struct TVcd;
    const std::unique_ptr<TVcd> vcd_;
};

// The port letters of a watched byte (PPI by PPI, port by port).
char PortLetter(std::size_t byte, std::int32_t bytesPerPPI);
