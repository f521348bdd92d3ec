#pragma once

// A watch as a Value Change Dump (IEEE 1364), the waveform that GTKWave,
// sigrok-cli and PulseView open as they are, one watch a file:
//
//   $date 2026-12-17T14:00:00.123Z $end
//   $version cos-tester $end
//   $comment card 0, scheme TAVO, 1 PPI; watch 1 began at 2026-...Z on [0] NAME(0B17) $end
//   $timescale 1us $end
//   $scope module card0 $end
//   $scope module ppi0_A $end           one scope per watched port
//   $var wire 1 ! ppi0_A0 $end          ... ppi0_A7: one 1-bit signal per input
//   $upscope $end
//   ...                                 ppi0_B, ppi0_C (M3X), ppi1_A, ...
//   $var wire 1 + event $end            identifiers: one character each, from
//   $var wire 1 , same $end             "!" on, "#" and "$" left out
//   $upscope $end
//   $enddefinitions $end
//   #0 $dumpvars  the inputs x (not read yet), event and same 0 $end
//   #250160       each event: its time, the bits it changed (all of them at
//   1!            the first event), then event's new level
//   1+
//   ...
//   #750686
//   $comment IRQ request aborted. $end                  the end message
//   $comment 3 events in 0.750686 s, ... $end           the summary
//
// Only 1-bit signals: sigrok reads no wider one, and GTKWave shows each in
// its port's scope (GtkwSave bundles a port's bits back into a byte).
// `event` toggles at every event, so each one is an edge at any zoom;
// `same` is 1 from an event whose bytes equal the previous one's (no visible
// change: a pulse shorter than the time to serve the interrupt, or a bounce)
// until the next event that changed something. Each event has a time of its
// own, a microsecond after the one before at the least, so that a reader
// that samples the file (sigrok: one sample a microsecond) sees every event;
// the end, a microsecond after the last event at the least, closes the
// last one's sample. Text from outside (the card's line, the end message)
// goes into comments with every "$" written "\x24", every "\" "\\" and
// every byte outside printable ASCII "\xHH" (the scenarios' own escapes):
// nothing in it ends a comment or declares a signal, and the file is ASCII.

#include "RecordWriter.h"

#include <QByteArray>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

class TVcdWriter final : public TRecordWriter {
public:
    explicit TVcdWriter(const TWatchSetup &setup);

    // The declarations, every time: a waveform holds one watch.
    void Begin(QByteArray &out, const TWatchBegin &begin) override;
    void Event(QByteArray &out, const TEventRecord &event) override;
    void End(QByteArray &out, const TWatchEnd &end) override;

private:
    // "#TIME\n" for the next record: never before or at the last one's.
    void appendNextTime(QByteArray &out, std::chrono::microseconds since);

    TWatchSetup setup_;
    std::size_t bytes_; // the watched bytes, PPI by PPI
    // What the file says so far: the inputs as the last event left them,
    // the last time written, the levels of event and same.
    std::array<std::uint8_t, maxEventBytes> inputs_{};
    bool anyEvent_ = false;
    std::int64_t lastTime_ = 0;
    bool eventLevel_ = false;
    bool sameLevel_ = false;
};

// The VCD's name of a watched input: "ppi0_A0" (its port's scope is the
// port's name, "ppi0_A").
QByteArray VcdInputName(const TWatchLayout &layout, std::size_t byte, int bit);
