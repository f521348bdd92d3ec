#pragma once

#include "Criteria.h"
#include "WatchAnalysis.h"
#include "WatchOutcome.h"

#include <QString>

#include <cstdio>
#include <vector>

// A watch as a test step: its criteria (--expect) and its JUnit report
// (--junit); without either, a watch as any other.
struct TTestStep {
    std::vector<TCriterion> criteria;
    QString junitPath; // empty: no report
    QString cardLine;  // the report's name for the card
};

// Every criterion judged against the watch's summary and the way it ended.
[[nodiscard]] std::vector<TCriterionResult>
JudgeWatch(const TTestStep &step, const TWatchSummary &summary, TEndReason reason);

// The verdict, as the outcome has it: a line for each criterion that
// failed, or that all held (nothing without criteria).
void ReportVerdict(std::FILE *out, const TWatchOutcome &outcome);
