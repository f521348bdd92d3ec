/*
 * Builds a watch's header, events, end and summary as bytes in text, CSV, JSON or VCD form. The
 * first three are put together here from the setup, parts of which are turned to text once in the
 * constructor, while VCD goes through a writer that keeps state between calls. For VCD the order
 * matters: Header begins the output, End only stores its time and message, and Summary then writes
 * the closing part. CSV rows of all kinds share the header's 30 columns, 31 with the wall clock,
 * so their runs of commas must change with it.
 */
#include "EventRecord.h"

#include "Texts.h"
#include "VcdWriter.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace {

using std::chrono::microseconds;

// reason, exit_status, ..., falling_edges
constexpr qsizetype summaryColumns = 14;

// A whole number, without a temporary.
void appendNumber(QByteArray &out, std::uint64_t value)
{
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    (void)error; // 24 digits hold any 64-bit number
    out.append(text, end - text);
}

// Whole seconds and a six-digit remainder: 1234567 microseconds become "1.234567". The time must
// not be negative, as the remainder would carry a sign of its own.
void appendSeconds(QByteArray &out, microseconds since)
{
    char text[32];
    const auto count = since.count();
    const int length =
        std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(count / 1'000'000),
                      static_cast<long long>(count % 1'000'000));
    out.append(text, length);
}

// ISO 8601 in UTC, to the microsecond: 2026-12-16T17:00:00.123456Z.
void appendWallClock(QByteArray &out, std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Rounds down, not towards zero, so that a time before 1970 also falls on its own day with a
    // positive time of day.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    // Cut to microseconds first, which makes subseconds() a count of at most 999999 that fits the
    // six digits below.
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

QByteArray wallClockText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs).toLatin1();
}

// A message as a quoted string: doubled quotes in CSV, escaped ones in JSON.
// Messages hold no control character (card names show them replaced).
QByteArray quoted(const QString &text, TRecordFormat format)
{
    QByteArray out = "\"";
    // Working byte by byte is sound in UTF-8, where each byte of a longer sequence is 0x80 or
    // above and cannot equal a quote or backslash. For a"b, CSV gets "a""b" and JSON "a\"b".
    for (const char c : text.toUtf8()) {
        if (c == '"')
            out += format == TRecordFormat::csv ? "\"" : "\\";
        else if (c == '\\' && format == TRecordFormat::json)
            out += '\\';
        out += c;
    }
    return out + '"';
}

void appendHex(QByteArray &out, std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
}

void appendPPIText(QByteArray &out, std::span<const std::uint8_t> bytes)
{
    // Room for three characters per byte, so a caller may pass at most maxEventBytes bytes; only
    // the length that PPIDataChars returns is appended.
    char text[3 * maxEventBytes];
    out.append(text, static_cast<qsizetype>(PPIDataChars(bytes, text)));
}

// [[1,2,3],[4,5,6]]: the bytes of each PPI as numbers.
void appendJsonBytes(QByteArray &out, std::span<const std::uint8_t> bytes, std::size_t perPPI)
{
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A new inner array opens at each multiple of perPPI, which must not be 0: with three
        // bytes per PPI, byte 3 is preceded by "],[" and byte 4 by a comma. Empty input gives
        // "[]".
        out += i % perPPI == 0 ? (i == 0 ? "[" : "],[") : ",";
        appendNumber(out, bytes[i]);
    }
    out += bytes.empty() ? "]" : "]]";
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 1);
}

QByteArray optionalMicroseconds(const std::optional<microseconds> &value)
{
    // No value gives an empty string, which suits a CSV field but not JSON, so Summary tests for
    // missing intervals before it builds the JSON object.
    return value ? QByteArray::number(static_cast<qlonglong>(value->count())) : QByteArray();
}

// The edge counts, bit 0 to bit 7 of each watched byte in turn.
QByteArray edgeList(const std::array<std::uint64_t, maxEventBytes * 8> &edges, std::size_t from,
                    char separator)
{
    QByteArray out;
    for (std::size_t bit = 0; bit < 8; ++bit) {
        if (bit > 0)
            out += separator;
        // Eight counters per byte, lowest bit first: bit 3 of byte 2 is at index 19.
        out += QByteArray::number(static_cast<qulonglong>(edges.at(from * 8 + bit)));
    }
    return out;
}

} // namespace

char PortLetter(std::size_t byte, std::int32_t bytesPerPPI)
{
    // The letters start again with each PPI: with three bytes per PPI, byte 4 gives 4 % 3 = 1,
    // port B. The lower limit of 1 avoids a division by zero.
    return static_cast<char>('A' + byte % static_cast<std::size_t>(std::max(bytesPerPPI, 1)));
}

