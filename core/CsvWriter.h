#pragma once

#include "RecordWriter.h"

#include <array>
#include <vector>

// The events as one table for pandas, R or a spreadsheet: a header line,
// then one row per event and nothing else, every value a number but the
// wall-clock time, ISO 8601 text as in JSON (seconds since 1970 to the
// microsecond take 16 digits, more than a spreadsheet keeps or a double
// holds exactly). The end and the summary are not rows: a program writes
// them elsewhere (JSON Lines, see TJsonWriter).

// The table's columns, in order; a port's column is one column per port,
// named by the port ("ppi0_A") and the suffix.
enum class TCsvField { watch, time, realtime, event, value, rising, falling, same };

struct TCsvColumn {
    TCsvField field;
    const char *name; // a port's column: the suffix after the port's name
    bool perPort;
    const char *meaning; // for the docs
};

inline constexpr std::array<TCsvColumn, 8> csvColumns{{
    {TCsvField::watch, "watch", false,
     "the watch's number in the file, from 1 (the window's log only)"},
    {TCsvField::time, "time", false, "seconds since the watch began, to the microsecond"},
    {TCsvField::realtime, "realtime", false,
     "the wall-clock time, ISO 8601 in UTC to the microsecond (with --realtime only)"},
    {TCsvField::event, "event", false, "the event's number in its watch, from 1"},
    {TCsvField::value, "", true, "the port's byte, 0 to 255"},
    {TCsvField::rising, "_rise", true, "the port's bits that went 0 -> 1 (0 for the first event)"},
    {TCsvField::falling, "_fall", true, "the port's bits that went 1 -> 0 (0 for the first event)"},
    {TCsvField::same, "same", false,
     "1 when the bytes equal the previous event's (no visible change), else 0"},
}};

class TCsvWriter final : public TRecordWriter {
public:
    explicit TCsvWriter(const TWatchSetup &setup);

    // The header, in a new file.
    void Begin(QByteArray &out, const TWatchBegin &begin) override;
    void Event(QByteArray &out, const TEventRecord &event) override;
    // Nothing: the table holds events only.
    void End(QByteArray &out, const TWatchEnd &end) override;

    // The header line, without its '\n'.
    [[nodiscard]] const QByteArray &Header() const { return header_; }

private:
    struct TColumn {
        TCsvField field;
        std::size_t byte; // a port's byte in the event; unwatched: empty
        bool watched;
    };
    std::vector<TColumn> columns_;
    QByteArray header_;
    std::uint64_t watch_ = 1;
};
