/*
 * Writes a watch as a VCD waveform: Begin declares one wire per input bit plus "event" and "same",
 * and gives their values at time 0. Event then writes only what differs from the levels remembered
 * since the last one, under a time that keeps rising. End adds a last time and the summary as
 * comments. Begin must come first, as it resets the remembered levels to match the values it
 * writes.
 */
#include "VcdWriter.h"

#include "RecordText.h"
#include "Words.h"

#include <algorithm>
#include <charconv>

namespace {

using std::chrono::microseconds;

// A signal's identifier: one printable character, "#" (a time) and "$" (a
// keyword) left out for the readers that look at a token's first character
// only. The inputs first (byte x 8 + bit), then event and same: 74 at most.
char signalId(std::size_t signal)
{
    // Signals 0 and 1 are "!" and the double quote; from 2 on, the added 2 jumps over "#" and "$",
    // so 2 is "%" and 73 is "l".
    return static_cast<char>('!' + signal + (signal >= 2 ? 2 : 0));
}

// Text from outside in a comment, which ends at the first "$end": printable
// ASCII as it stands, "\" as "\\", and "$" and every byte of its UTF-8
// outside printable ASCII as "\xHH" (the scenarios' own escapes). The file
// stays ASCII, as GTKWave needs: its reader takes a word that begins with a
// byte from 0x80 on for the end of the file.
QByteArray commentText(const QString &text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        // Doubled, so that a backslash in the text can't be taken for the start of an escape.
        if (c == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F && c != '$') {
            out += c;
        } else {
            // "a$b" becomes "a\x24b", so no "$end" in the text can close the comment early.
            out += "\\x";
            out += HexDigits[byte >> 4];
            out += HexDigits[byte & 0x0F];
        }
    }
    return out;
}

QByteArray wallClockText(std::chrono::system_clock::time_point time)
{
    QByteArray text;
    AppendWallClock(text, time);
    return text;
}

QByteArray secondsText(microseconds time)
{
    QByteArray text;
    AppendSeconds(text, time);
    return text;
}

// A one-bit change has no space between value and identifier: "1!".
void appendBit(QByteArray &out, bool level, std::size_t signal)
{
    out += level ? '1' : '0';
    out += signalId(signal);
    out += '\n';
}

QByteArray count(std::uint64_t value)
{
    return QByteArray::number(static_cast<qulonglong>(value));
}

QByteArray reasonText(TEndReason reason)
{
    const std::string_view name = EndReasonName(reason);
    // The length is passed along because a string view need not end in a NUL.
    return {name.data(), static_cast<qsizetype>(name.size())};
}

} // namespace

QByteArray VcdInputName(const TWatchLayout &layout, std::size_t byte, int bit)
{
    return layout.PortName(byte) + QByteArray::number(bit);
}

TVcdWriter::TVcdWriter(const TWatchSetup &setup)
    : setup_(setup), bytes_(setup.layout.WatchedBytes())
{
}

void TVcdWriter::Begin(QByteArray &out, const TWatchBegin &begin)
{
    // The two extra signals follow the inputs: with 3 watched bytes the inputs are 0 to 23, event
    // is 24 and same is 25. Event works out the same numbers from bytes_.
    const std::size_t event = bytes_ * 8;
    out += "$date " + wallClockText(begin.wallClock) + " $end\n$version cos-tester $end\n";
    out += "$comment card " + QByteArray::number(setup_.card) + ", scheme "
           + commentText(setup_.scheme) + ", " + count(setup_.layout.Ppis())
           + (setup_.layout.Ppis() == 1 ? " PPI" : " PPIs") + "; watch " + count(begin.watch)
           + " began at " + wallClockText(begin.wallClock);
    if (!begin.cardLine.isEmpty())
        out += " on " + commentText(begin.cardLine);
    out += " $end\n$timescale 1us $end\n$scope module card" + QByteArray::number(setup_.card)
           + " $end\n";
    for (std::size_t byte = 0; byte < bytes_; ++byte) {
        out += "$scope module " + setup_.layout.PortName(byte) + " $end\n";
        // Bit 0 comes first, and the identifier is byte x 8 + bit, as in Event; the two must agree
        // or changes would land on other wires.
        for (int bit = 0; bit < 8; ++bit)
            out += QByteArray("$var wire 1 ") + signalId(byte * 8 + static_cast<std::size_t>(bit))
                   + ' ' + VcdInputName(setup_.layout, byte, bit) + " $end\n";
        out += "$upscope $end\n";
    }
    out += QByteArray("$var wire 1 ") + signalId(event) + " event $end\n$var wire 1 "
           + signalId(event + 1) + " same $end\n$upscope $end\n$enddefinitions $end\n#0\n"
           + "$dumpvars\n";
    // The inputs are unknown until the first event reports them.
    for (std::size_t signal = 0; signal < event; ++signal)
        out += QByteArray("x") + signalId(signal) + '\n';
    out += QByteArray("0") + signalId(event) + "\n0" + signalId(event + 1) + "\n$end\n";
    // Matches the values just written, and lets the writer begin another watch without levels left
    // over from the last.
    inputs_ = {};
    anyEvent_ = false;
    lastTime_ = 0;
    eventLevel_ = false;
    sameLevel_ = false;
}

