#pragma once

#include "RecordWriter.h"
#include "TestStep.h"

#include <chrono>
#include <cstdint>
#include <optional>

// One watch of one card from a terminal: the scheme is set, then the card's
// events are written one line each until the user stops it (SIGINT,
// SIGTERM, SIGHUP), a number of events, an idle time, the reader of the
// output or the driver ends it.
struct TWatchOptions {
    TWatchSetup setup;
    std::uint32_t schemeCode = 0;
    TRecordFormat format = TRecordFormat::text;
    std::optional<std::uint64_t> numEvents;
    std::optional<std::chrono::microseconds> idleTimeout;
    bool quiet = false;  // the summary only: nothing on standard output
    QString summaryPath; // the end and the summary as JSON Lines, when set
    QString gtkwPath;    // with vcd: a GTKWave save file, written at the end
    TTestStep step;      // criteria and report, when it is a test step
};

// Runs the watch on the main thread, which must have a QCoreApplication; the
// summary and any error go to standard error. With outputClosed (standard
// output was closed at start) no event lines are made, and the summary
// says so. Returns the exit status: 0
// after a stop by the user, --num-events, the idle timeout or a reader that
// closed the output; 1 after a refused scheme, a driver error, a driver that
// did not end its wait, or output that could not be written (or a JUnit
// report); exitCriterionFailed after a watch that failed a criterion.
int RunWatch(const TWatchOptions &options, bool outputClosed);
