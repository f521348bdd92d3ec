/*
 * Turns a criterion's words into a limit that can be checked, and a watch's summary into a verdict
 * on it. ParseCriterion picks the kind and stores the limit in one variant: a count, a decimal, a
 * duration or a set of end ways; bits go into a mask with one byte per port. JudgeCriterion reads
 * the variant back by kind, so the type stored for a kind and the type fetched for it must stay
 * the same. A refused word yields a reason instead of a criterion. A verdict carries limit and
 * measurement as text, which FailureLine joins.
 */
#include "Criteria.h"

#include "Duration.h"
#include "RecordWriter.h"
#include "Words.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

// The parser does not read this table: a form added or changed here needs the same change in
// ParseCriterion.
const std::array<TCriterionHelp, 10> CriterionHelp{{
    {"events>=N", "at least N events", "events>=100"},
    {"events<=N", "at most N events", "events<=0"},
    {"rate>=R", "a mean rate of at least R events a second", "rate>=2.5"},
    {"rate<=R", "a mean rate of at most R events a second", "rate<=50"},
    {"edges[:BITS]>=N",
     "each bit of BITS (without BITS: every watched bit) rose at least N times and fell at "
     "least N times",
     "edges:ppi0.A=0x0f>=1"},
    {"only:BITS", "no watched bit outside BITS changed", "only:ppi0.A=0x0f,ppi1"},
    {"same<=N", "at most N events with no visible change", "same<=0"},
    {"same<=P%", "at most P percent of the events with no visible change", "same<=2.5%"},
    {"interval<=T",
     "at most T between two events (seconds, or with a unit: 2s, 10ms, 500us); fails with "
     "fewer than two events",
     "interval<=300ms"},
    {"end=WAY[,WAY...]",
     "the watch ended by one of: num-events, idle-timeout, signal (SIGINT, SIGTERM, SIGHUP); "
     "a driver error or a driver given up never",
     "end=num-events"},
}};

namespace {

// Ties a word of end= to its flag. The flags are or-ed into one number, so each way needs a bit of
// its own.
struct TEndName {
    std::string_view name;
    TEndWay way;
};
// Also the order in which a limit's text names the ways: "end=signal,num-events" is shown as
// "ended by num-events or signal".
constexpr std::array<TEndName, 3> endWays{{{"num-events", TEndWay::numEvents},
                                           {"idle-timeout", TEndWay::idleTimeout},
                                           {"signal", TEndWay::signal}}};

// A measured number with two decimals (the largest double has 309 digits).
std::string twoDecimals(double value)
{
    // The longest text has a sign, 309 digits, a point and two decimals, 313 characters, so 320
    // are enough.
    std::array<char, 320> text{};
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 2);
    return error == std::errc() ? std::string(text.data(), end) : std::string("?");
}

// A limit as it was given: with two decimals where they state it exactly
// (2.5 as 2.50), otherwise, and for a number too large for its digits to
// mean anything (1e100), in its shortest form that reads back as it.
std::string limitNumber(double value)
{
    constexpr double plainBelow = 1e15;
    std::string plain = twoDecimals(value);
    double back = 0;
    const char *const last = plain.data() + plain.size();
    // The exact comparison is meant: 2.5 gives "2.50", which reads back as 2.5 and is kept; 0.001
    // gives "0.00", which reads back as 0, so the shortest form "0.001" is used instead.
    if (std::abs(value) < plainBelow && std::from_chars(plain.data(), last, back).ec == std::errc()
        && back == value)
        return plain;
    std::array<char, 32> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? std::string(text.data(), end) : plain;
}

// Only 1 takes the singular, so 0 gives "0 events". The words may hold a verb too, as in "PPIs
// are".
std::string count(std::uint64_t value, const char *one, const char *many)
{
    return std::to_string(value) + ' ' + (value == 1 ? one : many);
}

