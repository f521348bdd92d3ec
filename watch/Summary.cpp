/*
 * Prints the figures of a finished watch line by line to the given stream. Figures that do not
 * exist are left out: the intervals when none is set, the share of same events and the edges when
 * no event came. The ending reason, the exit status and the end message are printed in every case.
 */
#include "Summary.h"

void WriteSummary(std::FILE *out, const TWatchEnd &end)
{
    const TWatchSummary &summary = end.summary;
    // Reads the value without a test, so it may be called only where one is set; the check of
    // intervalMin below stands for all four intervals.
    const auto us = [](const std::optional<std::chrono::microseconds> &value) {
        return static_cast<long long>(value->count());
    };
    std::fprintf(out, "cos-watch: %llu events in %.3f s, mean %.1f events/s, peak %.1f events/s\n",
                 static_cast<unsigned long long>(summary.events),
                 static_cast<double>(summary.duration.count()) / 1e6, summary.meanRate,
                 summary.peakRate);
    if (summary.intervalMin)
        std::fprintf(out,
                     "cos-watch: time between events: min %lld us, median %lld us, "
                     "99th percentile %lld us, max %lld us\n",
                     us(summary.intervalMin), us(summary.intervalMedian), us(summary.intervalP99),
                     us(summary.intervalMax));
    if (summary.events > 0) {
        std::fprintf(out, "cos-watch: events with no visible change: %llu (%.1f %%)\n",
                     static_cast<unsigned long long>(summary.sameEvents),
                     100.0 * summary.SameShare());
        std::fputs("cos-watch: edges of each input, rising/falling, bit 0 first:\n", out);
        const TWatchLayout &layout = summary.layout;
        for (std::size_t byte = 0; byte < layout.WatchedBytes(); ++byte) {
            std::fprintf(out, "cos-watch:   %s ", qPrintable(layout.PortTitle(byte)));
            // The counters run on across the bytes: bit 3 of byte 2 is at index 2 * 8 + 3 = 19.
            for (std::size_t bit = 0; bit < 8; ++bit)
                std::fprintf(
                    out, " %llu/%llu",
                    static_cast<unsigned long long>(summary.risingEdges.at(byte * 8 + bit)),
                    static_cast<unsigned long long>(summary.fallingEdges.at(byte * 8 + bit)));
            std::fputc('\n', out);
        }
    }
    const std::string_view reason = EndReasonName(end.Reason());
    std::fprintf(out, "cos-watch: ended by %.*s, exit status %d\n", static_cast<int>(reason.size()),
                 reason.data(), end.ExitStatus().value_or(1));
    std::fprintf(out, "%s\n", qPrintable(end.message));
}
