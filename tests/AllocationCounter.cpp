#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define COS_COUNT_MALLOC 1
#else
#include <cstdlib>
#include <new>
#endif

#ifdef COS_COUNT_MALLOC
// glibc's own allocator entry points, under the names glibc gives them.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
}
// NOLINTEND(bugprone-reserved-identifier)
#endif

namespace {

std::atomic<std::uint64_t> mainCount{0};
std::atomic<std::uint64_t> frameCount{0};
std::atomic<std::uint64_t> otherCount{0};
// Static TLS of the executable: no allocation.
thread_local bool isMainThread = false;
thread_local int frameDepth = 0;

std::atomic<std::uint64_t> qtThreadCount{0};
#ifdef __linux__
thread_local bool isQtThread = false;
thread_local std::uint64_t unnamedAllocations = 0;
#endif

// Qt names a thread it starts early in its start, after its first few
// allocations: the name is looked up at a thread's allocations 1, 2, 4, 8,
// ... until it is Qt's, so that looking costs a thread few system calls.
bool onQtThread() noexcept
{
#ifdef __linux__
    if (!isQtThread) {
        const std::uint64_t seen = ++unnamedAllocations;
        if ((seen & (seen - 1)) == 0) {
            char name[16] = {};
            isQtThread = prctl(PR_GET_NAME, name) == 0 && name[0] == 'Q';
        }
    }
    return isQtThread;
#else
    return false;
#endif
}

void count() noexcept
{
    std::atomic<std::uint64_t> &counter = isMainThread
                                              ? (frameDepth > 0 ? frameCount : mainCount)
                                              : (onQtThread() ? qtThreadCount : otherCount);
    counter.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void markMainThread()
{
    isMainThread = true;
}

AllocationCounts allocationCounts()
{
    return {mainCount.load(), frameCount.load(), otherCount.load(), qtThreadCount.load()};
}

FrameScope::FrameScope() noexcept
{
    ++frameDepth;
}

FrameScope::~FrameScope()
{
    --frameDepth;
}

#ifdef COS_COUNT_MALLOC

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

#else

void *operator new(std::size_t size)
{
    count();
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

#endif
