#pragma once

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Standard output for event lines, written whole and in order by the
// thread that calls Flush, never by the watching thread: a reader that is
// slow, or gone, holds up the watch only when a megabyte is waiting, and
// never the program's end.
class TOutput {
public:
    explicit TOutput(int fd);

    // Watching thread: one whole line. Waits while the held lines are at
    // their bound, until Flush has made room or Stop was called.
    void Append(const QByteArray &line);

    // Writes what is held, as far as the descriptor takes it before the
    // deadline (a pipe that nobody reads takes nothing). False once the
    // output is closed or gone.
    bool Flush(std::chrono::steady_clock::time_point deadline);

    // Wakes and releases an Append that waits for room.
    void Stop();

    // Lines handed over, and lines not written at all (so far).
    [[nodiscard]] std::uint64_t Lines();
    [[nodiscard]] std::uint64_t Unwritten();

private:
    static constexpr qsizetype maxHeld = qsizetype{1} << 20;

    const int fd_;
    std::mutex mutex_;
    std::condition_variable room_;
    QByteArray held_;
    std::uint64_t lines_ = 0;
    std::uint64_t writtenLines_ = 0;
    bool stopped_ = false;
    bool closed_ = false;
};
