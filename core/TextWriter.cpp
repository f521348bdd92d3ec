/*
 * Writes each event as one tab-separated line: times, number, the bytes of each PPI, then the
 * change. Event cuts the data and the change masks into PPIs with the same helper, so the columns
 * line up. Nothing is kept between events.
 */
#include "TextWriter.h"

#include "RecordText.h"
#include "Texts.h"

#include <algorithm>

TTextWriter::TTextWriter(const TWatchSetup &setup)
    : realtime_(setup.realtime), ppis_(setup.layout.Ppis()), perPPI_(setup.layout.BytesPerPPI())
{
}

void TTextWriter::Begin(QByteArray &, const TWatchBegin &) {}

void TTextWriter::times(QByteArray &out, std::chrono::microseconds since,
                        std::chrono::system_clock::time_point wallClock) const
{
    AppendSeconds(out, since);
    if (realtime_) {
        out += '\t';
        AppendWallClock(out, wallClock);
    }
}

// Clamped at both ends, so short data gives short or empty spans: 4 bytes at 3 per PPI give 3, 1
// and 0.
std::span<const std::uint8_t> TTextWriter::ppiBytes(std::span<const std::uint8_t> bytes,
                                                    std::size_t ppi) const
{
    const std::size_t from = std::min(bytes.size(), ppi * perPPI_);
    return bytes.subspan(from, std::min(perPPI_, bytes.size() - from));
}

void TTextWriter::Event(QByteArray &out, const TEventRecord &event)
{
    // Bytes beyond the watch's own layout are dropped.
    const std::span<const std::uint8_t> data =
        event.data.first(std::min(event.data.size(), ppis_ * perPPI_));
    const TEventChange &change = *event.change;
    times(out, event.since, event.wallClock);
    out += "\t#";
    AppendNumber(out, event.number);
    for (std::size_t ppi = 0; ppi < ppis_; ++ppi) {
        // Three characters a byte leave room for two digits and a space.
        char text[3 * maxEventBytes];
        out += '\t';
        out.append(text, static_cast<qsizetype>(PPIDataChars(ppiBytes(data, ppi), text)));
    }
    out += '\t';
    if (change.first) {
        out += "first";
    } else if (change.same) {
        out += "same";
    } else {
        for (std::size_t ppi = 0; ppi < ppis_; ++ppi) {
            out += ppi == 0 ? "+" : " +";
            // The masks are cut to the bytes this PPI really has. A byte going from 01 to 03 gives
            // "+02-00".
            AppendHex(out, ppiBytes(change.rising, ppi).first(ppiBytes(data, ppi).size()));
            out += '-';
            AppendHex(out, ppiBytes(change.falling, ppi).first(ppiBytes(data, ppi).size()));
        }
    }
    out += '\n';
}

void TTextWriter::End(QByteArray &out, const TWatchEnd &end)
{
    times(out, end.since, end.wallClock);
    out += '\t';
    out += end.message.toUtf8();
    out += '\n';
}
