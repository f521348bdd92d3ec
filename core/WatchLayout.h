#pragma once

#include "Schemes.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The most bytes an event holds: three PPIs of three ports.
constexpr std::size_t maxEventBytes = 9;

// What a watch watches: its PPIs, the bytes (ports) each reports, and so
// its watched bytes, PPI by PPI, port by port. Every writer, the view, the
// criteria and the analysis take these and the ports' names from here, so
// that they agree: a port is "ppi0_A" in the records (a CSV column, a VCD
// scope), "PPI 0 port A" where a person reads it, its bits are listed bit 0
// first, and a watch never holds more than maxEventBytes.
class TWatchLayout {
public:
    constexpr TWatchLayout() noexcept = default;
    // Counts out of range are cut to what an event can hold.
    constexpr TWatchLayout(std::int32_t ppiCount, std::int32_t bytesPerPPI) noexcept
        : ppis_(static_cast<std::size_t>(std::clamp(ppiCount, 0, 3))),
          perPPI_(static_cast<std::size_t>(std::clamp(bytesPerPPI, 1, maxBytesPerPPI)))
    {
    }

    // The PPIs watched, 0 to 3.
    [[nodiscard]] constexpr std::size_t Ppis() const noexcept { return ppis_; }
    // The bytes each PPI reports, 1 or 3 (at least 1, whatever was given).
    [[nodiscard]] constexpr std::size_t BytesPerPPI() const noexcept { return perPPI_; }
    // The bytes of an event that the watch reads: PPIs x ports.
    [[nodiscard]] constexpr std::size_t WatchedBytes() const noexcept
    {
        return std::min(ppis_ * perPPI_, maxEventBytes);
    }
    [[nodiscard]] constexpr std::size_t WatchedBits() const noexcept { return WatchedBytes() * 8; }

    // A watched byte's PPI and port letter ('A' to 'C').
    [[nodiscard]] constexpr std::size_t PpiOf(std::size_t byte) const noexcept
    {
        return byte / perPPI_;
    }
    [[nodiscard]] constexpr char PortOf(std::size_t byte) const noexcept
    {
        return static_cast<char>('A' + byte % perPPI_);
    }
    // The byte of a PPI's port (0 for A).
    [[nodiscard]] constexpr std::size_t ByteOf(std::size_t ppi, std::size_t port) const noexcept
    {
        return ppi * perPPI_ + port;
    }

    // The port's name in the records: "ppi0_A".
    [[nodiscard]] QByteArray PortName(std::size_t byte) const;
    // As a person reads it: "PPI 0 port A"; a bit of it: "PPI 0 port A bit 7".
    [[nodiscard]] QString PortTitle(std::size_t byte) const;
    [[nodiscard]] QString BitTitle(std::size_t byte, int bit) const;

    friend constexpr bool operator==(const TWatchLayout &, const TWatchLayout &) = default;

private:
    std::size_t ppis_ = 1;
    std::size_t perPPI_ = 1;
};

// The port's name in the records for a PPI and port letter: "ppi0_A".
QByteArray PortName(std::size_t ppi, char letter);
