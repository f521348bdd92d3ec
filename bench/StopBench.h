#pragma once

class Report;
class TMainForm;
struct Settings;

// Stop, from the click to the set-up controls enabled again.
void BenchStops(Report &report, TMainForm &form, const Settings &settings);
