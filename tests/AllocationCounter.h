#pragma once

// Counts heap allocations of the main thread and of all other threads: on
// glibc every malloc (and everything built on it, operator new included), by
// interposing malloc for the process; elsewhere, and in the sanitizer builds,
// whose run-times own malloc, every operator new of the program.

#include <cstdint>

struct AllocationCounts {
    std::uint64_t main = 0;
    std::uint64_t others = 0;
};

// Call once on the main thread before counting.
void markMainThread();
AllocationCounts allocationCounts();
