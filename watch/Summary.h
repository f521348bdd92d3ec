#pragma once

#include "EventRecord.h"
#include "WatchAnalysis.h"

#include <QString>

#include <cstdio>

// The summary of a watch as a person reads it, on standard error: events,
// rates, the time between events, events with no visible change, the edges
// of each input bit, why the watch ended and the exit status; last the
// window's end message.
void WriteSummary(std::FILE *out, const TWatchSummary &summary, const TWatchSetup &setup,
                  const TWatchEnding &ending, const QString &message);
