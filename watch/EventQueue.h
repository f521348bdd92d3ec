#pragma once

#include "WatchAnalysis.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

// One event as the watching thread saw it: when, and its bytes.
struct TRawEvent {
    std::chrono::microseconds since{0};
    std::chrono::system_clock::time_point wallClock; // when the watch asks for it
    std::array<std::uint8_t, maxEventBytes> bytes{};
};

// The hand-over from the watching thread to the output side: events in a
// ring of fixed size, so that the watching thread copies bytes and nothing
// more (no allocation, no text). A full ring holds the watching thread until
// the output side has taken events, as a reader that is slow must; once the
// watch is stopping, the few events that still come until the abort lands
// are kept beside it.
class TEventQueue {
public:
    explicit TEventQueue(std::size_t capacity);

    // Watching thread. Waits while the ring is full, until TakeAll made room
    // or Stop was called.
    void Push(const TRawEvent &event);

    // Output side: every queued event, oldest first, into events (cleared
    // first; its room is kept from one call to the next).
    void TakeAll(std::vector<TRawEvent> &events);

    // Releases a Push that waits, and every later one.
    void Stop();

private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::vector<TRawEvent> ring_;
    std::size_t head_ = 0; // the oldest event
    std::size_t size_ = 0;
    bool stopped_ = false;
    std::vector<TRawEvent> afterStop_; // what came once the ring was full and the watch stopping
};
