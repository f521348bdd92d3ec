/*
 * Gives a fixed answer of false, with no state behind it.
 */
#include "ThreadStart.h"

bool ThreadStartRefused() noexcept
{
    return false;
}
