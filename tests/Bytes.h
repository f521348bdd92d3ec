#pragma once

#include <QByteArray>

#include <cstddef>

// A literal's bytes, NULs included.
template <std::size_t N>
QByteArray bytes(const char (&text)[N])
{
    return {text, static_cast<qsizetype>(N - 1)};
}