void TVcdWriter::appendNextTime(QByteArray &out, microseconds since)
{
    // Times strictly increase, so events in the same microsecond stay apart: two at 500 and one at
    // 501 are written as 500, 501 and 502. A time can therefore run slightly ahead of the real
    // one.
    lastTime_ = std::max<std::int64_t>(since.count(), lastTime_ + 1);
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, lastTime_);
    (void)error; // 24 characters hold any 64-bit number
    out += '#';
    out.append(text, end - text);
    out += '\n';
}

void TVcdWriter::Event(QByteArray &out, const TEventRecord &event)
{
    appendNextTime(out, event.since);
    // Bytes past the layout are ignored; when data is short, the remaining inputs keep their last
    // written level.
    const std::size_t bytes = std::min(bytes_, event.data.size());
    for (std::size_t byte = 0; byte < bytes; ++byte) {
        const std::uint8_t value = event.data[byte];
        // The first event writes all eight bits, to replace the unknowns. Later ones write the
        // differences: 0x05 then 0x06 gives 0x03, so bit 0 falls and bit 1 rises.
        const auto changed = static_cast<std::uint8_t>(anyEvent_ ? value ^ inputs_.at(byte) : 0xFF);
        for (int bit = 0; bit < 8; ++bit) {
            if ((changed >> bit & 1) != 0)
                appendBit(out, (value >> bit & 1) != 0, byte * 8 + static_cast<std::size_t>(bit));
        }
        inputs_.at(byte) = value;
    }
    anyEvent_ = true;
    // The level flips at each event, so even one that changes no input leaves an edge in the
    // waveform.
    eventLevel_ = !eventLevel_;
    appendBit(out, eventLevel_, bytes_ * 8);
    // A first event has nothing before it to equal, so it never counts as the same.
    const bool same = event.change != nullptr && !event.change->first && event.change->same;
    // Written on a change of level only: a run of equal events raises it once, and the next
    // different event lowers it.
    if (same != sameLevel_) {
        sameLevel_ = same;
        appendBit(out, same, bytes_ * 8 + 1);
    }
}

void TVcdWriter::End(QByteArray &out, const TWatchEnd &end)
{
    // Stretches the waveform to the end of the watch, past the last event.
    appendNextTime(out, end.since);
    if (!end.message.isEmpty())
        out += "$comment " + commentText(end.message) + " $end\n";
    const TWatchSummary &summary = end.summary;
    out += "$comment " + count(summary.events) + " events in " + secondsText(summary.duration)
           + " s, mean " + QByteArray::number(summary.meanRate, 'f', 1) + " events/s, peak "
           + QByteArray::number(summary.peakRate, 'f', 1) + " events/s, "
           + count(summary.sameEvents) + " with no visible change; ended by "
           + reasonText(end.Reason());
    // The status is optional and is left out of the comment when there is none.
    if (const auto status = end.ExitStatus())
        out += ", exit status " + QByteArray::number(*status);
    out += " $end\n";
}
