/*
 * Runs one watch through its analysis and its writer. Begin starts the clock, the numbering and
 * the analysis afresh; each event then goes to the analysis first, because its record carries the
 * change found there. Ending takes the summary from the same analysis, and its result is what End
 * and EndRecords write.
 */
#include "Recorder.h"

#include "JsonWriter.h"

TRecorder::TRecorder(TRecordFormat format, const TWatchSetup &setup)
    : setup_(setup), writer_(MakeRecordWriter(format, setup)),
      analysis_(setup.ppiCount, setup.bytesPerPPI)
{
}

void TRecorder::Begin(QByteArray &out, std::uint64_t watch, const QString &cardLine, bool newFile)
{
    began_ = Clock::now();
    begin_ = {watch, std::chrono::system_clock::now(), cardLine, newFile};
    analysis_ = TWatchAnalysis(setup_.ppiCount, setup_.bytesPerPPI);
    events_ = 0;
    writer_->Begin(out, begin_);
}

// Shares the numbering with Event, so an event counted here leaves a gap in the recorded numbers.
void TRecorder::Count(std::chrono::microseconds since, std::span<const std::uint8_t> data)
{
    analysis_.Add(since, data);
    ++events_;
}

void TRecorder::Event(QByteArray &out, std::chrono::microseconds since,
                      std::chrono::system_clock::time_point wallClock,
                      std::span<const std::uint8_t> data)
{
    const TEventChange &change = analysis_.Add(since, data);
    // Incremented before use: the first event is number 1.
    writer_->Event(out, {++events_, since, wallClock, data, &change});
}

TWatchEnd TRecorder::Ending(std::chrono::microseconds since, const QString &message,
                            TEndReason reason) const
{
    return {since,        std::chrono::system_clock::now(), message, reason,
            std::nullopt, analysis_.Summary(since)};
}

void TRecorder::End(QByteArray &out, const TWatchEnd &end)
{
    writer_->End(out, end);
}

QByteArray TRecorder::EndRecords(const TWatchEnd &end) const
{
    // A separate writer, given the saved beginning, leaves the state of writer_ alone.
    TJsonWriter json(setup_);
    QByteArray out;
    json.Begin(out, begin_);
    json.End(out, end);
    return out;
}
