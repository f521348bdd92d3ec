/*
 * Formats numbers, times, bytes and quoted text straight onto the end of the caller's buffer.
 * Fixed local arrays hold the digits, and the larger pieces are built from the smaller: seconds
 * from a whole number, a JSON escape from a hexadecimal byte.
 */
#include "RecordText.h"

#include "Words.h"

#include <charconv>
#include <cstdio>

void AppendNumber(QByteArray &out, std::uint64_t value)
{
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    (void)error; // 24 digits hold any 64-bit number
    out.append(text, end - text);
}

void AppendSeconds(QByteArray &out, std::chrono::microseconds time)
{
    const auto count = time.count();
    const auto magnitude = static_cast<std::uint64_t>(count < 0 ? -count : count);
    // The sign is written apart from the digits, or -0.5 s, whose whole part is 0, would lose it.
    if (count < 0)
        out += '-';
    AppendNumber(out, magnitude / 1'000'000);
    // No terminating NUL: all seven characters are appended.
    char fraction[7] = {'.', '0', '0', '0', '0', '0', '0'};
    auto rest = magnitude % 1'000'000;
    // Filled from the right, so leading zeros stay: 250 gives ".000250".
    for (int digit = 6; digit > 0; --digit, rest /= 10)
        fraction[digit] = static_cast<char>('0' + rest % 10);
    out.append(fraction, sizeof fraction);
}

void AppendWallClock(QByteArray &out, std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the time of day positive before 1970 too.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<microseconds>(time - day)};
    char text[40];
    const int length = std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()),
        static_cast<long long>(clock.subseconds().count()));
    out.append(text, length);
}

void AppendHex(QByteArray &out, std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t byte : bytes) {
        out += HexDigits[byte >> 4];
        out += HexDigits[byte & 0x0F];
    }
}

void AppendJsonString(QByteArray &out, const QString &text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        // Unsigned, or UTF-8 bytes from 0x80 on could compare as negative and be escaped as
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            AppendHex(out, std::span(&byte, 1));
        } else {
            out += c;
        }
    }
    out += '"';
}
