#pragma once

// What the simulated driver tells the person running the program, on
// standard error, under the driver's own name.

#include <cstdio>
#include <string>

namespace vsim {

inline void report(const std::string &what)
{
    std::fprintf(stderr, "simulated VELDRAN driver: %s\n", what.c_str());
}

} // namespace vsim
