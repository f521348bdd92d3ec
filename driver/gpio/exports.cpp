// The C entry points of the GPIO driver: the five VELDRAN functions and
// VeldranGpioLostEvents. Failures leave their code in errno as the last thing
// before returning 0.
#include "Cards.h"
#include "veldran.h"
#include "veldran_gpio.h"

#include <cerrno>

// C linkage keeps the names unmangled, and default visibility exports them even if the library is
// built with hidden symbols.
#define VGPIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::int32_t Result(std::uint32_t error) noexcept
{
    // On success errno is left as it was, so callers should read it only after a 0.
    if (error != 0) {
        errno = static_cast<int>(error);
        return 0;
    }
    return 1;
}

vgpio::Card *Find(std::int32_t card)
{
    // The first entry point to get here builds the card list. The pointer stays owned by that
    // list, and callers must not delete it.
    const auto &cards = vgpio::Cards();
    return card >= 0 && static_cast<std::size_t>(card) < cards.size() ? cards[card].get() : nullptr;
}

} // namespace

VGPIO_EXPORT int32_t VELDRAN_CALL GetNumCards(void)
{
    // A configuration that is not valid still counts as one card, through which its error can be
    // queried.
    return static_cast<int32_t>(vgpio::Cards().size());
}

VGPIO_EXPORT int32_t VELDRAN_CALL QueryCardInfo(int32_t card, uint32_t *deviceId, void *reserved,
                                                int32_t *nameSize, char *name)
{
    vgpio::Card *const found = Find(card);
    if (found == nullptr)
        return Result(VGPIO_E_NO_CARD);
    // These checks must come before the call below, which dereferences deviceId and nameSize.
    if (deviceId == nullptr || reserved != nullptr || nameSize == nullptr || name == nullptr)
        return Result(VGPIO_E_INVALID);
    return Result(found->QueryInfo(*deviceId, *nameSize, name));
}

VGPIO_EXPORT int32_t VELDRAN_CALL SetCOSScheme(int32_t card, uint32_t scheme)
{
    vgpio::Card *const found = Find(card);
    return Result(found == nullptr ? VGPIO_E_NO_CARD : found->SetScheme(scheme));
}

VGPIO_EXPORT int32_t VELDRAN_CALL COSWaitForIRQ(int32_t card, int32_t ppiCount, uint8_t *data)
{
    vgpio::Card *const found = Find(card);
    return Result(found == nullptr ? VGPIO_E_NO_CARD : found->Wait(ppiCount, data));
}

VGPIO_EXPORT int32_t VELDRAN_CALL AbortRequest(int32_t card)
{
    vgpio::Card *const found = Find(card);
    if (found == nullptr)
        return Result(VGPIO_E_NO_CARD);
    // Abort reports nothing back, so an unknown card is the only failure here.
    found->Abort();
    return 1;
}

VGPIO_EXPORT int32_t VeldranGpioLostEvents(int32_t card, uint64_t *lost)
{
    vgpio::Card *const found = Find(card);
    if (found == nullptr)
        return Result(VGPIO_E_NO_CARD);
    if (lost == nullptr)
        return Result(VGPIO_E_INVALID);
    *lost = found->LostEvents();
    return 1;
}
