#include "TestStep.h"

std::vector<TCriterionResult> JudgeWatch(const TTestStep &step, const TWatchSummary &summary,
                                         TEndReason reason)
{
    std::vector<TCriterionResult> results;
    for (const TCriterion &criterion : step.criteria)
        results.push_back(JudgeCriterion(criterion, summary, reason));
    return results;
}

void ReportVerdict(std::FILE *out, const TWatchOutcome &outcome)
{
    for (const TCriterionResult &result : outcome.criteria)
        if (!result.holds)
            std::fprintf(out, "%s\n", FailureLine(result).c_str());
    const std::size_t held = outcome.criteria.size();
    if (held > 0 && outcome.CriteriaHeld())
        std::fprintf(out, "cos-watch: passed: %zu %s held\n", held,
                     held == 1 ? "criterion" : "criteria");
}
