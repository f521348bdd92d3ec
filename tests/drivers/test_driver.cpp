// Stand-in card driver libraries for tests of the real program, swapped in
// with LD_LIBRARY_PATH like any other libveldran.so. Three cards, every
// scheme accepted, and AbortRequest ignored; SetCOSScheme and AbortRequest
// are written to the file that TEST_DRIVER_LOG names, one line per call
// ("SetCOSScheme CARD CODE", "AbortRequest CARD"):
//   TEST_DRIVER_DEAF   COSWaitForIRQ never returns.
//   TEST_DRIVER_SERIAL as DEAF, in a driver that serialises its calls: the
//                      wait holds the card's lock, and AbortRequest waits
//                      for that lock, so it never returns either once a
//                      wait is pending.
//   TEST_DRIVER_STORM  COSWaitForIRQ returns a fresh event at once, always.
//   TEST_DRIVER_MANY   as STORM, but GetNumCards reports INT32_MAX cards.
//   TEST_DRIVER_RUDE   as STORM, within the contract but rude: a successful
//                      wait leaves errno at EINTR (it means something only
//                      after a failure), and a thread of the driver's own,
//                      started at load, takes any signal sent to the process.
//   TEST_DRIVER_OPENS  as STORM, and at load, as a real driver opens its
//                      device, opens the file that TEST_DRIVER_DEVICE names
//                      and keeps it open.
//   TEST_DRIVER_LACKS_<function>  as STORM, without that function.
#include "veldran.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef TEST_DRIVER_RUDE
#include <thread>

#include <unistd.h>
#endif
#ifdef TEST_DRIVER_OPENS
#include <fcntl.h>
#endif

#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef TEST_DRIVER_LACKS_GetNumCards
EXPORT int32_t VELDRAN_CALL GetNumCards(void)
{
#ifdef TEST_DRIVER_MANY
    return INT32_MAX;
#else
    return 3;
#endif
}
#endif

#ifndef TEST_DRIVER_LACKS_QueryCardInfo
EXPORT int32_t VELDRAN_CALL QueryCardInfo(int32_t card, uint32_t *deviceId, void *,
                                          int32_t *nameSize, char *name)
{
    static const char cardName[] = TEST_DRIVER_NAME;
    std::memcpy(name, cardName, sizeof cardName);
    *nameSize = sizeof cardName;
    *deviceId = 0x7E50 + static_cast<uint32_t>(card);
    return 1;
}
#endif

namespace {
std::atomic<uint32_t> scheme{VELDRAN_SCHEME_1_BYTE};

template <class... Values>
void logCall(const char *format, Values... values)
{
    if (const char *const path = std::getenv("TEST_DRIVER_LOG")) {
        if (std::FILE *const log = std::fopen(path, "a")) {
            std::fprintf(log, format, values...);
            std::fclose(log);
        }
    }
}

#ifdef TEST_DRIVER_RUDE
// Blocks no signal, and is the first thread the process has besides the
// main one.
const bool rudeThreadStarted = [] {
    std::thread([] {
        for (;;)
            ::pause();
    }).detach();
    return true;
}();
#endif

#ifdef TEST_DRIVER_SERIAL
// The one lock of the driver's calls. Never destroyed: the process may end
// while a call holds it.
std::mutex &cardLock()
{
    static auto *const lock = new std::mutex;
    return *lock;
}
#endif

#ifdef TEST_DRIVER_OPENS
// Opened while the library is loaded, before the program's main; the
// descriptor's number is the lowest free one.
const int device = [] {
    const char *const path = std::getenv("TEST_DRIVER_DEVICE");
    return path != nullptr ? ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
}();
#endif
} // namespace

#ifndef TEST_DRIVER_LACKS_SetCOSScheme
EXPORT int32_t VELDRAN_CALL SetCOSScheme(int32_t card, uint32_t code)
{
    logCall("SetCOSScheme %d 0x%08X\n", static_cast<int>(card), static_cast<unsigned>(code));
    scheme = code;
    return 1;
}
#endif

#ifndef TEST_DRIVER_LACKS_COSWaitForIRQ
EXPORT int32_t VELDRAN_CALL COSWaitForIRQ(int32_t, int32_t ppiCount, uint8_t *data)
{
#if defined(TEST_DRIVER_DEAF) || defined(TEST_DRIVER_SERIAL)
    (void)ppiCount;
    (void)data;
#ifdef TEST_DRIVER_SERIAL
    const std::lock_guard card(cardLock());
#endif
    // Never destroyed: the process may end while a wait is blocked here.
    static auto *const neverSignalled = new std::pair<std::mutex, std::condition_variable>;
    std::unique_lock lock(neverSignalled->first);
    neverSignalled->second.wait(lock, [] { return false; });
    return 0;
#else
    static thread_local uint8_t counter = 0;
    ++counter;
    const int32_t perPPI = scheme == VELDRAN_SCHEME_3_BYTES ? 3 : 1;
    for (int32_t i = 0; i < ppiCount * perPPI; ++i)
        data[i] = counter;
#ifdef TEST_DRIVER_RUDE
    errno = EINTR;
#endif
    return 1;
#endif
}
#endif

#ifndef TEST_DRIVER_LACKS_AbortRequest
EXPORT int32_t VELDRAN_CALL AbortRequest(int32_t card)
{
    logCall("AbortRequest %d\n", static_cast<int>(card));
#ifdef TEST_DRIVER_SERIAL
    const std::lock_guard lock(cardLock());
#endif
    return 1;
}
#endif
