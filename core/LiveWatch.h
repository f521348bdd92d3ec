#pragma once

#include "RecordWriter.h"
#include "WatchAnalysis.h"
#include "WatchTimeline.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

// A watch as a live view shows it, at one moment.
struct TLiveFigures {
    bool begun = false;    // a watch has begun (it may have ended)
    bool watching = false; // it has begun and not ended
    TWatchSetup setup;
    // The watch's figures up to the moment, or up to its end once it ended.
    TWatchSummary summary;
    std::optional<std::chrono::microseconds> sinceLastEvent; // none before the first
    double recentRate = 0;                                   // events a second over the last second
    std::array<std::uint8_t, maxEventBytes> inputs{};        // the latest event's bytes
    QString endMessage; // the window's message, once the watch ended
};

// The current watch of the window, kept for a view that may be opened at
// any time: its analysis (cos-watch's), the latest inputs and the timeline
// of its last events. Each event is taken in storage of a fixed size
// (nothing is allocated), on the thread that shows it; a view reads the
// figures once a frame on that thread. What the last watch did stays until
// the next begins.
class TLiveWatch {
public:
    using Clock = std::chrono::steady_clock;

    void Begin(const TWatchSetup &setup, Clock::time_point at);
    // The first ppiCount x bytesPerPPI bytes are read.
    void Event(Clock::time_point at, std::span<const std::uint8_t> data) noexcept;
    // The watch's end, with the message the window shows; after an end, or
    // before any beginning, nothing.
    void End(Clock::time_point at, const QString &message);

    [[nodiscard]] TLiveFigures Figures(Clock::time_point now) const;
    [[nodiscard]] const TWatchTimeline &Timeline() const noexcept { return timeline_; }
    // Where the figures stand: the end of the watch once it ended, else now.
    [[nodiscard]] std::chrono::microseconds Since(Clock::time_point now) const noexcept;
    // Events taken since the watch began: tells a view whether anything is new.
    [[nodiscard]] std::uint64_t Events() const noexcept { return events_; }
    [[nodiscard]] bool Watching() const noexcept { return begun_ && !ended_; }

private:
    bool begun_ = false;
    bool ended_ = false;
    TWatchSetup setup_;
    Clock::time_point began_{};
    Clock::time_point end_{};
    std::optional<TWatchAnalysis> analysis_;
    TWatchTimeline timeline_;
    std::uint64_t events_ = 0;
    std::chrono::microseconds lastEvent_{0};
    std::array<std::uint8_t, maxEventBytes> inputs_{};
    QString endMessage_;
};
