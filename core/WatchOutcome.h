#pragma once

#include "EndReason.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A criterion of a test step judged: whether it held, its limit and what
// the watch did, in words.
struct TCriterionResult {
    std::string name;
    bool holds = false;
    std::string limit;    // "at least 10 events"
    std::string measured; // "3 events"
};

// A watch that ran and failed a criterion (not an error, not wrong usage).
constexpr int exitCriterionFailed = 3;

// A file beside the records (a summary, a report, a save file) that could
// not be written, and why.
struct TFileFailure {
    QString path;
    QString reason;
};

// How a watch ended, decided once, after the last thing that can fail:
// every report of the end (the records' end, the summary, the JUnit
// report, standard error, the window's log) is rendered from it, so that
// none can disagree with another or with the program's exit status.
struct TWatchOutcome {
    TEndReason reason = TEndReason::driver;
    // The code the last wait ended with; none where no wait ended (a
    // driver given up, a thread that did not start) or none began (a
    // refused scheme: the code is SetCOSScheme's).
    std::optional<std::uint32_t> driverCode;
    std::uint64_t unwritten = 0; // lines of the records not written
    std::vector<TCriterionResult> criteria;
    std::vector<TFileFailure> failedFiles;
    bool program = true; // false for the window, which has no exit status

    // The program's exit status: see WatchExitStatus; 1 once a file
    // failed; exitCriterionFailed when it would be 0 and a criterion
    // failed. None for the window.
    [[nodiscard]] std::optional<int> ExitStatus() const;
    [[nodiscard]] bool CriteriaHeld() const;
    // The watch itself went as asked (before its verdict and its files).
    [[nodiscard]] bool Succeeded() const;
};
