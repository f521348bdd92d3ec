#pragma once

class QString;
class Report;
struct Settings;
struct Windows;

// CPU per event and blind time at 100, 1 000 and 10 000 events/s against a
// bare readout painting from a 16 ms timer, in the same rounds.
void BenchRates(Report &report, const Windows &windows, const Settings &settings);
// Only one program (window, view, second, bare) at 1 000 events/s for 5 s,
// for a profiler.
void ProfileAtRate(const Windows &windows, const QString &which);
