#pragma once

#include "Words.h"

#include <concepts>
#include <cstdio>
#include <string>
#include <string_view>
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

// Wrong usage found while the arguments are read, thrown to where the
// program refuses it (RefuseUsage).
struct UsageError {
    std::string what;
};

// A number argument (decimal or 0x hexadecimal, as ParseNumber reads it)
// from min to max; otherwise a UsageError "bad WHAT 'WORD'".
template <std::integral Number>
Number NumberArgument(std::string_view word, std::string_view what, Number min, Number max)
{
    const auto value = ParseNumber<Number>(word);
    if (!value || *value < min || *value > max)
        throw UsageError{"bad " + std::string(what) + " '" + std::string(word) + "'"};
    return *value;
}
