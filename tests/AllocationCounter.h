#pragma once

// Counts heap allocations of the main thread and of all other threads: on
// glibc every malloc (and everything built on it, operator new included), by
// interposing malloc for the process; elsewhere, and in the sanitizer builds,
// whose run-times own malloc, every operator new of the program.

#include <cstdint>

struct AllocationCounts {
    std::uint64_t main = 0;   // the main thread's, outside frames
    std::uint64_t frames = 0; // the main thread's, while a FrameScope lives
    std::uint64_t others = 0; // every other thread but Qt's own
    // Threads Qt starts for itself (their names begin with Q on Linux: the X
    // connection's reader, the D-Bus connection); counted with the others
    // elsewhere.
    std::uint64_t qtThreads = 0;
};

// While one lives on the main thread, its allocations count as a frame's:
// painting allocates, once a frame, in any Qt program.
class FrameScope {
public:
    FrameScope() noexcept;
    ~FrameScope();
    FrameScope(const FrameScope &) = delete;
    FrameScope &operator=(const FrameScope &) = delete;
};

// Call once on the main thread before counting.
void markMainThread();
AllocationCounts allocationCounts();
