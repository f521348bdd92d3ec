#include "VcdWriter.h"

#include "RecordText.h"

#include <algorithm>

namespace {

// Text in a VCD comment, which ends at the first "$end": every "$" of it
// written as "\x24" and every "\" as "\\" (the scenario's own escapes), so
// that a card's name can end no comment and declare nothing.
QByteArray vcdText(const QString &text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '$')
            out += "\\x24";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

QByteArray wallClockText(std::chrono::system_clock::time_point time)
{
    QByteArray out;
    AppendWallClock(out, time);
    return out;
}

// The VCD identifier of a watched byte, and of the marker after them.
char vcdId(std::size_t variable)
{
    return static_cast<char>('!' + variable);
}

void appendVcdByte(QByteArray &out, std::uint8_t value, std::size_t variable)
{
    out += 'b';
    for (int bit = 7; bit >= 0; --bit)
        out += (value >> bit & 1) != 0 ? '1' : '0';
    out += ' ';
    out += vcdId(variable);
    out += '\n';
}

} // namespace

TVcdWriter::TVcdWriter(const TWatchSetup &setup) : setup_(setup), bytes_(WatchedBytes(setup)) {}

void TVcdWriter::Begin(QByteArray &out, const TWatchBegin &begin)
{
    const auto perPPI = static_cast<std::size_t>(std::max(setup_.bytesPerPPI, 1));
    out += "$date " + wallClockText(begin.wallClock) + " $end\n";
    out += "$version cos-watch $end\n";
    out += "$comment card " + QByteArray::number(setup_.card) + ", scheme "
           + setup_.scheme.toLatin1() + ", " + QByteArray::number(setup_.ppiCount) + " PPIs";
    if (!begin.cardLine.isEmpty())
        out += ", " + vcdText(begin.cardLine);
    out += " $end\n$timescale 1us $end\n$scope module card" + QByteArray::number(setup_.card)
           + " $end\n";
    for (std::size_t byte = 0; byte < bytes_; ++byte)
        out += "$var wire 8 " + QByteArray(1, vcdId(byte)) + ' '
               + PortName(byte / perPPI, PortLetter(byte, setup_.bytesPerPPI)) + " [7:0] $end\n";
    out += "$var wire 1 " + QByteArray(1, vcdId(bytes_)) + " same $end\n";
    out += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (std::size_t byte = 0; byte < bytes_; ++byte)
        out += "bxxxxxxxx " + QByteArray(1, vcdId(byte)) + '\n';
    out += "0" + QByteArray(1, vcdId(bytes_)) + "\n$end\n";
    if (!begin.cardLine.isEmpty())
        out += "$comment began at " + wallClockText(begin.wallClock) + " on "
               + vcdText(begin.cardLine) + " $end\n";
    now_ = 0;
    markerFall_ = -1;
}

void TVcdWriter::moveTo(QByteArray &out, std::int64_t time)
{
    const char marker = vcdId(bytes_);
    if (markerFall_ >= 0 && markerFall_ <= time) {
        if (markerFall_ > now_) {
            out += '#' + QByteArray::number(static_cast<qlonglong>(markerFall_)) + '\n';
            now_ = markerFall_;
        }
        out += '0';
        out += marker;
        out += '\n';
        markerFall_ = -1;
    }
    if (time > now_) {
        out += '#' + QByteArray::number(static_cast<qlonglong>(time)) + '\n';
        now_ = time;
    }
}

void TVcdWriter::Event(QByteArray &out, const TEventRecord &event)
{
    const std::size_t bytes = std::min(bytes_, event.data.size());
    const TEventChange &change = *event.change;
    moveTo(out, std::max<std::int64_t>(event.since.count(), now_));
    for (std::size_t byte = 0; byte < bytes; ++byte) {
        if (change.first || change.rising.at(byte) != 0 || change.falling.at(byte) != 0)
            appendVcdByte(out, event.data[byte], byte);
    }
    if (!change.first && change.same) {
        out += '1';
        out += vcdId(bytes_);
        out += '\n';
        markerFall_ = now_ + 1;
    }
}

void TVcdWriter::End(QByteArray &out, const TWatchEnd &end)
{
    moveTo(out, std::max<std::int64_t>(end.since.count(), now_ + 1));
    out += "$comment " + vcdText(end.message) + " $end\n";
    out += "$comment " + QByteArray::number(static_cast<qulonglong>(end.summary.events))
           + " events, " + QByteArray::number(static_cast<qulonglong>(end.summary.sameEvents))
           + " with no visible change; ended by ";
    const std::string_view reason = EndReasonName(end.reason);
    out.append(reason.data(), static_cast<qsizetype>(reason.size()));
    out += " $end\n";
}
