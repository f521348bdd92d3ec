#pragma once

// What the simulated driver tells the person running the program, on
// standard error, under the driver's own name.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace vsim {

// A word from outside (a file's name, a word of a scenario) as it may be
// shown on a terminal: printable ASCII as it stands, every other byte (and
// the backslash) as \xHH; at most maxBytes bytes of it, then "...".
inline std::string shownWord(std::string_view word, std::size_t maxBytes = std::string_view::npos)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string shown;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (i == maxBytes)
            return shown + "...";
        const auto c = static_cast<unsigned char>(word[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 0x0F];
        }
    }
    return shown;
}

inline void report(const std::string &what)
{
    std::fprintf(stderr, "simulated VELDRAN driver: %s\n", what.c_str());
}

} // namespace vsim
