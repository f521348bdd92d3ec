#pragma once

#include <cstddef>

// How many times operator new has run on the calling thread, in this
// program. The replacement lives in its own file, so that no allocation of
// the test itself is inlined past it.
std::size_t AllocationsOnThisThread() noexcept;
