#pragma once

// A GPIO chip as a card: its device file opened, its label, line count and
// a stable identifier, or the error that opening it gave.

#include "Config.h"
#include "UniqueFd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vgpio {

// The error code for errno after a failed system call (1 is the pending
// wait's code, so EPERM becomes EACCES).
std::uint32_t SystemError(int error) noexcept;

// /dev/gpiochipN, in number order.
std::vector<std::string> ChipPaths();

struct Chip {
    UniqueFd fd;
    std::uint32_t error = 0; // nonzero: the chip could not be opened
    std::string label;
    std::uint32_t lines = 0;
    std::uint32_t id = 0;
};

Chip OpenChip(const CardConfig &card);

} // namespace vgpio
