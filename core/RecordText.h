#pragma once

// The pieces every record format writes: numbers, times and quoted text,
// appended to a record without a temporary.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <span>

// A whole number.
void AppendNumber(QByteArray &out, std::uint64_t value);

// Seconds with microseconds: "12.000250".
void AppendSeconds(QByteArray &out, std::chrono::microseconds time);

// ISO 8601 in UTC, to the microsecond: "2026-12-16T17:00:00.123456Z".
void AppendWallClock(QByteArray &out, std::chrono::system_clock::time_point time);

// Two upper-case hexadecimal digits per byte: "0A", "0AFF3C".
void AppendHex(QByteArray &out, std::span<const std::uint8_t> bytes);

// A JSON string: quotes, backslashes and control characters escaped.
void AppendJsonString(QByteArray &out, const QString &text);
