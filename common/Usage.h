#pragma once

#include <cstdio>
#include <string>

// Wrong usage of a program: one line on standard error, "PROGRAM: WHAT. See
// PROGRAM --help.", and this exit status.
constexpr int exitUsage = 2;

inline int RefuseUsage(const char *program, std::string what)
{
    if (!what.empty() && what.back() == '.')
        what.pop_back();
    std::fprintf(stderr, "%s: %s. See %s --help.\n", program, what.c_str(), program);
    return exitUsage;
}
