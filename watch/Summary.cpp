#include "Summary.h"

void WriteSummary(std::FILE *out, const TWatchEnd &end, const TWatchSetup &setup)
{
    const TWatchSummary &summary = end.summary;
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
                     100.0 * static_cast<double>(summary.sameEvents)
                         / static_cast<double>(summary.events));
        std::fputs("cos-watch: edges of each input, rising/falling, bit 7 first:\n", out);
        const auto perPPI = static_cast<std::size_t>(std::max(setup.bytesPerPPI, 1));
        for (std::size_t byte = 0; byte < summary.watchedBytes; ++byte) {
            std::fprintf(out, "cos-watch:   PPI %zu port %c ", byte / perPPI,
                         PortLetter(byte, setup.bytesPerPPI));
            for (std::size_t bit = 8; bit-- > 0;)
                std::fprintf(
                    out, " %llu/%llu",
                    static_cast<unsigned long long>(summary.risingEdges.at(byte * 8 + bit)),
                    static_cast<unsigned long long>(summary.fallingEdges.at(byte * 8 + bit)));
            std::fputc('\n', out);
        }
    }
    const std::string_view reason = EndReasonName(end.reason);
    std::fprintf(out, "cos-watch: ended by %.*s, exit status %d\n", static_cast<int>(reason.size()),
                 reason.data(), end.exitStatus.value_or(1));
    std::fprintf(out, "%s\n", qPrintable(end.message));
}