struct TEventRecords::TVcd {
    explicit TVcd(const TWatchSetup &setup) : writer(setup) {}
    TVcdWriter writer;
    // Filled in two steps, by End and then by Summary, because the writer takes the whole ending
    // in one call.
    TWatchEnd end;
};

// The initialisers read setup_, not the parameter it was moved from, so setup_ must be declared
// before the members built from it.
TEventRecords::TEventRecords(TRecordFormat format, TWatchSetup setup)
    : format_(format), setup_(std::move(setup)),
      csvSetup_(QByteArray::number(setup_.card) + ',' + setup_.scheme.toLatin1() + ','
                + QByteArray::number(setup_.ppiCount)),
      jsonSetup_(",\"card\":" + QByteArray::number(setup_.card) + ",\"scheme\":\""
                 + setup_.scheme.toLatin1() + "\",\"ppis\":" + QByteArray::number(setup_.ppiCount)),
      vcd_(format == TRecordFormat::vcd ? std::make_unique<TVcd>(setup_) : nullptr)
{
}

// Defined here, where TVcd is a complete type, as deleting one through a unique_ptr needs.
TEventRecords::~TEventRecords() = default;

QByteArray TEventRecords::Header(const QString &cardLine) const
{
    if (vcd_) {
        QByteArray out;
        // The file is treated as new and its single watch as number 1.
        vcd_->writer.Begin(out, {1, std::chrono::system_clock::now(), cardLine, true});
        return out;
    }
    if (format_ != TRecordFormat::csv)
        return {};
    return QByteArray("time,") + (setup_.realtime ? "realtime," : "")
           + "event,card,scheme,ppis,ppi0,ppi1,ppi2,rise0,fall0,rise1,fall1,rise2,fall2,same,"
             "message,reason,exit_status,events,duration,mean_rate,peak_rate,interval_min_us,"
             "interval_median_us,interval_p99_us,interval_max_us,same_events,same_share,"
             "rising_edges,falling_edges\n";
}

// Begins a text or CSV line. The wall clock is read at the call, whereas an event's line shows the
// time stored in the event.
QByteArray TEventRecords::times(microseconds since) const
{
    QByteArray text;
    appendSeconds(text, since);
    if (setup_.realtime) {
        text += format_ == TRecordFormat::text ? '\t' : ',';
        appendWallClock(text, std::chrono::system_clock::now());
    }
    return text;
}

QByteArray TEventRecords::Event(const TEventRecord &event) const
{
    QByteArray line;
    Event(line, event);
    return line;
}