// BITS: "ppiN[.PORT][=MASK]" joined by commas, for the watched ports.
std::optional<TBitMask> parseBits(std::string_view word, std::int32_t ppiCount,
                                  std::int32_t bytesPerPPI, std::string &error)
{
    // Each part is taken apart from its end: first the mask after '=', then the port after '.',
    // and what is left must be ppiN. With three ports a PPI, "ppi1.B=0x0f" sets byte 1 * 3 + 1 = 4
    // to 0x0f.
    TBitMask bits{};
    const auto perPPI = static_cast<std::size_t>(std::max(bytesPerPPI, 1));
    // The loop ends only after a part with no comma behind it, so the empty part in "ppi0," is
    // still looked at, and refused as bad bits.
    while (true) {
        const std::size_t comma = word.find(',');
        std::string_view part = word.substr(0, comma);
        std::uint8_t mask = 0xFF;
        if (const std::size_t equals = part.find('='); equals != std::string_view::npos) {
            const auto given = ParseNumber<std::uint8_t>(part.substr(equals + 1));
            // A mask of 0 is refused because it would name no bit. Without a mask the part means
            // all eight bits.
            if (!given || *given == 0) {
                error = "bad mask in '" + std::string(part) + "' (a byte, 0x01 to 0xff)";
                return std::nullopt;
            }
            mask = *given;
            part = part.substr(0, equals);
        }
        // Left empty, it means every port of the PPI: with three ports, "ppi1" fills bytes 3, 4
        // and 5.
        std::optional<std::size_t> port;
        if (const std::size_t dot = part.find('.'); dot != std::string_view::npos) {
            const std::string_view letter = part.substr(dot + 1);
            // The size is tested first, so that letter[0] is not read when nothing follows the
            // dot. Only capital letters are taken, and with one byte a PPI only A.
            const bool known = letter.size() == 1 && letter[0] >= 'A'
                               && static_cast<std::size_t>(letter[0] - 'A') < perPPI;
            if (!known) {
                error = "port '" + std::string(letter) + "' is not watched, "
                        + (perPPI == 1 ? std::string("A only") : std::string("A, B and C"));
                return std::nullopt;
            }
            port = static_cast<std::size_t>(letter[0] - 'A');
            part = part.substr(0, dot);
        }
        const auto ppi =
            part.starts_with("ppi") ? ParseNumber<std::int32_t>(part.substr(3)) : std::nullopt;
        if (!ppi) {
            error = "bad bits '" + std::string(part) + "' (ppiN[.PORT][=MASK])";
            return std::nullopt;
        }
        // PPIs count from 0, so with two watched ppi1 is the last, and ppi2 is refused with "PPI 2
        // is not watched, 2 PPIs are".
        if (*ppi >= ppiCount) {
            error = "PPI " + std::to_string(*ppi) + " is not watched, "
                    + count(static_cast<std::uint64_t>(ppiCount), "PPI is", "PPIs are");
            return std::nullopt;
        }
        // Or-ed in, so that parts naming the same port add up: "ppi0.A=0x0f,ppi0.A=0x80" gives
        // 0x8f.
        for (std::size_t p = 0; p < perPPI; ++p)
            if (!port || *port == p)
                bits.at(static_cast<std::size_t>(*ppi) * perPPI + p) |= mask;
        if (comma == std::string_view::npos)
            return bits;
        word.remove_prefix(comma + 1);
    }
}

// Two PPIs of three bytes set the first six bytes to 0xFF and leave the rest 0. The count is held
// between 0 and maxEventBytes, so the fill stays within the mask.
TBitMask allWatched(std::int32_t ppiCount, std::int32_t bytesPerPPI)
{
    TBitMask bits{};
    const auto watched = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(ppiCount * bytesPerPPI, 0)), maxEventBytes);
    std::fill_n(bits.begin(), watched, std::uint8_t{0xFF});
    return bits;
}

TCriterionParse refused(std::string why)
{
    return {std::nullopt, std::move(why)};
}

// "ppi0.A bit 7"
std::string bitName(std::size_t byte, int bit, std::int32_t bytesPerPPI)
{
    // At least 1, as it divides below. Byte 4 with three bytes a PPI belongs to ppi1.
    const auto perPPI = static_cast<std::size_t>(std::max(bytesPerPPI, 1));
    return "ppi" + std::to_string(byte / perPPI) + '.' + PortLetter(byte, bytesPerPPI) + " bit "
           + std::to_string(bit);
}

