/*
 * Separates the allocations of drawing from the rest and turns counter differences into rates.
 * BenchApplication::notify wraps the events that belong to a frame in a FrameScope and counts
 * frames; AllocationMeter keeps the counts of its construction, and Per subtracts them from the
 * present ones. Summarize and ToJson then reduce the samples figure by figure.
 */
#include "Allocations.h"

#include <QEvent>

bool BenchApplication::notify(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::Paint: {
        // One frame brings several of these events, so only the update request that reaches a
        // native window counts as a frame.
        if (receiver->isWindowType() && event->type() == QEvent::UpdateRequest)
            ++frames_;
        // Lives until the delivery returns, so the handlers' work falls inside it.
        const FrameScope frame;
        return QApplication::notify(receiver, event);
    }
    case QEvent::Timer:
        // A window's timer delivers the platform's frames, the frame
        // clock's those of the windows' own.
        if (receiver->isWindowType() || receiver->inherits("TFrameClock")) {
            // A native window's frame is counted at its UpdateRequest; counting its timer too
            // would double it.
            if (!receiver->isWindowType())
                ++frames_;
            const FrameScope frame;
            return QApplication::notify(receiver, event);
        }
        break;
    default:
        // The frame clock's own events: the next window's frame of a tick.
        if (receiver->inherits("TFrameClock")) {
            const FrameScope frame;
            return QApplication::notify(receiver, event);
        }
        break;
    }
    return QApplication::notify(receiver, event);
}

// Needs events and seconds above zero; only the frame count is guarded. With 500 allocations over
// 1000 events a figure is 0.5, and 18 frames in 0.3 s give 60 per second.
AllocationSample AllocationMeter::Per(double events, double seconds) const
{
    const AllocationCounts now = allocationCounts();
    const auto frames = static_cast<double>(BenchApplication::Frames() - frames_);
    return {static_cast<double>(now.others - counts_.others) / events,
            static_cast<double>(now.main - counts_.main) / events,
            static_cast<double>(now.qtThreads - counts_.qtThreads) / events,
            frames > 0 ? static_cast<double>(now.frames - counts_.frames) / frames : 0,
            frames / seconds};
}

// Each figure is summarized alone, so the minima in one row may stem from different samples.
AllocationRow Summarize(const std::vector<AllocationSample> &samples)
{
    std::vector<double> worker, main, qtThreads, perFrame, frames;
    for (const AllocationSample &sample : samples) {
        worker.push_back(sample.worker);
        main.push_back(sample.main);
        qtThreads.push_back(sample.qtThreads);
        perFrame.push_back(sample.perFrame);
        frames.push_back(sample.frames);
    }
    return {Summarize(worker), Summarize(main), Summarize(qtThreads), Summarize(perFrame),
            Summarize(frames)};
}

QJsonObject ToJson(const AllocationRow &row)
{
    return {{"worker_per_event", ToJson(row.worker)},
            {"main_per_event_outside_frames", ToJson(row.main)},
            {"qt_threads_per_event", ToJson(row.qtThreads)},
            {"main_per_frame", ToJson(row.perFrame)},
            {"frames_per_second", ToJson(row.frames)}};
}
