#pragma once

#include "AllocationCounter.h"
#include "Measure.h"

#include <QApplication>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <vector>

// Heap allocations over a measured stretch, on every thread: the watcher's
// side, the main thread outside frames, Qt's own threads, and the main
// thread's work in frames, per frame.

// The application of the benchmark: tells a frame's work (the platform's
// request to paint, the paint itself) from the rest of the main thread's, for
// the allocation counts, and counts the frames.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override;

    [[nodiscard]] static std::uint64_t Frames()
    {
        return static_cast<BenchApplication *>(instance())->frames_;
    }

private:
    std::uint64_t frames_ = 0;
};

// Allocations and frames over a measured stretch, per event.
struct AllocationSample {
    double worker = 0;    // per event, the other threads but Qt's own
    double main = 0;      // per event, the main thread outside frames
    double qtThreads = 0; // per event, Qt's own threads (the X connection's reader)
    double perFrame = 0;  // the main thread's in frames, per frame
    double frames = 0;    // frames per second
};

class AllocationMeter {
public:
    AllocationMeter() : counts_(allocationCounts()), frames_(BenchApplication::Frames()) {}

    [[nodiscard]] AllocationSample Per(double events, double seconds) const;

private:
    AllocationCounts counts_;
    std::uint64_t frames_;
};

struct AllocationRow {
    Summary worker;
    Summary main;
    Summary qtThreads;
    Summary perFrame;
    Summary frames;
};

AllocationRow Summarize(const std::vector<AllocationSample> &samples);
QJsonObject ToJson(const AllocationRow &row);

// The allocations of samples that carry them.
template <class Sample>
AllocationRow AllocationsOf(const std::vector<Sample> &samples)
{
    std::vector<AllocationSample> counted(samples.size());
    std::transform(samples.begin(), samples.end(), counted.begin(),
                   [](const Sample &sample) { return sample.allocations; });
    return Summarize(counted);
}