void TEventRecords::Event(QByteArray &line, const TEventRecord &event) const
{
    // What the caller's buffer held is dropped, so each call leaves exactly one record in it.
    line.clear();
    if (vcd_) {
        vcd_->writer.Event(line, event);
        return;
    }
    const auto perPPI = static_cast<std::size_t>(std::max(setup_.bytesPerPPI, 1));
    // Limited to the three PPIs that the CSV columns have room for.
    const auto ppis = static_cast<std::size_t>(std::clamp(setup_.ppiCount, 0, 3));
    // Bytes beyond the watched PPIs are cut off: two PPIs of three bytes keep the first 6 of 9.
    // The edges below are cut to the same length.
    const std::span<const std::uint8_t> data =
        event.data.first(std::min(event.data.size(), ppis * perPPI));
    const TEventChange *const change = event.change;
    // An event without a change is shown like a first one, so change may be dereferenced only
    // where first is false.
    const bool first = change == nullptr || change->first;
    // Takes one PPI's part of the data or of an edge array: with six data bytes, three per PPI,
    // PPI 1 is bytes 3 to 5. The length follows the data even for the longer edge arrays.
    const auto ppiBytes = [&](const auto &bytes, std::size_t ppi) {
        return std::span<const std::uint8_t>(bytes).subspan(
            ppi * perPPI, std::min(perPPI, data.size() - std::min(data.size(), ppi * perPPI)));
    };
    const char separator = format_ == TRecordFormat::text ? '\t' : ',';
    if (format_ == TRecordFormat::json) {
        line += "{\"time\":";
        appendSeconds(line, event.since);
        if (setup_.realtime) {
            line += ",\"realtime\":\"";
            appendWallClock(line, event.wallClock);
            line += '"';
        }
    } else {
        appendSeconds(line, event.since);
        if (setup_.realtime) {
            line += separator;
            appendWallClock(line, event.wallClock);
        }
    }
    switch (format_) {
    case TRecordFormat::text:
        line += "\t#";
        appendNumber(line, event.number);
        for (std::size_t ppi = 0; ppi < ppis; ++ppi) {
            line += '\t';
            appendPPIText(line, ppiBytes(data, ppi));
        }
        line += '\t';
        if (first) {
            line += "first";
        } else if (change->same) {
            line += "same";
        } else {
            // Each PPI shows its risen bits after + and its fallen bits after -: three ports where
            // only bit 0 of the first rose give "+010000-000000".
            for (std::size_t ppi = 0; ppi < ppis; ++ppi) {
                line += ppi == 0 ? "+" : " +";
                appendHex(line, ppiBytes(change->rising, ppi));
                line += '-';
                appendHex(line, ppiBytes(change->falling, ppi));
            }
        }
        break;
    case TRecordFormat::csv:
        line += ',';
        appendNumber(line, event.number);
        line += ',';
        line += csvSetup_;
        // Runs over three PPIs whatever the scheme, so that absent ones leave empty fields and the
        // later columns do not move.
        for (std::size_t ppi = 0; ppi < 3; ++ppi) {
            line += ',';
            if (ppi < ppis)
                appendPPIText(line, ppiBytes(data, ppi));
        }
        for (std::size_t ppi = 0; ppi < 3; ++ppi) {
            line += ',';
            if (ppi < ppis && !first)
                appendHex(line, ppiBytes(change->rising, ppi));
            line += ',';
            if (ppi < ppis && !first)
                appendHex(line, ppiBytes(change->falling, ppi));
        }
        line += ',';
        // Left empty for a first event, which has nothing to be compared with; a 0 would claim a
        // visible change.
        if (!first)
            line += change->same ? '1' : '0';
        line.append(1 + summaryColumns, ','); // the message and the summary's columns
        break;
    case TRecordFormat::json:
        line += ",\"event\":";
        appendNumber(line, event.number);
        line += jsonSetup_;
        line += ",\"data\":";
        appendJsonBytes(line, data, perPPI);
        if (first) {
            // Null, not false or zeros, sets a first event apart from one without edges.
            line += ",\"rising\":null,\"falling\":null,\"same\":null}";
        } else {
            line += ",\"rising\":";
            appendJsonBytes(line, std::span(change->rising).first(data.size()), perPPI);
            line += ",\"falling\":";
            appendJsonBytes(line, std::span(change->falling).first(data.size()), perPPI);
            line += change->same ? ",\"same\":true}" : ",\"same\":false}";
        }
        break;
    case TRecordFormat::vcd:
        break; // written above
    }
    line += '\n';
}

QByteArray TEventRecords::Begin(const QDateTime &wallClockStart, const QString &cardLine) const
{
    // Only CSV notes the start as a row; text and JSON return nothing.
    if (format_ != TRecordFormat::csv) // the VCD's header says it
        return {};
    const QString message = QLatin1String("began at ")
                            + QString::fromLatin1(wallClockText(wallClockStart))
                            + QLatin1String(" on ") + cardLine;
    return csvNote(microseconds(0), message);
}

QByteArray TEventRecords::csvNote(microseconds since, const QString &message) const
{
    // Empty: the PPIs' columns and same before the message, the summary's
    // columns after it.
    return times(since) + ",," + csvSetup_ + QByteArray(11, ',') + quoted(message, format_)
           + QByteArray(summaryColumns, ',') + '\n';
}

QByteArray TEventRecords::End(microseconds since, const QString &message) const
{
    switch (format_) {
    case TRecordFormat::vcd: // written with the summary
        // Changes the writer's state although the function is const, since constness does not
        // reach through the pointer. Nothing is written until Summary.
        vcd_->end.since = since;
        vcd_->end.message = message;
        return {};
    case TRecordFormat::text:
        return times(since) + '\t' + message.toUtf8() + '\n';
    case TRecordFormat::csv:
        return csvNote(since, message);
    case TRecordFormat::json:
        break;
    }
    QByteArray line = "{\"time\":";
    appendSeconds(line, since);
    if (setup_.realtime) {
        line += ",\"realtime\":\"";
        appendWallClock(line, std::chrono::system_clock::now());
        line += '"';
    }
    return line + ",\"card\":" + QByteArray::number(setup_.card)
           + ",\"end\":" + quoted(message, format_) + "}\n";
}

