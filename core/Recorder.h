#pragma once

#include "RecordWriter.h"
#include "WatchAnalysis.h"

#include <chrono>
#include <cstdint>
#include <memory>

// One watch's records, as cos-watch and the window's log both make them:
// the start time, the events' numbers, their analysis and the writer of
// the chosen format. The caller keeps the sink (standard output, a file)
// and what to do when it fails. On the output side of a watch (never the
// thread that waits in the driver); an event allocates nothing once the
// caller's buffer has room for its record.
class TRecorder {
public:
    using Clock = std::chrono::steady_clock;

    TRecorder(TRecordFormat format, const TWatchSetup &setup);

    // The watch begins now: its first records (a header in a new file).
    void Begin(QByteArray &out, std::uint64_t watch, const QString &cardLine, bool newFile);
    [[nodiscard]] const TWatchSetup &Setup() const { return setup_; }
    [[nodiscard]] Clock::time_point Began() const { return began_; }
    [[nodiscard]] std::chrono::microseconds Since(Clock::time_point when = Clock::now()) const
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(when - began_);
    }

    // One event, at since (from Since()), numbered and analysed; its record
    // appended to out.
    void Event(QByteArray &out, std::chrono::microseconds since,
               std::chrono::system_clock::time_point wallClock, std::span<const std::uint8_t> data);
    // The same, without a record (the summary only).
    void Count(std::chrono::microseconds since, std::span<const std::uint8_t> data);
    [[nodiscard]] std::uint64_t Events() const { return events_; }

    // The end of the watch at since, with its summary; its exit status is
    // the caller's to add.
    [[nodiscard]] TWatchEnd Ending(std::chrono::microseconds since, const QString &message,
                                   TEndReason reason) const;
    // The end's records in the chosen format (none for CSV, a table of
    // events only), and as JSON Lines, for a file beside the records.
    void End(QByteArray &out, const TWatchEnd &end);
    [[nodiscard]] QByteArray EndRecords(const TWatchEnd &end) const;

private:
    const TWatchSetup setup_;
    const std::unique_ptr<TRecordWriter> writer_;
    TWatchAnalysis analysis_;
    Clock::time_point began_ = Clock::now();
    TWatchBegin begin_;
    std::uint64_t events_ = 0;
};
