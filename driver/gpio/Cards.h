#pragma once

// The process's cards, made once, at the first call, from the configuration.

#include "Card.h"

#include <memory>
#include <vector>

namespace vgpio {

const std::vector<std::unique_ptr<Card>> &Cards();

} // namespace vgpio
