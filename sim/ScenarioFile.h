#pragma once

#include <string>

namespace vsim {

// A scenario file's bytes, or why it is refused: it cannot be opened or read,
// is not a regular file (a FIFO, socket, device or directory is refused at
// once, never waited on) or is larger than the format allows.
struct ScenarioFile {
    std::string text;
    std::string problem; // empty: text holds the whole file
};

ScenarioFile readScenarioFile(const std::string &path);

} // namespace vsim
