#pragma once

#include "RecordWriter.h"

// A Value Change Dump (IEEE 1364) that waveform viewers (GTKWave,
// PulseView) open: timescale 1 us, one 8-bit vector per watched port
// (ppi0_A, ...) and a 1-bit marker "same", high for a microsecond at each
// event with no visible change; the beginning, the end message and the
// summary's figures as comments, in which every "$" of the text is written
// "\x24" and every "\" "\\" (a card's name ends no comment). One watch a
// file.
class TVcdWriter final : public TRecordWriter {
public:
    explicit TVcdWriter(const TWatchSetup &setup);

    // The declarations and the initial values.
    void Begin(QByteArray &out, const TWatchBegin &begin) override;
    void Event(QByteArray &out, const TEventRecord &event) override;
    void End(QByteArray &out, const TWatchEnd &end) override;

private:
    // A new time, with the marker's fall when it is due first.
    void moveTo(QByteArray &out, std::int64_t time);

    const TWatchSetup setup_;
    const std::size_t bytes_;
    std::int64_t now_ = -1;        // the last time written
    std::int64_t markerFall_ = -1; // when the marker goes low again
};
