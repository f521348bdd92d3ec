/*
 * Appends a watch's events and its two closing records to the caller's buffer as JSON Lines. The
 * jsonFields table and the setup together decide which keys a record has; one template then writes
 * braces, names and commas and calls back for each value. Begin has to come first, because later
 * records take the watch's number, start time and card line from what it stored.
 */
#include "JsonWriter.h"

#include "RecordText.h"

#include <algorithm>
#include <utility>

namespace {

// Fixed notation, so no exponent appears: 12.34 with one decimal gives 12.3. The value must be
// finite, since JSON has no number for nan or infinity.
QByteArray real(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}

// The time must hold a value and not be negative: it is dereferenced untested and cast to
// unsigned.
void appendMicroseconds(QByteArray &out, const std::optional<std::chrono::microseconds> &time)
{
    AppendNumber(out, static_cast<std::uint64_t>(time->count()));
}

// A bit's edges, bit 0 to bit 7 of one watched byte.
void appendEdges(QByteArray &out, const std::array<std::uint64_t, maxEventBytes * 8> &edges,
                 std::size_t byte)
{
    out += '[';
    for (std::size_t bit = 0; bit < 8; ++bit) {
        if (bit > 0)
            out += ',';
        // Counts lie byte by byte, eight to a byte: bit 3 of byte 2 is at index 19.
        AppendNumber(out, edges.at(byte * 8 + bit));
    }
    out += ']';
}

} // namespace

// keys() reads setup_, so setup_ must stay declared before eventKeys_. The list is picked once
// here to spare each event the table walk.
TJsonWriter::TJsonWriter(TWatchSetup setup) : setup_(std::move(setup)), eventKeys_(keys(jsonEvent))
{
}

// Keeps the table's order, which is thus the order in the output. With one watch and no realtime,
// the end record gets type, time, reason, message.
std::vector<TJsonKey> TJsonWriter::keys(std::uint8_t record) const
{
    std::vector<TJsonKey> picked;
    for (const TJsonField &field : jsonFields) {
        const bool shown = field.when == TJsonWhen::always
                           || (field.when == TJsonWhen::severalWatches && setup_.severalWatches)
                           || (field.when == TJsonWhen::realtime && setup_.realtime);
        if ((field.records & record) != 0 && shown)
            picked.push_back(field.key);
    }
    return picked;
}

void TJsonWriter::Begin(QByteArray &, const TWatchBegin &begin)
{
    begin_ = begin;
}

// [[1,2,3],[4,5,6]]: the bytes of each PPI as numbers.
void TJsonWriter::bytes(QByteArray &out, std::span<const std::uint8_t> bytes) const
{
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A new inner array opens at each multiple of the PPI's byte count. With 3 bytes per PPI
        // and 6 bytes, index 0 adds "[", index 3 adds "],[" and the others a comma.
        out += i % setup_.layout.BytesPerPPI() == 0 ? (i == 0 ? "[" : "],[") : ",";
        AppendNumber(out, bytes[i]);
    }
    // Without bytes no inner array was opened, so one bracket closes the outer one and the result
    // is [].
    out += bytes.empty() ? "]" : "]]";
}

template <class Value>
void TJsonWriter::record(QByteArray &out, std::span<const TJsonKey> keys, Value value) const
{
    out += '{';
    for (const TJsonKey key : keys) {
        // Compares keys, not positions, which works because a key occurs only once in a list.
        if (key != keys.front())
            out += ',';
        out += '"';
        out += jsonFields.at(static_cast<std::size_t>(key)).name;
        out += "\":";
        value(key);
    }
    out += "}\n";
}

void TJsonWriter::Event(QByteArray &out, const TEventRecord &event)
{
    record(out, eventKeys_, [&](TJsonKey key) { eventValue(out, key, event); });
}

void TJsonWriter::End(QByteArray &out, const TWatchEnd &end)
{
    // Both records go through endValue, which needs the type only to tell them apart in the "type"
    // key.
    for (const std::uint8_t type : {jsonEnd, jsonSummary})
        record(out, keys(type), [&](TJsonKey key) { endValue(out, key, type, end); });
}

// Writes nothing when it returns false, so the caller can go on to its own switch after the name
// and colon are already out.
bool TJsonWriter::shared(QByteArray &out, TJsonKey key, std::chrono::microseconds since,
                         std::chrono::system_clock::time_point wallClock) const
{
    switch (key) {
    case TJsonKey::watch:
        AppendNumber(out, begin_.watch);
        return true;
    case TJsonKey::time:
        AppendSeconds(out, since);
        return true;
    case TJsonKey::realtime:
        out += '"';
        AppendWallClock(out, wallClock);
        out += '"';
        return true;
    default:
        return false;
    }
}

