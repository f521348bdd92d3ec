#pragma once

// Scenario files for the simulated driver: the cards and what they do, one
// card a line. See the README for the format.

#include "veldran_sim.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsim {

struct ScenarioError {
    int line; // 0: the file as a whole
    std::string what;
};

struct ParsedScenario {
    std::vector<vsim_card> cards;
    std::optional<ScenarioError> error; // set: the scenario is refused
};

constexpr std::size_t maxScenarioLine = 256;
constexpr std::size_t maxScenarioFile = std::size_t{64} * 1024;

ParsedScenario parseScenario(std::string_view text);

// The cards of the scenario file at path, or no cards when it is refused;
// a refusal is printed to standard error with the file's name and line.
std::vector<vsim_card> loadScenario(const std::string &path);

} // namespace vsim
