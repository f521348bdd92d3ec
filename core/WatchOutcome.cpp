/*
 * Derives the verdicts on a finished watch from its stored outcome, ranking a failed run or file
 * above a failed criterion.
 */
#include "WatchOutcome.h"

#include <algorithm>

bool TWatchOutcome::Succeeded() const
{
    return WatchExitStatus(reason, driverCode.value_or(0), unwritten) == 0;
}

bool TWatchOutcome::CriteriaHeld() const
{
    // Without criteria this is true.
    return std::all_of(criteria.begin(), criteria.end(),
                       [](const TCriterionResult &result) { return result.holds; });
}

std::optional<int> TWatchOutcome::ExitStatus() const
{
    if (!program)
        return std::nullopt;
    if (!Succeeded() || !failedFiles.empty())
        return 1;
    return CriteriaHeld() ? 0 : exitCriterionFailed;
}
