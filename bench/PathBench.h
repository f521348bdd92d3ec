#pragma once

class Report;
struct Settings;
struct Windows;

// The per-event path in a storm against a condition-variable ping-pong, in
// the same rounds; cos-watch in the same storm.
void BenchPath(Report &report, const Windows &windows, const Settings &settings);
