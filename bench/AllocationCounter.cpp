/*
 * Replaces the C allocation functions for the process: each adds one to a counter and passes the
 * request on to glibc's allocator. A thread-local flag chooses between the counters, so what the
 * main thread allocates before markMainThread is booked under the others.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

// glibc's own allocator entry points, under the names glibc gives them.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

std::atomic<std::uint64_t> mainCount{0};
std::atomic<std::uint64_t> otherCount{0};
thread_local bool isMainThread = false; // static TLS of the executable: no allocation

// Runs inside malloc, so it must not allocate itself. Relaxed order is enough because the counters
// publish no other data.
void count() noexcept
{
    (isMainThread ? mainCount : otherCount).fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void markMainThread()
{
    isMainThread = true;
}

// Two separate loads: threads that allocate meanwhile can fall between them.
AllocationCounts allocationCounts()
{
    return {mainCount.load(), otherCount.load()};
}

extern "C" {

void *malloc(std::size_t size)
{
    count();
    return __libc_malloc(size);
}

void *calloc(std::size_t count_, std::size_t size)
{
    count();
    return __libc_calloc(count_, size);
}

// Counts one per call, whether the block grows in place or moves.
void *realloc(void *pointer, std::size_t size)
{
    count();
    return __libc_realloc(pointer, size);
}

void *memalign(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size)
{
    count();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12; // ENOMEM
}

} // extern "C"
