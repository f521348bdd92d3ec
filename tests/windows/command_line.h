/* The command line of this program after its first `skip` words (its own
 * name, its options), as CreateProcessW takes it: the words as written,
 * quotes and all. */
#pragma once

#include <windows.h>

static inline const wchar_t *after_words(int skip)
{
    const wchar_t *line = GetCommandLineW();
    for (int word = 0; word < skip; ++word) {
        int quoted = 0;
        while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
            if (*line == L'"')
                quoted = !quoted;
            ++line;
        }
        while (*line == L' ' || *line == L'\t')
            ++line;
    }
    return line;
}
