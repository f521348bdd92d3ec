#pragma once

// One request of the kernel's GPIO uAPI v2: up to 64 lines of a chip as
// inputs with both edges, the edge events read from it in order of their
// sequence numbers, and the gaps between those numbers.

#include "UniqueFd.h"

#include <cstdint>
#include <span>
#include <vector>

#include <linux/gpio.h>

namespace vgpio {

class LineRequest {
public:
    static constexpr std::size_t kMaxLines = GPIO_V2_LINES_MAX;

    // Requests offsets (at most kMaxLines) of the chip behind chipFd; error
    // is 0 or the system's code.
    LineRequest(int chipFd, std::span<const std::uint32_t> offsets, std::uint32_t debounceUs,
                std::uint32_t &error);

    int fd() const noexcept { return fd_.get(); }
    const std::vector<std::uint32_t> &offsets() const noexcept { return offsets_; }

    // The lines' current values, bit i for offsets()[i]; 0 or the error.
    std::uint32_t ReadValues(std::uint64_t &bits) const;

    // Takes in what the kernel has ready (after poll() said so); 0 or the error.
    std::uint32_t Fill();

    // The oldest event not taken yet, or nullptr.
    const gpio_v2_line_event *Head() const noexcept
    {
        return head_ < events_.size() ? &events_[head_] : nullptr;
    }
    // The change in lost edges that Head() shows, once (0 after that): the gap in sequence
    // numbers before it, or -1 for an event that came after one with a later
    // number (counted as lost when that one came).
    std::int64_t TakeGap() noexcept;
    void Pop() noexcept
    {
        ++head_;
        headCounted_ = false;
    }

private:
    UniqueFd fd_;
    std::vector<std::uint32_t> offsets_;
    std::vector<gpio_v2_line_event> events_;
    std::size_t head_ = 0;
    std::uint64_t nextSeqno_ = 1;
    bool headCounted_ = false;
};

} // namespace vgpio
