#pragma once

#include <cstdio>
#include <string>
#include <utility>

// Wrong usage of a program: one line on standard error, "PROGRAM: WHAT. See
// PROGRAM --help.", and this exit status.
constexpr int exitUsage = 2;

inline std::string UsageLine(const std::string &program, std::string what)
{
    if (!what.empty() && what.back() == '.')
        what.pop_back();
    return program + ": " + what + ". See " + program + " --help.\n";
}

inline int RefuseUsage(const char *program, std::string what)
{
    std::fputs(UsageLine(program, std::move(what)).c_str(), stderr);
    return exitUsage;
}
