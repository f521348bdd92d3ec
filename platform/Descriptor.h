#pragma once

// Writing to a file descriptor that a reader may be slow to take, or may
// have closed: standard output of a terminal program. On Windows, fd is a C run-time
// descriptor of a console, pipe or file handle.

#include <chrono>
#include <cstddef>
#include <span>

// The most bytes a pipe takes in one write whole or not at all (PIPE_BUF).
std::size_t WholeWriteLimit() noexcept;

enum class TWriteStatus {
    written,    // bytes were written (perhaps fewer than given: see bytes)
    notTaken,   // the descriptor took nothing before the deadline
    readerGone, // the reader has closed its end (a pipe or socket)
    failed,     // any other error, in error
};

struct TWriteResult {
    TWriteStatus status;
    std::size_t bytes = 0;
    int error = 0;
};

// Waits until fd takes data or the deadline passes, then writes data in one
// call. A pipe takes at most WholeWriteLimit() bytes whole or not at all; a
// regular file or terminal takes all of it unless it fails. Interruptions by
// signals are retried; the outcome is decided from return values only.
TWriteResult WriteWhenReady(int fd, std::span<const char> data,
                            std::chrono::steady_clock::time_point deadline) noexcept;

// Takes the last bytes written to fd back off its end, when fd is a regular
// file: what a write left of a line that the next write could not end (a
// full disk, the file-size limit). A pipe or terminal has passed them on
// already. Returns whether the file now ends before them.
bool TakeBack(int fd, std::size_t bytes) noexcept;
