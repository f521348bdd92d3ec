#pragma once

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Standard output for event lines, written whole and in order by the
// thread that calls Flush, never by the watching thread: a reader that is
// slow, or gone, holds up the watch only when a megabyte is waiting, and
// never the program's end. Only whole lines leave: what a reader has not
// taken by the last deadline is counted, never cut.
class TOutput {
public:
    explicit TOutput(int fd);

    // Watching thread: one whole line, ending in '\n'. Waits while the held
    // lines are at their bound, until Flush has made room or Stop was
    // called (then the bound no longer holds: the last lines of a watch are
    // few). Once the output has ended, the line is counted as not written.
    void Append(const QByteArray &line);

    enum class State {
        open,
        readerGone, // the reader closed its end: nothing more is written
        failed,     // a write failed (Error() tells why): nothing more is written
    };

    // Writes the held lines, as far as the descriptor takes them before the
    // deadline (a pipe that nobody reads takes nothing); the rest stays held
    // for the next Flush.
    State Flush(std::chrono::steady_clock::time_point deadline);

    // Wakes and releases an Append that waits for room.
    void Stop();

    // Lines handed over and not written whole (so far); the errno of a
    // failed write.
    [[nodiscard]] std::uint64_t Unwritten();
    [[nodiscard]] int Error();

private:
    static constexpr qsizetype maxHeld = qsizetype{1} << 20;

    const int fd_;
    std::mutex mutex_;
    std::condition_variable room_;
    QByteArray held_; // whole lines
    std::uint64_t lines_ = 0;
    std::uint64_t written_ = 0;
    bool stopped_ = false;
    State state_ = State::open;
    int error_ = 0;
};
