#pragma once

#include "RecordWriter.h"
#include "WatchAnalysis.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

// What takes a watch's records: a writer into a file or standard output,
// the live view, ... Each gets the same records, in order, on the thread
// that owns the watch.
class TWatchSink {
public:
    TWatchSink() = default;
    virtual ~TWatchSink() = default;
    TWatchSink(const TWatchSink &) = delete;
    TWatchSink &operator=(const TWatchSink &) = delete;

    virtual void Begin(const TWatchSetup &setup, const TWatchBegin &begin) = 0;
    // Allocates nothing (once a writer's buffer has room for the record).
    virtual void Event(const TEventRecord &event) noexcept = 0;
    virtual void End(const TWatchEnd &end) = 0;
};

// One watch, as the window and cos-watch both run it: its set-up and start
// time, the events' numbers and their one analysis. Each event comes with
// the time the driver returned it (taken once, on the watching thread) and
// is handed, as one record, to every sink; its end, with the outcome the
// program decided, likewise. On the thread that owns the watch (never the
// one that waits in the driver); an event allocates nothing. What the last
// watch did stays readable until the next begins.
class TWatchSession {
public:
    using Clock = std::chrono::steady_clock;

    // The sinks live as long as the session; added before a watch begins.
    void AddSink(TWatchSink &sink);
    void RemoveSink(const TWatchSink &sink);

    // A watch begins at began (its events' times are counted from there):
    // every sink gets its beginning.
    void Begin(const TWatchSetup &setup, const QString &cardLine, Clock::time_point began);
    // The event the driver returned at, PPI by PPI (the watched bytes are
    // read); wallClock is read by the realtime records only. Times never go
    // back, even when the clock's readings come out of order.
    void Event(Clock::time_point at, std::chrono::system_clock::time_point wallClock,
               std::span<const std::uint8_t> data) noexcept;
    void Event(std::chrono::microseconds since, std::chrono::system_clock::time_point wallClock,
               std::span<const std::uint8_t> data) noexcept;
    // The end at, with its summary up to then and the outcome; not yet handed
    // to the sinks, so that the program may settle the outcome first.
    [[nodiscard]] TWatchEnd Ending(Clock::time_point at, const QString &message,
                                   const TWatchOutcome &outcome) const;
    // Every sink gets the end; the watch is over.
    void End(const TWatchEnd &end);

    [[nodiscard]] bool Begun() const noexcept { return begun_; }
    [[nodiscard]] bool Watching() const noexcept { return begun_ && !ended_; }
    [[nodiscard]] const TWatchSetup &Setup() const noexcept { return setup_; }
    [[nodiscard]] const TWatchBegin &Beginning() const noexcept { return begin_; }
    [[nodiscard]] Clock::time_point Began() const noexcept { return began_; }
    // Since the beginning, never before the last event (nor past the end
    // once the watch ended).
    [[nodiscard]] std::chrono::microseconds Since(Clock::time_point at) const noexcept;
    [[nodiscard]] std::uint64_t Events() const noexcept { return events_; }
    // The last event's time, since the beginning; 0 before the first.
    [[nodiscard]] std::chrono::microseconds LastEvent() const noexcept { return lastEvent_; }
    [[nodiscard]] const TWatchAnalysis &Analysis() const noexcept { return analysis_; }

private:
    std::vector<TWatchSink *> sinks_;
    TWatchSetup setup_;
    TWatchBegin begin_;
    TWatchAnalysis analysis_;
    Clock::time_point began_{};
    std::chrono::microseconds end_{0};
    std::chrono::microseconds lastEvent_{0};
    std::uint64_t events_ = 0;
    bool begun_ = false;
    bool ended_ = false;
};
