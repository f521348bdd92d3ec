/*
 * Keeps the latest text of each line with a pending flag: Set overwrites both, and Show passes on
 * only the pending lines.
 */
#include "ReadoutLines.h"

#include "Texts.h"

#include "ReadoutLine.h"

#include <algorithm>

TReadoutLines::TReadoutLines(const std::array<TReadoutLine *, 3> &lines) : labels_(lines) {}

void TReadoutLines::Set(std::size_t ppi, std::span<const std::uint8_t> bytes) noexcept
{
    Line &line = lines_.at(ppi);
    // The cut keeps the text within its buffer, which has three characters per byte less one: 8
    // for 3 bytes.
    line.length =
        PPIDataChars(bytes.first(std::min(bytes.size(), std::size_t{maxBytesPerPPI})), line.text);
    line.pending = true;
}

bool TReadoutLines::Show()
{
    bool shown = false;
    for (std::size_t ppi = 0; ppi < lines_.size(); ++ppi) {
        Line &line = lines_.at(ppi);
        if (!std::exchange(line.pending, false))
            continue;
        labels_.at(ppi)->SetLine(
            QString::fromLatin1(line.text.data(), static_cast<qsizetype>(line.length)));
        shown = true;
    }
    return shown;
}
