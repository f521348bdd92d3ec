// The C entry points of the simulated driver: the five VELDRAN functions and
// the control interface. Failures leave their code in the calling thread's
// last-error value (the system's on Windows, errno elsewhere) as the last
// thing before returning 0, after every lock has been released.
#include "Instance.h"
#include "veldran.h"
#include "veldran_sim.h"

#ifdef _WIN32
#include <windows.h> // with NOMINMAX and WIN32_LEAN_AND_MEAN (CMakeLists.txt)
#define VSIM_EXPORT extern "C" __declspec(dllexport)
#else
#include <cerrno>
// Keeps the entry points in the library's symbol table even when the rest is built with hidden
// visibility.
#define VSIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

void setLastError(std::uint32_t code) noexcept
{
#ifdef _WIN32
    ::SetLastError(code);
#else
    // Codes above INT_MAX become negative here, and a caller gets the original back by casting
    // errno to uint32_t.
    errno = static_cast<int>(code);
#endif
}

// Turns a simulator outcome into the C convention. The simulator call is the argument, so it has
// finished before the last-error value is written.
std::int32_t result(const vsim::Error &error) noexcept
{
    // Tests whether a code is present, not its value: an error holding 0 would still return 0.
    if (error) {
        setLastError(*error);
        return 0;
    }
    return 1;
}

vsim::Simulator &sim()
{
    return vsim::simulator();
}

} // namespace

VSIM_EXPORT int32_t VELDRAN_CALL GetNumCards(void)
{
    return sim().numCards();
}

VSIM_EXPORT int32_t VELDRAN_CALL QueryCardInfo(int32_t card, uint32_t *deviceId, void *reserved,
                                               int32_t *nameSize, char *name)
{
    // Checked before the pointers are dereferenced into references below. A call refused here
    // never reaches the simulator, even when its card index is also bad.
    if (deviceId == nullptr || reserved != nullptr || nameSize == nullptr || name == nullptr)
        return result(VSIM_E_INVALID);
    return result(sim().queryCardInfo(card, *deviceId, *nameSize, name));
}

VSIM_EXPORT int32_t VELDRAN_CALL SetCOSScheme(int32_t card, uint32_t scheme)
{
    return result(sim().setScheme(card, scheme));
}

VSIM_EXPORT int32_t VELDRAN_CALL COSWaitForIRQ(int32_t card, int32_t ppiCount, uint8_t *data)
{
    // Blocks the calling thread for as long as the wait lasts. Judging ppiCount and data is left
    // to waitForEvent.
    return result(sim().waitForEvent(card, ppiCount, data));
}

VSIM_EXPORT int32_t VELDRAN_CALL AbortRequest(int32_t card)
{
    return result(sim().abort(card));
}

VSIM_EXPORT int32_t vsim_setup(const struct vsim_card *cards, int32_t count)
{
    // Null with count 0 passes and gives an empty span. A negative count must stop here, since the
    // cast to size_t would turn -1 into the largest size.
    if (count < 0 || (count > 0 && cards == nullptr))
        return result(VSIM_E_INVALID);
    return result(sim().setup({cards, static_cast<std::size_t>(count)}));
}

VSIM_EXPORT int32_t vsim_set_input(int32_t card, int32_t ppi, int32_t port, uint8_t value)
{
    // No Commit is given, so the default empty one applies and the change is made without asking;
    // the generator, storm and failing-wait calls below do the same.
    return result(sim().setInput(card, ppi, port, value));
}

VSIM_EXPORT int32_t vsim_set_inputs(int32_t card, const uint8_t inputs[VSIM_INPUTS])
{
    if (inputs == nullptr)
        return result(VSIM_E_INVALID);
    // The array parameter is really a pointer, so its length cannot be checked: the caller must
    // supply all nine bytes.
    return result(
        sim().setInputs(card, std::span<const uint8_t, VSIM_INPUTS>(inputs, VSIM_INPUTS)));
}

VSIM_EXPORT int32_t vsim_set_generator(int32_t card, uint32_t period_us)
{
    return result(sim().setGenerator(card, period_us));
}

VSIM_EXPORT int32_t vsim_set_storm(int32_t card, int32_t on)
{
    // Any nonzero value switches it on, 2 or -1 as well as 1.
    return result(sim().setStorm(card, on != 0));
}

VSIM_EXPORT int32_t vsim_fail_next_wait(int32_t card, uint32_t code)
{
    return result(sim().failNextWait(card, code));
}

VSIM_EXPORT int32_t vsim_refuse_schemes(int32_t card, uint32_t code)
{
    return result(sim().refuseSchemes(card, code));
}

VSIM_EXPORT int32_t vsim_ignore_aborts(int32_t card, int32_t on)
{
    return result(sim().ignoreAborts(card, on != 0));
}

VSIM_EXPORT int32_t vsim_hold_next_wait(int32_t card)
{
    return result(sim().holdNextWait(card));
}

VSIM_EXPORT int32_t vsim_get_stats(int32_t card, struct vsim_stats *out)
{
    if (out == nullptr)
        return result(VSIM_E_INVALID);
    return result(sim().stats(card, *out));
}

VSIM_EXPORT void vsim_get_bad_index_calls(struct vsim_bad_index_calls *out)
{
    // With no return value to report through, a null pointer is ignored and the last-error value
    // stays as it was.
    if (out != nullptr)
        *out = sim().badIndexCalls();
}

VSIM_EXPORT int32_t vsim_log_waits(int32_t card, uint32_t capacity)
{
    return result(sim().logWaits(card, capacity));
}

VSIM_EXPORT int32_t vsim_read_wait_log(int32_t card, struct vsim_wait_call *out, uint32_t capacity,
                                       uint32_t *count)
{
    // A null out is accepted only with capacity 0, where the span is empty; count is required in
    // either case.
    if ((out == nullptr && capacity > 0) || count == nullptr)
        return result(VSIM_E_INVALID);
    return result(sim().readWaitLog(card, {out, capacity}, *count));
}

VSIM_EXPORT int32_t vsim_wait_for(int32_t card, int32_t state, int32_t timeout_ms)
{
    // The range test relies on the states being consecutive, 0 to 2, and comes before the cast to
    // the enum. A timeout of 0 is allowed.
    if (state < VSIM_IDLE || state > VSIM_PENDING || timeout_ms < 0)
        return result(VSIM_E_INVALID);
    // Bypasses result: a time-out returns 0 without storing an error code, unlike the refusal
    // above.
    return sim().waitFor(card, static_cast<vsim_wait_state>(state),
                         std::chrono::milliseconds(timeout_ms))
               ? 1
               : 0;
}
