#pragma once

#include <QByteArray>

#include <chrono>
#include <cstdint>

// Standard output for the records of a watch, on the output side (the main
// thread): whole lines held, and written in order as far as the descriptor
// takes them. A reader that is slow, or gone, holds up the watch only when
// a megabyte is waiting (Full), and never the program's end. Only whole
// lines leave: what a reader has not taken by the last deadline is
// counted, never cut; the start of a line that a failed write left in a
// regular file (a full disk) is taken back off it.
class TOutput {
public:
    explicit TOutput(int fd);

    // One or more whole lines, each ending in '\n'; dropped (and counted as
    // not written) once the output has ended.
    void Append(const QByteArray &lines);
    // The same for the lines write(QByteArray &) appends, written straight
    // into the held lines (no copy).
    template <class Write>
    void AppendWith(Write write)
    {
        const qsizetype from = held_.size();
        write(held_);
        counted(from);
    }

    // A megabyte is waiting: take no more events until it has gone.
    [[nodiscard]] bool Full() const { return held_.size() - done_ >= maxHeld; }

    enum class State {
        open,
        readerGone, // the reader closed its end: nothing more is written
        failed,     // a write failed (Error() tells why): nothing more is written
    };

    // Writes the held lines, as far as the descriptor takes them before the
    // deadline (a pipe that nobody reads takes nothing); the rest stays held
    // for the next Flush.
    State Flush(std::chrono::steady_clock::time_point deadline);

    // Lines handed over and not written whole (so far); the errno of a
    // failed write.
    [[nodiscard]] std::uint64_t Unwritten() const { return lines_ - written_; }
    [[nodiscard]] int Error() const { return error_; }

private:
    // The lines from this offset of held_ on have been added.
    void counted(qsizetype from);

    static constexpr qsizetype maxHeld = qsizetype{1} << 20;

    const int fd_;
    QByteArray held_;    // whole lines
    qsizetype done_ = 0; // bytes of held_ written already
    std::uint64_t lines_ = 0;
    std::uint64_t written_ = 0;
    std::size_t unended_ = 0; // bytes written of a line whose end is not
    State state_ = State::open;
    int error_ = 0;
};