// Each watched bit of mask with its edges: fn(byte, bit, rising, falling).
template <class Fn>
void forEachBit(const TBitMask &mask, const TWatchSummary &summary, Fn fn)
{
    // Stops at the watched bytes, whatever the mask holds beyond them; the inverted mask of "only"
    // relies on this.
    for (std::size_t byte = 0; byte < summary.watchedBytes; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            if ((mask.at(byte) >> bit & 1) != 0) {
                // The edge counters lie eight to a byte, lowest bit first: bit 2 of byte 1 is at
                // index 10.
                const std::size_t index = byte * 8 + static_cast<std::size_t>(bit);
                fn(byte, bit, summary.risingEdges.at(index), summary.fallingEdges.at(index));
            }
}

// The bits of mask whose edges the predicate picks: how many, and the first
// few named with their edges ("ppi0.A bit 7 rose 0 and fell 0 times").
template <class Pick>
std::pair<std::size_t, std::string> pickedBits(const TBitMask &mask, const TWatchSummary &summary,
                                               std::int32_t bytesPerPPI, Pick pick)
{
    constexpr std::size_t named = 8;
    std::size_t picked = 0;
    std::string names;
    forEachBit(mask, summary,
               [&](std::size_t byte, int bit, std::uint64_t rising, std::uint64_t falling) {
                   // The order of the two tests matters: picked grows only for a bit the predicate
                   // takes, and goes on growing after the names stop. With 11 bits picked, eight
                   // are named and "and 3 more bits" follows.
                   if (!pick(rising, falling) || ++picked > named)
                       return;
                   names += (picked > 1 ? ", " : "") + bitName(byte, bit, bytesPerPPI) + " rose "
                            + std::to_string(rising) + " and fell " + std::to_string(falling)
                            + (falling == 1 ? " time" : " times");
               });
    if (picked > named)
        names += " and " + count(picked - named, "more bit", "more bits");
    return {picked, names};
}

// The three signals count as one way. Any reason not listed has no way, so no end= criterion can
// be met by it.
std::optional<TEndWay> endWayOf(TEndReason reason)
{
    switch (reason) {
    case TEndReason::sigint:
    case TEndReason::sigterm:
    case TEndReason::sighup:
        return TEndWay::signal;
    case TEndReason::numEvents:
        return TEndWay::numEvents;
    case TEndReason::idleTimeout:
        return TEndWay::idleTimeout;
    default:
        return std::nullopt;
    }
}

} // namespace

