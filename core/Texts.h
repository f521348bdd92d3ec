#pragma once

// The texts the window shows, built from the driver's numbers.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

// Upper-case hexadecimal, zero-padded on the left to at least minDigits.
QString HexText(std::uint32_t value, int minDigits);

// One event's bytes of one PPI, "0A" or "0A FF 3C", into out without
// allocating: the characters written (at most out.size(); 3 x bytes - 1 fit).
std::size_t PPIDataChars(std::span<const std::uint8_t> bytes, std::span<char> out) noexcept;

// The card's name from the query's buffer and returned NameSize: the first
// NameSize - 1 characters as they stand when NameSize is in range; empty for
// 0 or less; up to the first NUL when it exceeds the buffer. The bytes are
// decoded with the system's 8-bit encoding (the ANSI code page on Windows,
// UTF-8 elsewhere), and every control character (C0, DEL, C1), format
// character (such as U+202E) and line or paragraph separator is shown as
// U+FFFD, so that nothing in a name hides, reorders or splits its line.
QString CardNameText(std::span<const char> buffer, std::int32_t nameSize);

// "[i] " + text: one line of the card list.
QString CardLineText(std::int32_t index, const QString &text);

// The status text when the driver refused the scheme at Go: "Error 50 from
// SetCOSScheme." (error codes are always unsigned decimal numbers).
QString SchemeRefusedMessage(std::uint32_t code);

// The status text for the code that ended a watch: "IRQ request aborted."
// and the like.
QString EndMessage(std::uint32_t lastError);

// The status text when the driver did not end a watch's wait within
// driverEndLimit, and the watch was given up.
QString DriverDidNotEndMessage();

// The status text when the system refused to start a watch's thread.
QString ThreadNotStartedMessage();

// The end of a watch that the window's close ended before the watcher's
// last report came (the log's last record of it).
QString WindowClosedMessage();
