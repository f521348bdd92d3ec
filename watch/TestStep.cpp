/*
 * Turns a finished watch into a verdict. JudgeWatch gets a result for each criterion, JudgedStatus
 * folds the results into the exit status, and ReportTestStep tells them on standard error and,
 * when a path is set, in the report file. The order matters: ReportTestStep takes the status from
 * end as it stands.
 */
#include "TestStep.h"

#include "FileName.h"
#include "JUnitReport.h"
#include "ReportFile.h"
#include "Words.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>

std::vector<TCriterionResult> JudgeWatch(const TTestStep &step, const TWatchSummary &summary,
                                         TEndReason reason, std::int32_t bytesPerPPI)
{
    std::vector<TCriterionResult> results;
    for (const TCriterion &criterion : step.criteria)
        results.push_back(JudgeCriterion(criterion, summary, reason, bytesPerPPI));
    return results;
}

int JudgedStatus(int status, const std::vector<TCriterionResult> &results)
{
    const bool failed = std::any_of(results.begin(), results.end(),
                                    [](const TCriterionResult &result) { return !result.holds; });
    // A status that is already a failure wins: 0 with a failed criterion becomes
    // exitCriterionFailed, 1 stays 1.
    return status == 0 && failed ? exitCriterionFailed : status;
}

int ReportTestStep(const TTestStep &step, const std::vector<TCriterionResult> &results,
                   const TWatchSetup &setup, const TWatchEnd &end)
{
    std::size_t held = 0;
    for (const TCriterionResult &result : results) {
        held += result.holds ? 1 : 0;
        if (!result.holds)
            std::fprintf(stderr, "%s\n", FailureLine(result).c_str());
    }
    // Without criteria both counts are 0 and equal, so the test for empty keeps a pass from being
    // claimed.
    if (!results.empty() && held == results.size())
        std::fprintf(stderr, "cos-watch: passed: %zu %s held\n", held,
                     held == 1 ? "criterion" : "criteria");
    const int status = end.exitStatus.value_or(1);
    if (step.junitPath.isEmpty())
        return status;
    // The start is reckoned back from now; a duration of 2500999 microseconds takes off 2500 whole
    // milliseconds.
    const QDateTime began =
        QDateTime::currentDateTimeUtc().addMSecs(-end.summary.duration.count() / 1000);
    return WriteReport(step.junitPath, JUnitReport({step.cardLine, setup, end, began, results}))
               ? status
               : 1;
}

bool WriteReport(const QString &path, QByteArrayView report)
{
    const auto problem = WriteReportFile(path, report);
    if (problem)
        std::fprintf(stderr, "cos-watch: cannot write %s: %s\n",
                     ShownBytes(EncodedFileName(path).toStdString()).c_str(), qPrintable(*problem));
    return !problem;
}
