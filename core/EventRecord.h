#pragma once

// The records of a watch, one line each, in the formats of cos-watch; the
// window's event log (--log) writes the CSV form. Each line ends in '\n'.
//   text   TIME [REALTIME] #EVENT PPI0 [PPI1 [PPI2]]     fields by tabs
//   csv    time[,realtime],event,card,scheme,ppis,ppi0,ppi1,ppi2,message
//   json   {"time":...,"event":...,"card":...,"scheme":"TAVO","ppis":1,"data":["0A"]}
// TIME is the monotonic time since the watch began, in seconds with
// microseconds; REALTIME the wall-clock time in ISO 8601 (UTC). Each PPI's
// bytes are written as in the window's readout ("0A" or "0A FF 3C"). The end
// of a watch is a record of its own with the message the window shows; in
// the event log, so is its beginning (no event number, the message "began
// at TIME on CARD-LINE"). Text is UTF-8.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <span>

enum class TRecordFormat { text, csv, json };

// What every record of one watch shares.
struct TWatchSetup {
    std::int32_t card = 0;
    QString scheme; // "M3X" or "TAVO"
    std::int32_t ppiCount = 1;
    std::int32_t bytesPerPPI = 1;
    bool realtime = false; // with the wall-clock time
};

class TEventRecords {
public:
    TEventRecords(TRecordFormat format, TWatchSetup setup);

    // The CSV header line; empty for the other formats.
    [[nodiscard]] QByteArray Header() const;
    // One event: its number (from 1), when, and its data (PPI by PPI; the
    // first PPICount x BytesPerPPI bytes are read).
    [[nodiscard]] QByteArray Event(std::uint64_t number, std::chrono::microseconds since,
                                   std::span<const std::uint8_t> data) const;
    // The beginning of a watch: the wall-clock time and the card's line of
    // the card list, as the watch's first record after the header. CSV only
    // (the event log); empty for the other formats.
    [[nodiscard]] QByteArray Begin(const QDateTime &wallClock, const QString &cardLine) const;
    // The end of the watch, with the window's message.
    [[nodiscard]] QByteArray End(std::chrono::microseconds since, const QString &message) const;

private:
    [[nodiscard]] QByteArray times(std::chrono::microseconds since) const;
    // A CSV record without an event: the watch's beginning or end.
    [[nodiscard]] QByteArray csvNote(std::chrono::microseconds since, const QString &message) const;

    TRecordFormat format_;
    TWatchSetup setup_;
};
