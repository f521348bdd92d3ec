#pragma once

#include "Criteria.h"
#include "RecordWriter.h"
#include "WatchAnalysis.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

// A watch as a test step: its criteria (--expect) and its JUnit report
// (--junit); without either, a watch as any other.
struct TTestStep {
    std::vector<TCriterion> criteria;
    QString junitPath; // empty: no report
    QString cardLine;  // the report's name for the card
};

// Every criterion judged against the watch's summary and the way it ended.
[[nodiscard]] std::vector<TCriterionResult> JudgeWatch(const TTestStep &step,
                                                       const TWatchSummary &summary,
                                                       TEndReason reason, std::int32_t bytesPerPPI);

// The exit status of a watch that ended with status and these results:
// exitCriterionFailed when it was 0 and a criterion failed.
[[nodiscard]] int JudgedStatus(int status, const std::vector<TCriterionResult> &results);

// The verdict on standard error (a line for each criterion that failed, or
// that all held) and the JUnit report, for a watch that ended so (its
// status judged already).
// The exit status, 1 when the report could not be written; status
// otherwise.
int ReportTestStep(const TTestStep &step, const std::vector<TCriterionResult> &results,
                   const TWatchSetup &setup, const TWatchEnd &end);

// Writes a report file that an option named (ReportFile.h); a failure is
// said on standard error, with the name's bytes as given. Whether it was
// written.
bool WriteReport(const QString &path, QByteArrayView report);
