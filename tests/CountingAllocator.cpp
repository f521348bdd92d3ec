/*
 * Backs the global new and delete with malloc and free, tallying each new per thread.
 */
#include "CountingAllocator.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t allocations = 0;

} // namespace

std::size_t AllocationsOnThisThread() noexcept
{
    return allocations;
}

void *operator new(std::size_t size)
{
    ++allocations;
    // malloc(0) may return null, which would be taken here for exhausted memory.
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

// free needs no size, so it goes unused.
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
