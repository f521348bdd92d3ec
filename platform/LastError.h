#pragma once

// The calling thread's last-error value, as the driver left it after a failed
// call. Read it right after that call, before anything else can change it.
#ifdef _WIN32
#include <windows.h> // with NOMINMAX and WIN32_LEAN_AND_MEAN (CMakeLists.txt)
#else
#include <cerrno>
#include <cstdint>

inline std::uint32_t GetLastError() noexcept
{
    return static_cast<std::uint32_t>(errno);
}
#endif
