#pragma once

// The records of a watch in one format: a writer per format (text, CSV, JSON
// Lines, VCD), chosen once per watch, each in a file of its own. A writer
// appends whole records to the caller's buffer and never writes anywhere
// itself; the recorder owns the numbering, the times and the analysis, the
// program its sink.

#include "EndReason.h"
#include "WatchAnalysis.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

enum class TRecordFormat { text, csv, json, vcd };

// What every record of one watch shares.
struct TWatchSetup {
    std::int32_t card = 0;
    QString scheme; // "M3X" or "TAVO"
    std::int32_t ppiCount = 1;
    std::int32_t bytesPerPPI = 1;
    bool realtime = false; // with the wall-clock time
};

// The beginning of a watch.
struct TWatchBegin {
    std::uint64_t watch = 1; // from 1: the watch's number in a file of several
    std::chrono::system_clock::time_point wallClock;
    QString cardLine;    // the card's line of the card list; may be empty
    bool newFile = true; // nothing is in the sink before it (a header is due)
};

// One event as recorded.
struct TEventRecord {
    std::uint64_t number = 0; // from 1
    std::chrono::microseconds since{0};
    std::chrono::system_clock::time_point wallClock; // read with realtime only
    std::span<const std::uint8_t> data;              // PPI by PPI
    const TEventChange *change = nullptr;            // never null
};

// The end of a watch, with its summary.
struct TWatchEnd {
    std::chrono::microseconds since{0};
    std::chrono::system_clock::time_point wallClock;
    QString message; // the window's end message
    TEndReason reason = TEndReason::driver;
    std::optional<int> exitStatus; // the program's, where it has one
    TWatchSummary summary;
};

class TRecordWriter {
public:
    TRecordWriter() = default;
    virtual ~TRecordWriter() = default;
    TRecordWriter(const TRecordWriter &) = delete;
    TRecordWriter &operator=(const TRecordWriter &) = delete;

    // Each appends its records, whole lines, to out (possibly none).
    virtual void Begin(QByteArray &out, const TWatchBegin &begin) = 0;
    // Allocates nothing once out has room for the record.
    virtual void Event(QByteArray &out, const TEventRecord &event) = 0;
    virtual void End(QByteArray &out, const TWatchEnd &end) = 0;
};

std::unique_ptr<TRecordWriter> MakeRecordWriter(TRecordFormat format, const TWatchSetup &setup);