// "end=" and "only:" are taken first, as they have no <= or >=; the other forms are split at that
// operator into a name and a value. The word is kept as typed, to name the criterion in its
// result.
TCriterionParse ParseCriterion(std::string_view word, std::int32_t ppiCount,
                               std::int32_t bytesPerPPI)
{
    TCriterion criterion;
    criterion.text = std::string(word);
    if (word.starts_with("end=")) {
        criterion.kind = TCriterionKind::end;
        std::uint64_t ways = 0;
        // An empty name, as in "end=" or after a last comma, matches no entry and is refused, so a
        // parsed criterion accepts at least one way. A way given twice changes nothing.
        for (std::string_view rest = word.substr(4);;) {
            const std::size_t comma = rest.find(',');
            const std::string_view name = rest.substr(0, comma);
            const auto known = std::find_if(endWays.begin(), endWays.end(),
                                            [&](const TEndName &end) { return end.name == name; });
            if (known == endWays.end())
                return refused("no way to end '" + std::string(name)
                               + "' (num-events, idle-timeout or signal)");
            ways |= static_cast<std::uint64_t>(known->way);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        // Stored as the same type as a count, so JudgeCriterion fetches it with n() too.
        criterion.limit = ways;
        return {criterion, {}};
    }
    std::string error;
    if (word.starts_with("only:")) {
        criterion.kind = TCriterionKind::only;
        const auto bits = parseBits(word.substr(5), ppiCount, bytesPerPPI, error);
        if (!bits)
            return refused(error);
        criterion.bits = *bits;
        return {criterion, {}};
    }
    // Looks for < or > and not for '=', since a mask has one of its own: in "edges:ppi0.A=0x0f>=1"
    // the split comes before the 1. A bare "events>5" is refused.
    const std::size_t op = word.find_first_of("<>");
    if (op == std::string_view::npos || op + 1 >= word.size() || word[op + 1] != '=')
        return refused("no >= or <= in it");
    const bool atLeast = word[op] == '>';
    std::string_view name = word.substr(0, op);
    const std::string_view value = word.substr(op + 2);
    // Set before the name is looked at, so that edges without bits means every watched bit. The
    // other kinds parsed below do not use the mask.
    criterion.bits = allWatched(ppiCount, bytesPerPPI);
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        if (name.substr(0, colon) != "edges")
            return refused("only edges takes bits");
        const auto bits = parseBits(name.substr(colon + 1), ppiCount, bytesPerPPI, error);
        if (!bits)
            return refused(error);
        criterion.bits = *bits;
        // Cut only after the bits are read, so that the comparisons below and wrongWay's message
        // see plain "edges".
        name = name.substr(0, colon);
    }
    const auto wrongWay = [&](const char *only) {
        return refused(std::string(name) + " takes " + only + " only");
    };
    if (name == "events" || name == "edges") {
        if (name == "edges" && !atLeast)
            return wrongWay(">=");
        const auto n = ParseNumber<std::uint64_t>(value);
        if (!n)
            return refused("bad count '" + std::string(value) + "'");
        // edges is tested first, because atLeast is true for it as well.
        criterion.kind = name == "edges" ? TCriterionKind::edges
                         : atLeast       ? TCriterionKind::eventsAtLeast
                                         : TCriterionKind::eventsAtMost;
        criterion.limit = *n;
    } else if (name == "rate") {
        const auto r = ParseDecimal(value);
        if (!r)
            return refused("bad rate '" + std::string(value) + "' (events a second)");
        criterion.kind = atLeast ? TCriterionKind::rateAtLeast : TCriterionKind::rateAtMost;
        criterion.limit = *r;
    } else if (name == "same") {
        if (atLeast)
            return wrongWay("<=");
        // The percent sign decides both the kind and the stored type: "same<=2.5%" keeps the
        // double 2.5, "same<=2" the whole number 2.
        if (value.ends_with('%')) {
            const auto share = ParseDecimal(value.substr(0, value.size() - 1));
            if (!share || *share > 100)
                return refused("bad share '" + std::string(value) + "' (0% to 100%)");
            criterion.kind = TCriterionKind::sameShareAtMost;
            criterion.limit = *share;
        } else {
            const auto n = ParseNumber<std::uint64_t>(value);
            if (!n)
                return refused("bad count '" + std::string(value) + "'");
            criterion.kind = TCriterionKind::sameAtMost;
            criterion.limit = *n;
        }
    } else if (name == "interval") {
        if (atLeast)
            return wrongWay("<=");
        const auto time = ParseDuration(value);
        if (!time)
            return refused("bad time '" + std::string(value) + "' (2s, 10ms, 500us)");
        criterion.kind = TCriterionKind::intervalAtMost;
        criterion.limit = *time;
    } else {
        return refused("unknown name '" + std::string(name)
                       + "' (events, rate, edges, only, same, interval, end)");
    }
    return {criterion, {}};
}

