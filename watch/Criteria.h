#pragma once

#include "EndReason.h"
#include "WatchAnalysis.h"
#include "WatchLayout.h"
#include "WatchOutcome.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The pass/fail criteria of a watch that is a test step (--expect): each
// parsed once from its word into a value, and judged at the watch's end
// against its summary and the reason it ended, nothing else.
//   events>=N events<=N        the watch's events
//   rate>=R rate<=R            its mean rate, events a second
//   edges[:BITS]>=N            each bit rose N times and fell N times
//   only:BITS                  no other watched bit changed
//   same<=N same<=P%           events with no visible change
//   interval<=T                the longest time between events (2s, 10ms, 500us)
//   end=WAY[,WAY...]           num-events, idle-timeout or signal
// BITS: ppiN[.PORT][=MASK] joined by commas; without BITS, all watched bits.

enum class TCriterionKind {
    eventsAtLeast,
    eventsAtMost,
    rateAtLeast,
    rateAtMost,
    edges,
    only,
    sameAtMost,
    sameShareAtMost,
    intervalAtMost,
    end
};

// The ways a watch may be asked to have ended; the others (a driver error,
// a driver given up, output that failed) never satisfy an end criterion.
enum class TEndWay : std::uint8_t { numEvents = 1, idleTimeout = 2, signal = 4 };

// Watched bits, byte by byte of the watched ports (PPI by PPI, port by port).
using TBitMask = std::array<std::uint8_t, maxEventBytes>;

struct TCriterion {
    std::string text; // as given, its name in the reports
    TCriterionKind kind = TCriterionKind::eventsAtLeast;
    // events, edges and same: a count; rate and the share: a real number;
    // interval: a time; end: the TEndWay bits allowed.
    std::variant<std::uint64_t, double, std::chrono::microseconds> limit;
    TBitMask bits{}; // edges and only
};

// A criterion from its word, for a watch of that layout; or why it is not
// one (a bit that is not watched is not one).
struct TCriterionParse {
    std::optional<TCriterion> criterion;
    std::string error; // "unknown name 'edge'", ...
};
TCriterionParse ParseCriterion(std::string_view word, const TWatchLayout &layout);

TCriterionResult JudgeCriterion(const TCriterion &criterion, const TWatchSummary &summary,
                                TEndReason endReason);

// The line standard error gets for a criterion that failed:
// "cos-watch: failed: NAME: limit LIMIT, measured MEASURED".
std::string FailureLine(const TCriterionResult &result);

// Every criterion with its meaning and an example, for --list-criteria.
struct TCriterionHelp {
    const char *syntax;
    const char *meaning;
    const char *example;
};
extern const std::array<TCriterionHelp, 10> CriterionHelp;
