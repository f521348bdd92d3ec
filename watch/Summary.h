#pragma once

#include "RecordWriter.h"

#include <QString>

#include <cstdio>

// The summary of a watch as a person reads it, on standard error: events,
// rates, the time between events, events with no visible change, the edges
// of each input bit, why the watch ended and the exit status; last the
// window's end message.
void WriteSummary(std::FILE *out, const TWatchEnd &end);
