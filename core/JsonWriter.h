#pragma once

#include "RecordWriter.h"

#include <array>
#include <cstdint>
#include <vector>

// The records as JSON Lines (jq, Python's json): one object a line, each
// saying what it is by its "type": "event" for each event, then "end" and
// "summary" when the watch ends. Bytes are numbers, an array per PPI.

enum class TJsonKey {
    type,
    watch,
    time,
    realtime,
    event,
    data,
    rising,
    falling,
    same,
    began,
    cardLine,
    card,
    scheme,
    ppis,
    events,
    duration,
    meanRate,
    peakRate,
    intervals,
    sameEvents,
    sameShare,
    edges,
    reason,
    exitStatus,
    message,
};

// When a key is there beyond its records: always, in a file of several
// watches (the window's log), or with --realtime.
enum class TJsonWhen { always, severalWatches, realtime };

struct TJsonField {
    TJsonKey key;
    const char *name;
    std::uint8_t records; // the records that have it: jsonEvent, jsonEnd, jsonSummary
    TJsonWhen when;
    const char *meaning; // for the docs
};

inline constexpr std::uint8_t jsonEvent = 1;
inline constexpr std::uint8_t jsonEnd = 2;
inline constexpr std::uint8_t jsonSummary = 4;

// The keys, in the order of the records.
inline constexpr std::array<TJsonField, 25> jsonFields{{
    {TJsonKey::type, "type", jsonEvent | jsonEnd | jsonSummary, TJsonWhen::always,
     "\"event\", \"end\" or \"summary\""},
    {TJsonKey::watch, "watch", jsonEvent | jsonEnd | jsonSummary, TJsonWhen::severalWatches,
     "the watch's number in the file, from 1"},
    {TJsonKey::time, "time", jsonEvent | jsonEnd, TJsonWhen::always,
     "seconds since the watch began, to the microsecond"},
    {TJsonKey::realtime, "realtime", jsonEvent | jsonEnd, TJsonWhen::realtime,
     "the wall-clock time, ISO 8601 in UTC to the microsecond"},
    {TJsonKey::event, "event", jsonEvent, TJsonWhen::always, "the event's number, from 1"},
    {TJsonKey::data, "data", jsonEvent, TJsonWhen::always, "the bytes, an array per PPI"},
    {TJsonKey::rising, "rising", jsonEvent, TJsonWhen::always,
     "the bits that went 0 -> 1, as data (0 for the first event)"},
    {TJsonKey::falling, "falling", jsonEvent, TJsonWhen::always,
     "the bits that went 1 -> 0, as data (0 for the first event)"},
    {TJsonKey::same, "same", jsonEvent, TJsonWhen::always,
     "true when the bytes equal the previous event's (no visible change)"},
    {TJsonKey::began, "began", jsonSummary, TJsonWhen::severalWatches,
     "when the watch began, ISO 8601 in UTC"},
    {TJsonKey::cardLine, "card_line", jsonSummary, TJsonWhen::severalWatches,
     "the card's line of the card list"},
    {TJsonKey::card, "card", jsonSummary, TJsonWhen::always, "the card's index"},
    {TJsonKey::scheme, "scheme", jsonSummary, TJsonWhen::always, "\"M3X\" or \"TAVO\""},
    {TJsonKey::ppis, "ppis", jsonSummary, TJsonWhen::always, "the PPIs watched"},
    {TJsonKey::events, "events", jsonSummary, TJsonWhen::always, "the events"},
    {TJsonKey::duration, "duration", jsonSummary, TJsonWhen::always, "the watch's seconds"},
    {TJsonKey::meanRate, "mean_rate", jsonSummary, TJsonWhen::always, "events a second"},
    {TJsonKey::peakRate, "peak_rate", jsonSummary, TJsonWhen::always,
     "the most events in any one second"},
    {TJsonKey::intervals, "interval_us", jsonSummary, TJsonWhen::always,
     "the time between events in microseconds: {min, median, p99, max}, null for fewer than two"},
    {TJsonKey::sameEvents, "same_events", jsonSummary, TJsonWhen::always,
     "the events with no visible change"},
    {TJsonKey::sameShare, "same_share", jsonSummary, TJsonWhen::always,
     "their share of the events, 0 to 1"},
    {TJsonKey::edges, "edges", jsonSummary, TJsonWhen::always,
     "per watched port {ppi, port, rising, falling}: each bit's edges, bit 0 first"},
    {TJsonKey::reason, "reason", jsonEnd | jsonSummary, TJsonWhen::always,
     "why the watch ended: \"num-events\", \"SIGINT\", ..."},
    {TJsonKey::exitStatus, "exit_status", jsonSummary, TJsonWhen::always,
     "the program's exit status, null where it has none (the window)"},
    {TJsonKey::message, "message", jsonEnd, TJsonWhen::always, "the window's end message"},
}};

// The table is in the keys' order: a key's entry is at its index.
constexpr bool JsonFieldsInKeyOrder()
{
    std::size_t index = 0;
    for (const TJsonField &field : jsonFields) {
        if (static_cast<std::size_t>(field.key) != index)
            return false;
        ++index;
    }
    return true;
}
static_assert(JsonFieldsInKeyOrder(), "jsonFields in the order of TJsonKey");

// A key's name in the records ("mean_rate"); other reports of the summary
// (the JUnit report's properties) name its figures by it.
constexpr const char *JsonKeyName(TJsonKey key)
{
    return jsonFields.at(static_cast<std::size_t>(key)).name;
}

// The time between events, the keys of interval_us's object, in order.
inline constexpr std::array<const char *, 4> jsonIntervalKeys{"min", "median", "p99", "max"};

class TJsonWriter final : public TRecordWriter {
public:
    explicit TJsonWriter(TWatchSetup setup);

    // Nothing; the watch's number, start and card line are kept for its
    // records.
    void Begin(QByteArray &out, const TWatchBegin &begin) override;
    void Event(QByteArray &out, const TEventRecord &event) override;
    // The end record, then the summary record.
    void End(QByteArray &out, const TWatchEnd &end) override;

private:
    [[nodiscard]] std::vector<TJsonKey> keys(std::uint8_t record) const;
    void bytes(QByteArray &out, std::span<const std::uint8_t> bytes) const;
    // One record with those keys, value(key) appending each key's value.
    template <class Value>
    void record(QByteArray &out, std::span<const TJsonKey> keys, Value value) const;
    // The keys every record may have (the watch, the times): false for any other.
    bool shared(QByteArray &out, TJsonKey key, std::chrono::microseconds since,
                std::chrono::system_clock::time_point wallClock) const;
    void eventValue(QByteArray &out, TJsonKey key, const TEventRecord &event) const;
    // The end's or the summary's.
    void endValue(QByteArray &out, TJsonKey key, std::uint8_t type, const TWatchEnd &end) const;

    const TWatchSetup setup_;
    const std::vector<TJsonKey> eventKeys_;
    TWatchBegin begin_;
};