QByteArray TEventRecords::Summary(const TWatchSummary &summary, const TWatchEnding &ending) const
{
    const QByteArray exitStatus =
        ending.exitStatus ? QByteArray::number(*ending.exitStatus) : QByteArray();
    // A watch without events gets a share of 0 instead of a division by zero; 8 same events of 32
    // give 0.2500.
    const double share = summary.events > 0 ? static_cast<double>(summary.sameEvents)
                                                  / static_cast<double>(summary.events)
                                            : 0.0;
    QByteArray durationText;
    appendSeconds(durationText, summary.duration);
    const auto bytes = summary.watchedBytes;
    if (format_ == TRecordFormat::csv) {
        QByteArray rising, falling;
        for (std::size_t byte = 0; byte < bytes; ++byte) {
            // Spaces join the counts so that they stay in one CSV field: two watched bytes make 16
            // numbers in the rising_edges column.
            rising += (byte > 0 ? " " : "") + edgeList(summary.risingEdges, byte, ' ');
            falling += (byte > 0 ? " " : "") + edgeList(summary.fallingEdges, byte, ' ');
        }
        // The twelve commas pass over the PPI, edge and same columns and the message, ten and one,
        // and the last stands before the reason.
        return times(summary.duration) + ",," + csvSetup_ + QByteArray(12, ',')
               + ending.reason.toLatin1() + ',' + exitStatus + ','
               + QByteArray::number(static_cast<qulonglong>(summary.events)) + ',' + durationText
               + ',' + number(summary.meanRate) + ',' + number(summary.peakRate) + ','
               + optionalMicroseconds(summary.intervalMin) + ','
               + optionalMicroseconds(summary.intervalMedian) + ','
               + optionalMicroseconds(summary.intervalP99) + ','
               + optionalMicroseconds(summary.intervalMax) + ','
               + QByteArray::number(static_cast<qulonglong>(summary.sameEvents)) + ','
               + QByteArray::number(share, 'f', 4) + ',' + rising + ',' + falling + '\n';
    }
    if (vcd_) {
        vcd_->end.summary = summary;
        // The later of the two times, so that the ending does not come before the duration in the
        // summary.
        vcd_->end.since = std::max(vcd_->end.since, summary.duration);
        // A reason that is not in endReasonNames is recorded as the driver's.
        vcd_->end.reason = EndReasonNamed(ending.reason.toStdString()).value_or(TEndReason::driver);
        vcd_->end.exitStatus = ending.exitStatus;
        QByteArray out;
        vcd_->writer.End(out, vcd_->end);
        return out;
    }
    // Text has no summary record, so the caller gets an empty string.
    if (format_ != TRecordFormat::json)
        return {};
    QByteArray intervals = "null";
    // Only the minimum is tested, so the other three must be set whenever it is; an empty one
    // would leave a key without a value.
    if (summary.intervalMin)
        intervals = "{\"min\":" + optionalMicroseconds(summary.intervalMin)
                    + ",\"median\":" + optionalMicroseconds(summary.intervalMedian)
                    + ",\"p99\":" + optionalMicroseconds(summary.intervalP99)
                    + ",\"max\":" + optionalMicroseconds(summary.intervalMax) + '}';
    QByteArray edges;
    for (std::size_t byte = 0; byte < bytes; ++byte) {
        // Division gives the PPI and PortLetter the port within it: byte 4 at three bytes per PPI
        // is PPI 1, port B.
        edges += (byte > 0 ? ",{\"ppi\":" : "{\"ppi\":")
                 + QByteArray::number(static_cast<qulonglong>(
                     byte / static_cast<std::size_t>(std::max(setup_.bytesPerPPI, 1))))
                 + ",\"port\":\"" + PortLetter(byte, setup_.bytesPerPPI) + "\",\"rising\":["
                 + edgeList(summary.risingEdges, byte, ',') + "],\"falling\":["
                 + edgeList(summary.fallingEdges, byte, ',') + "]}";
    }
    // Reuses the texts made above; a missing exit status, empty in CSV, must become null here to
    // keep the object valid.
    return "{\"summary\":{\"card\":" + QByteArray::number(setup_.card) + ",\"scheme\":\""
           + setup_.scheme.toLatin1() + "\",\"ppis\":" + QByteArray::number(setup_.ppiCount)
           + ",\"events\":" + QByteArray::number(static_cast<qulonglong>(summary.events))
           + ",\"duration\":" + durationText + ",\"mean_rate\":" + number(summary.meanRate)
           + ",\"peak_rate\":" + number(summary.peakRate) + ",\"interval_us\":" + intervals
           + ",\"same_events\":" + QByteArray::number(static_cast<qulonglong>(summary.sameEvents))
           + ",\"same_share\":" + QByteArray::number(share, 'f', 4) + ",\"edges\":[" + edges
           + "],\"reason\":" + quoted(ending.reason, format_) + ",\"exit_status\":"
           + (exitStatus.isEmpty() ? QByteArray("null") : exitStatus) + "}}\n";
}