TCriterionResult JudgeCriterion(const TCriterion &criterion, const TWatchSummary &summary,
                                TEndReason endReason, std::int32_t bytesPerPPI)
{
    // Starts as failed, so a kind without a case below could not pass.
    TCriterionResult result{criterion.text, false, {}, {}};
    // Functions and not values, because std::get throws when the limit holds another type; each is
    // called only in the cases whose kind stores that type.
    const auto n = [&] { return std::get<std::uint64_t>(criterion.limit); };
    const auto r = [&] { return std::get<double>(criterion.limit); };
    const std::string events = count(summary.events, "event", "events");
    switch (criterion.kind) {
    case TCriterionKind::eventsAtLeast:
        result = {criterion.text, summary.events >= n(),
                  "at least " + count(n(), "event", "events"), events};
        break;
    case TCriterionKind::eventsAtMost:
        result = {criterion.text, summary.events <= n(), "at most " + count(n(), "event", "events"),
                  events};
        break;
    case TCriterionKind::rateAtLeast:
    case TCriterionKind::rateAtMost: {
        const bool atLeast = criterion.kind == TCriterionKind::rateAtLeast;
        // Both limits include the limit itself. The rate is compared unrounded; the two decimals
        // are for the text alone.
        result = {criterion.text, atLeast ? summary.meanRate >= r() : summary.meanRate <= r(),
                  (atLeast ? "at least " : "at most ") + limitNumber(r()) + " events/s",
                  twoDecimals(summary.meanRate) + " events/s"};
        break;
    }
    case TCriterionKind::edges: {
        // A bit falls short when either direction does: with N = 1, one that rose once and never
        // fell is named.
        const auto [short_, names] = pickedBits(
            criterion.bits, summary, bytesPerPPI,
            [&](std::uint64_t up, std::uint64_t down) { return up < n() || down < n(); });
        // Starts at the largest number so that the first bit replaces it. Bits with 5 up and 4
        // down, and 3 up and 7 down, give 3.
        std::uint64_t fewest = UINT64_MAX;
        forEachBit(criterion.bits, summary,
                   [&](std::size_t, int, std::uint64_t up, std::uint64_t down) {
                       fewest = std::min({fewest, up, down});
                   });
        result = {criterion.text, short_ == 0,
                  "at least " + std::to_string(n()) + " rising and " + std::to_string(n())
                      + " falling on each bit",
                  short_ > 0 ? names
                             : "at least " + std::to_string(fewest) + " of each on each bit"};
        break;
    }
    case TCriterionKind::only: {
        TBitMask outside{};
        // Turns the allowed bits into the forbidden ones: 0x0f becomes 0xf0, and a port not named
        // becomes 0xff. The cast is there because ~ works on an int.
        for (std::size_t byte = 0; byte < maxEventBytes; ++byte)
            outside.at(byte) = static_cast<std::uint8_t>(~criterion.bits.at(byte));
        const auto [changed, names] =
            pickedBits(outside, summary, bytesPerPPI,
                       [](std::uint64_t up, std::uint64_t down) { return up + down > 0; });
        result = {criterion.text, changed == 0, "no edge on any other watched bit",
                  changed > 0 ? names : "no edge on any other watched bit"};
        break;
    }
    case TCriterionKind::sameAtMost:
    case TCriterionKind::sameShareAtMost: {
        // With no events the share is 0 rather than 0 / 0, whose NaN would fail each comparison;
        // so "same<=0%" holds for a watch without events. 3 of 40 events give 7.50 %.
        const double share = summary.events > 0 ? 100.0 * static_cast<double>(summary.sameEvents)
                                                      / static_cast<double>(summary.events)
                                                : 0.0;
        const bool byCount = criterion.kind == TCriterionKind::sameAtMost;
        result = {criterion.text, byCount ? summary.sameEvents <= n() : share <= r(),
                  byCount
                      ? "at most " + std::to_string(n()) + " events with no visible change"
                      : "at most " + limitNumber(r()) + " % of the events with no visible change",
                  std::to_string(summary.sameEvents) + " of " + events + " (" + twoDecimals(share)
                      + " %)"};
        break;
    }
    case TCriterionKind::intervalAtMost: {
        const auto limit = std::get<std::chrono::microseconds>(criterion.limit);
        // The longest interval speaks for all of them. It is tested for being there before it is
        // read, and without one the criterion fails.
        result = {criterion.text, summary.intervalMax && *summary.intervalMax <= limit,
                  "at most " + std::to_string(limit.count()) + " us between events",
                  summary.intervalMax ? std::to_string(summary.intervalMax->count()) + " us"
                                      : "fewer than two events (" + events + ")"};
        break;
    }
    case TCriterionKind::end: {
        std::string ways;
        for (const TEndName &end : endWays)
            if ((n() & static_cast<std::uint64_t>(end.way)) != 0)
                ways += (ways.empty() ? "" : " or ") + std::string(end.name);
        // Empty for an end that is none of the ways, and then the criterion fails. The measured
        // text names the reason itself, so that such an end can be told too.
        const auto way = endWayOf(endReason);
        result = {criterion.text, way && (n() & static_cast<std::uint64_t>(*way)) != 0,
                  "ended by " + ways, "ended by " + std::string(EndReasonName(endReason))};
        break;
    }
    }
    return result;
}

// One line without a line end, such as "cos-watch: failed: events>=100: limit at least 100 events,
// measured 42 events". It does not look at the verdict, so it is for failed results only.
std::string FailureLine(const TCriterionResult &result)
{
    return "cos-watch: failed: " + result.name + ": limit " + result.limit + ", measured "
           + result.measured;
}