void TJsonWriter::eventValue(QByteArray &out, TJsonKey key, const TEventRecord &event) const
{
    if (shared(out, key, event.since, event.wallClock))
        return;
    // One length for data, rising and falling keeps the three arrays in the same shape, even if
    // the event brings more or fewer bytes than the layout watches.
    const std::size_t watched = std::min(event.data.size(), setup_.layout.WatchedBytes());
    switch (key) {
    case TJsonKey::type:
        out += "\"event\"";
        break;
    case TJsonKey::event:
        AppendNumber(out, event.number);
        break;
    case TJsonKey::data:
        bytes(out, event.data.first(watched));
        break;
    case TJsonKey::rising:
        // The change is dereferenced untested, here and for falling and same, so a watch's first
        // event must carry one too.
        bytes(out, std::span(event.change->rising).first(watched));
        break;
    case TJsonKey::falling:
        bytes(out, std::span(event.change->falling).first(watched));
        break;
    case TJsonKey::same:
        out += event.change->same ? "true" : "false";
        break;
    default:
        break; // no key of an event
    }
}

void TJsonWriter::endValue(QByteArray &out, TJsonKey key, std::uint8_t type,
                           const TWatchEnd &end) const
{
    if (shared(out, key, end.since, end.wallClock))
        return;
    const TWatchSummary &summary = end.summary;
    switch (key) {
    case TJsonKey::type:
        out += type == jsonEnd ? "\"end\"" : "\"summary\"";
        break;
    case TJsonKey::reason:
        out += '"';
        out += EndReasonName(end.Reason());
        out += '"';
        break;
    case TJsonKey::message:
        AppendJsonString(out, end.message);
        break;
    case TJsonKey::began:
        out += '"';
        AppendWallClock(out, begin_.wallClock);
        out += '"';
        break;
    case TJsonKey::cardLine:
        AppendJsonString(out, begin_.cardLine);
        break;
    case TJsonKey::card:
        out += QByteArray::number(setup_.card);
        break;
    case TJsonKey::scheme:
        AppendJsonString(out, setup_.scheme);
        break;
    case TJsonKey::ppis:
        AppendNumber(out, setup_.layout.Ppis());
        break;
    case TJsonKey::events:
        AppendNumber(out, summary.events);
        break;
    case TJsonKey::duration:
        AppendSeconds(out, summary.duration);
        break;
    case TJsonKey::meanRate:
        out += real(summary.meanRate, 1);
        break;
    case TJsonKey::peakRate:
        out += real(summary.peakRate, 1);
        break;
    case TJsonKey::intervals:
        // A missing minimum stands for all four figures: null replaces the whole object. Otherwise
        // all four must be set, and Intervals() must give them in the order of jsonIntervalKeys.
        if (!summary.intervalMin) {
            out += "null";
            break;
        }
        for (std::size_t i = 0; i < jsonIntervalKeys.size(); ++i) {
            out += i == 0 ? "{\"" : ",\"";
            out += jsonIntervalKeys.at(i);
            out += "\":";
            appendMicroseconds(out, summary.Intervals().at(i));
        }
        out += '}';
        break;
    case TJsonKey::sameEvents:
        AppendNumber(out, summary.sameEvents);
        break;
    case TJsonKey::sameShare:
        out += real(summary.SameShare(), 4);
        break;
    case TJsonKey::edges:
        out += '[';
        for (std::size_t byte = 0; byte < summary.layout.WatchedBytes(); ++byte) {
            out += byte > 0 ? ",{\"ppi\":" : "{\"ppi\":";
            AppendNumber(out, summary.layout.PpiOf(byte));
            out += ",\"port\":\"";
            out += summary.layout.PortOf(byte);
            out += "\",\"rising\":";
            appendEdges(out, summary.risingEdges, byte);
            out += ",\"falling\":";
            appendEdges(out, summary.fallingEdges, byte);
            out += '}';
        }
        out += ']';
        break;
    case TJsonKey::exitStatus:
        out += end.ExitStatus() ? QByteArray::number(*end.ExitStatus()) : QByteArray("null");
        break;
    default:
        break; // an event's key
    }
}
