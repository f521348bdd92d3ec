// A stand-in VELDRAN.dll for the real program under Wine: three cards, every
// scheme accepted, a few events after each scheme (PPI bytes 01, 02, ...,
// 100 ms apart), then a wait that only AbortRequest ends. Every call is
// written, with the calling thread, to the file TEST_DRIVER_LOG names:
//   FUNCTION ARGUMENTS thread ID
// With TEST_DRIVER_PACE_MS set, every wait instead returns an event that many
// milliseconds after the previous one ended, for as long as the watch runs,
// and the file TEST_DRIVER_TIMES names gets the time each wait was entered,
// in milliseconds of the performance counter, one a line.
#include "veldran.h"

#include <windows.h> // with NOMINMAX and WIN32_LEAN_AND_MEAN (CMakeLists.txt)

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#define EXPORT extern "C" __declspec(dllexport)

namespace {

constexpr int eventsPerScheme = 5;

std::mutex mutex;
std::condition_variable aborted;
bool waiting = false;
bool abortRequested = false;
int eventsLeft = 0;
std::uint8_t counter = 0;
std::uint32_t scheme = VELDRAN_SCHEME_1_BYTE;

int pacedMilliseconds()
{
    const char *const pace = std::getenv("TEST_DRIVER_PACE_MS");
    return pace == nullptr ? 0 : std::atoi(pace);
}

void logTime()
{
    const char *const path = std::getenv("TEST_DRIVER_TIMES");
    if (path == nullptr)
        return;
    if (std::FILE *const file = std::fopen(path, "a")) {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        std::fprintf(file, "%.3f\n",
                     1000.0 * static_cast<double>(now.QuadPart)
                         / static_cast<double>(frequency.QuadPart));
        std::fclose(file);
    }
}

void log(const char *function, long long first = -1, long long second = -1)
{
    const char *const path = std::getenv("TEST_DRIVER_LOG");
    if (path == nullptr)
        return;
    const std::lock_guard lock(mutex);
    if (std::FILE *const file = std::fopen(path, "a")) {
        std::fprintf(file, "%s", function);
        for (const long long value : {first, second})
            if (value >= 0)
                std::fprintf(file, " %lld", value);
        std::fprintf(file, " thread %lu\n", static_cast<unsigned long>(GetCurrentThreadId()));
        std::fclose(file);
    }
}

} // namespace

EXPORT int32_t VELDRAN_CALL GetNumCards(void)
{
    log("GetNumCards");
    return 3;
}

EXPORT int32_t VELDRAN_CALL QueryCardInfo(int32_t card, uint32_t *deviceId, void *,
                                          int32_t *nameSize, char *name)
{
    log("QueryCardInfo", card);
    static const char cardName[] = "LOGGED";
    std::memcpy(name, cardName, sizeof cardName);
    *nameSize = sizeof cardName;
    *deviceId = 0x1060 + static_cast<uint32_t>(card);
    return 1;
}

EXPORT int32_t VELDRAN_CALL SetCOSScheme(int32_t card, uint32_t code)
{
    log("SetCOSScheme", card, code);
    const std::lock_guard lock(mutex);
    scheme = code;
    eventsLeft = eventsPerScheme;
    return 1;
}

EXPORT int32_t VELDRAN_CALL COSWaitForIRQ(int32_t card, int32_t ppiCount, uint8_t *data)
{
    log("COSWaitForIRQ", card, ppiCount);
    logTime();
    const int pace = pacedMilliseconds();
    std::unique_lock lock(mutex);
    waiting = true;
    abortRequested = false;
    const bool ended =
        pace > 0 || eventsLeft > 0 ? aborted.wait_for(
            lock, std::chrono::milliseconds(pace > 0 ? pace : 100), [] { return abortRequested; })
                                   : (aborted.wait(lock, [] { return abortRequested; }), true);
    waiting = false;
    if (ended) {
        lock.unlock();
        SetLastError(VELDRAN_ERROR_ABORTED);
        return 0;
    }
    --eventsLeft;
    ++counter;
    const int32_t bytes = ppiCount * (scheme == VELDRAN_SCHEME_3_BYTES ? 3 : 1);
    std::memset(data, counter, static_cast<std::size_t>(bytes));
    return 1;
}

EXPORT int32_t VELDRAN_CALL AbortRequest(int32_t card)
{
    log("AbortRequest", card);
    {
        const std::lock_guard lock(mutex);
        if (waiting)
            abortRequested = true;
    }
    aborted.notify_all();
    return 1;
}
