#pragma once

// Counts heap allocations (malloc and everything built on it) of the main
// thread and of all other threads, by interposing malloc for the process.

#include <cstdint>

struct AllocationCounts {
    std::uint64_t main = 0;
    std::uint64_t others = 0;
};

// Call once on the main thread before counting.
void markMainThread();
AllocationCounts allocationCounts();
