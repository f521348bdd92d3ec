#pragma once

// The records of a watch in one format: a writer per format (text, CSV, JSON
// Lines, VCD), each in a file of its own, found by name or file extension
// in one table (recordFormats). A writer appends whole records to the
// caller's buffer and never writes anywhere itself; the watch
// (TWatchSession) owns the numbering, the times and the analysis, and
// hands each writer the same records as every other sink.

#include "WatchAnalysis.h"
#include "WatchLayout.h"
#include "WatchOutcome.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

enum class TRecordFormat { text, csv, json, vcd };

// What every record of one watch shares.
struct TWatchSetup {
    std::int32_t card = 0;
    QString scheme; // "M3X" or "TAVO"
    TWatchLayout layout;
    bool realtime = false; // with the wall-clock time
    // A file of several watches (the window's log): each record names its
    // watch, and a CSV table has a column for every port of any scheme.
    bool severalWatches = false;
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

// The end of a watch, with its summary and its outcome.
struct TWatchEnd {
    std::chrono::microseconds since{0};
    std::chrono::system_clock::time_point wallClock;
    QString message; // the window's end message
    TWatchOutcome outcome;
    TWatchSummary summary;

    [[nodiscard]] TEndReason Reason() const { return outcome.reason; }
    [[nodiscard]] std::optional<int> ExitStatus() const { return outcome.ExitStatus(); }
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

// The formats: each with its name (cos-watch --format), the file
// extensions it is chosen by (the window's log), and its writer.
struct TRecordFormatEntry {
    TRecordFormat format;
    std::string_view name;
    std::string_view extensions; // with their dots, by spaces: ".vcd"
    std::unique_ptr<TRecordWriter> (*make)(const TWatchSetup &setup);
};
extern const std::array<TRecordFormatEntry, 4> recordFormats;

[[nodiscard]] const TRecordFormatEntry &RecordFormat(TRecordFormat format);
[[nodiscard]] std::optional<TRecordFormat> RecordFormatNamed(std::string_view name);
// The format a file's name chooses, if any ("events.vcd": vcd).
[[nodiscard]] std::optional<TRecordFormat> RecordFormatOfFile(const QString &path);
// "text, csv, json or vcd"
[[nodiscard]] QString RecordFormatNames();

std::unique_ptr<TRecordWriter> MakeRecordWriter(TRecordFormat format, const TWatchSetup &setup);

// The end and the summary as JSON Lines, as a file beside the records
// holds them (cos-watch --summary, the window's log).
[[nodiscard]] QByteArray EndRecords(const TWatchSetup &setup, const TWatchBegin &begin,
                                    const TWatchEnd &end);
