#pragma once

#include "RecordWriter.h"

// The records as a person reads them, one line each, fields by tabs:
//   TIME [REALTIME] #EVENT PPI0 [PPI1 [PPI2]] CHANGE
// CHANGE: "first" for a watch's first event, "same" for an event whose
// bytes equal the previous one's (no visible change), else "+RISING-FALLING"
// per PPI, each the PPI's bytes of bits that went 0 -> 1 and 1 -> 0, in
// hexadecimal ("+01-00", "+000100-000000"). The end: TIME [REALTIME] and
// the end message; the summary is the program's own (standard error).
class TTextWriter final : public TRecordWriter {
public:
    explicit TTextWriter(const TWatchSetup &setup);

    void Begin(QByteArray &out, const TWatchBegin &begin) override;
    void Event(QByteArray &out, const TEventRecord &event) override;
    void End(QByteArray &out, const TWatchEnd &end) override;

private:
    void times(QByteArray &out, std::chrono::microseconds since,
               std::chrono::system_clock::time_point wallClock) const;
    [[nodiscard]] std::span<const std::uint8_t> ppiBytes(std::span<const std::uint8_t> bytes,
                                                         std::size_t ppi) const;

    const bool realtime_;
    const std::size_t ppis_;
    const std::size_t perPPI_;
};
