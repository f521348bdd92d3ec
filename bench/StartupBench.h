#pragma once

class Report;
struct Settings;

// Start-up time and peak memory against a minimal Qt Widgets program.
void BenchStartup(Report &report, const Settings &settings);
