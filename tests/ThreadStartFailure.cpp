/*
 * Counts the living ScopedThreadStartFailure objects, so that with two nested, ThreadStartRefused
 * stays true until the outer one ends.
 */
#include "ThreadStartFailure.h"

#include "ThreadStart.h"

#include <atomic>

namespace {

std::atomic<int> failingStarts{0};

} // namespace

ScopedThreadStartFailure::ScopedThreadStartFailure() noexcept
{
    failingStarts.fetch_add(1);
}

ScopedThreadStartFailure::~ScopedThreadStartFailure()
{
    failingStarts.fetch_sub(1);
}

bool ThreadStartRefused() noexcept
{
    return failingStarts.load() > 0;
}
