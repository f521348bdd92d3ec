#pragma once

#include "MainUnit.h"
#include "Texts.h"
#include "Thread.h"

#include <QString>

#include <chrono>
#include <cstdint>

// Waits for one card's change-of-state interrupts and shows each event's data
// in the window, until the wait fails or is aborted; then reports why.
class TIRQThread final : public TThread {
public:
    TIRQThread() = default;
    // Waits for the thread (see TThread), before any member goes.
    ~TIRQThread() override;

    // Set before Resume, only read afterwards.
    std::int32_t PPICount = 0;
    std::int32_t BytesPerPPI = 0;
    std::int32_t CardIndex = -1;

private:
    void Execute() override;
    // While the owner waits for the end: an abort that found no pending wait
    // (the worker between two driver calls) is repeated until a wait ends.
    void WhileWaitingForEnd() override;

    std::uint32_t WaitLoop();
    void DeliverData();
    void ReportEnd();

    TCOSData COSData;
    std::uint32_t LastError = 0;
    // When the driver returned the event in COSData: taken once, here, and
    // handed over with it.
    std::chrono::steady_clock::time_point EventTime;
};
