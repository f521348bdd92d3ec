#pragma once

#include "WatchSession.h"
#include "WatchTimeline.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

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

// The window's watch as a live view reads it, at any time (a view opened
// late shows the watch from its beginning): a sink of the watch that keeps
// the latest inputs and the timeline of its last events, in storage of a
// fixed size (nothing is allocated per event); the figures are the watch's
// own analysis, read once a frame on the watch's thread. What the last
// watch did stays until the next begins.
class TLiveWatch final : public TWatchSink {
public:
    using Clock = TWatchSession::Clock;

    explicit TLiveWatch(const TWatchSession &session) noexcept : session_(session) {}

    void Begin(const TWatchSetup &setup, const TWatchBegin &begin) override;
    void Event(const TEventRecord &event) noexcept override;
    void End(const TWatchEnd &end) override;

    [[nodiscard]] TLiveFigures Figures(Clock::time_point now) const;
    [[nodiscard]] const TWatchTimeline &Timeline() const noexcept { return timeline_; }
    // Where the figures stand: the end of the watch once it ended, else now.
    // A view draws its timeline up to there.
    [[nodiscard]] std::chrono::microseconds Since(Clock::time_point now) const noexcept;
    // Events taken since the watch began: tells a view whether anything is new.
    [[nodiscard]] std::uint64_t Events() const noexcept { return session_.Events(); }
    [[nodiscard]] bool Watching() const noexcept { return session_.Watching(); }

private:
    const TWatchSession &session_;
    TWatchTimeline timeline_;
    // How far a view has read the watch (Since). An event's time is when
    // the driver returned it, which can come before a frame that was drawn
    // while the event waited to be handed over: on the timeline it is put
    // no earlier than what was drawn already, so that a timeline drawn frame
    // by frame shows what one drawn anew shows.
    mutable std::chrono::microseconds read_{0};
    std::array<std::uint8_t, maxEventBytes> inputs_{};
    QString endMessage_;
};
