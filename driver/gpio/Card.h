#pragma once

// One card of the GPIO driver: a chip, the lines its scheme watches, the
// ports' bytes kept from their edges, and the one wait that may be pending
// on it, which AbortRequest ends through an eventfd.

#include "Chip.h"
#include "Config.h"
#include "LineRequest.h"
#include "UniqueFd.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vgpio {

class Card {
public:
    Card(const CardConfig &config, LostEvents lostEvents);
    // A card that stands for an error (a configuration that is not valid).
    explicit Card(std::uint32_t error);

    // Each returns 0 or the error code.
    std::uint32_t QueryInfo(std::uint32_t &deviceId, std::int32_t &nameSize, char *name) const;
    std::uint32_t SetScheme(std::uint32_t scheme);
    std::uint32_t Wait(std::int32_t ppiCount, std::uint8_t *data);
    void Abort();
    std::uint64_t LostEvents() const noexcept { return lost_.load(); }

private:
    std::uint32_t WaitForEdge(std::int32_t ppiCount, std::uint8_t *data);
    LineRequest *Earliest();
    void SetLine(std::uint32_t offset, bool high);
    void DrainAbort() const;

    Chip chip_;
    std::uint32_t debounceUs_ = 0;
    vgpio::LostEvents lostMode_ = LostEvents::fail;
    LineMap lines_{};
    std::vector<std::int16_t> bitOfLine_; // the chip's line offset to its bit, or -1
    UniqueFd abort_;                      // eventfd, written by Abort

    mutable std::mutex mutex_;
    bool pending_ = false;     // a wait is in progress
    std::uint32_t scheme_ = 0; // 0: none set
    // Written only by SetScheme with no wait pending; then used by the wait alone.
    std::vector<LineRequest> requests_;
    std::array<std::uint8_t, kPpis * kPorts> ports_{};
    std::atomic<std::uint64_t> lost_{0};
};

} // namespace vgpio
