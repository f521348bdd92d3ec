/*
 * Builds the whole report in memory as one byte string, from top to bottom. JUnitReport works out
 * the totals first, since the opening tags carry them ahead of the cases they count; then come the
 * properties, the criteria's cases and, after an error, one more. Free text passes through escaped
 * before it is joined to markup, while numbers and reason names go in as they are.
 */
#include "JUnitReport.h"

#include <utility>

namespace {

// Text for an attribute or an element: the markup characters as
// references, and in attributes the white space too (a reader would
// otherwise fold it into spaces); what XML 1.0 cannot hold even as a
// reference (control characters, a lone surrogate) as U+FFFD.
QByteArray escaped(const QString &text)
{
    QByteArray out;
    // Walks code points, not UTF-16 units, so that a surrogate pair is tested as the one character
    // it stands for.
    for (const char32_t c : text.toUcs4()) {
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
                             || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        // A character that is not allowed is switched on as U+FFFD, which has no case of its own;
        // it falls to the default, where the same flag picks the replacement.
        switch (allowed ? c : U'\uFFFD') {
        case U'&':
            out += "&amp;";
            break;
        case U'<':
            out += "&lt;";
            break;
        case U'>':
            out += "&gt;";
            break;
        case U'"':
            out += "&quot;";
            break;
        case U'\'':
            out += "&apos;";
            break;
        case U'\t':
            out += "&#9;";
            break;
        case U'\n':
            out += "&#10;";
            break;
        case U'\r':
            out += "&#13;";
            break;
        default:
            out += QString::fromUcs4(allowed ? &c : U"\uFFFD", 1).toUtf8();
        }
    }
    return out;
}

// The bytes are read as UTF-8, and those that are not valid UTF-8 come out as U+FFFD.
QByteArray escaped(const std::string &text)
{
    return escaped(QString::fromStdString(text));
}

QByteArray reasonName(TEndReason reason)
{
    const std::string_view name = EndReasonName(reason);
    // A string view need not end in a null character, so its length goes along with the pointer.
    return {name.data(), static_cast<qsizetype>(name.size())};
}

// Divided as a double to keep the fraction: 1234567 microseconds give "1.235".
QByteArray seconds(std::chrono::microseconds time)
{
    // Milliseconds: the most decimals the readers' schemas take.
    return QByteArray::number(static_cast<double>(time.count()) / 1e6, 'f', 3);
}

QByteArray edgeCounts(const std::array<std::uint64_t, maxEventBytes * 8> &edges, std::size_t bytes)
{
    QByteArray out;
    // One number per watched bit, bit 0 of the first byte first, with a space between them: 2
    // bytes give 16 numbers. The access is checked, so bytes above maxEventBytes throws instead of
    // reading past the array.
    for (std::size_t bit = 0; bit < bytes * 8; ++bit)
        out += (bit > 0 ? " " : "") + QByteArray::number(static_cast<qulonglong>(edges.at(bit)));
    return out;
}

// The watch's figures, by the names of the summary's keys (the intervals
// and the edges flat).
std::vector<std::pair<QByteArray, QByteArray>> properties(const TJUnitWatch &watch)
{
    const TWatchSummary &s = watch.end.summary;
    // An interval that is not set becomes an empty value, so its property stays in the list and
    // cannot be taken for 0 microseconds.
    const auto us = [](const std::optional<std::chrono::microseconds> &time) {
        return time ? QByteArray::number(static_cast<qlonglong>(time->count())) : QByteArray();
    };
    // A watch without events gets a share of 0 rather than a division by zero; 3 same events of 8
    // are written as "0.3750".
    const double share =
        s.events > 0 ? static_cast<double>(s.sameEvents) / static_cast<double>(s.events) : 0.0;
    return {
        {"card", QByteArray::number(watch.setup.card)},
        {"card_line", escaped(watch.cardLine)},
        {"scheme", escaped(watch.setup.scheme)},
        {"ppis", QByteArray::number(watch.setup.ppiCount)},
        {"events", QByteArray::number(static_cast<qulonglong>(s.events))},
        {"duration", QByteArray::number(static_cast<double>(s.duration.count()) / 1e6, 'f', 6)},
        {"mean_rate", QByteArray::number(s.meanRate, 'f', 1)},
        {"peak_rate", QByteArray::number(s.peakRate, 'f', 1)},
        {"interval_min_us", us(s.intervalMin)},
        {"interval_median_us", us(s.intervalMedian)},
        {"interval_p99_us", us(s.intervalP99)},
        {"interval_max_us", us(s.intervalMax)},
        {"same_events", QByteArray::number(static_cast<qulonglong>(s.sameEvents))},
        {"same_share", QByteArray::number(share, 'f', 4)},
        {"rising_edges", edgeCounts(s.risingEdges, s.watchedBytes)},
        {"falling_edges", edgeCounts(s.fallingEdges, s.watchedBytes)},
        {"reason", reasonName(watch.end.reason)},
        {"exit_status", QByteArray::number(watch.end.exitStatus.value_or(1))},
        {"message", escaped(watch.end.message)},
    };
}

} // namespace

QByteArray JUnitReport(const TJUnitWatch &watch)
{
    // A missing exit status counts as 1 and so as an error. exitCriterionFailed is no error here:
    // the failed criteria already show as failures in their own cases.
    const bool error =
        watch.end.exitStatus.value_or(1) != 0 && watch.end.exitStatus != exitCriterionFailed;
    qsizetype failures = 0;
    for (const TCriterionResult &result : watch.results)
        failures += result.holds ? 0 : 1;
    // Both suite elements take these same totals, as there is only one suite. Three criteria, one
    // of them failed, in a watch that ended in an error give tests 4, failures 1, errors 1.
    const QByteArray counts =
        " tests=\""
        + QByteArray::number(static_cast<qsizetype>(watch.results.size()) + (error ? 1 : 0))
        + "\" failures=\"" + QByteArray::number(failures) + "\" errors=\""
        + QByteArray::number(error ? 1 : 0) + "\"";
    const QByteArray time = " time=\"" + seconds(watch.end.summary.duration) + "\"";
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"cos-watch\"" + counts + time + ">\n";
    // The pattern writes no time zone, so the start is turned to UTC before it is formatted.
    out += "  <testsuite name=\"" + escaped(watch.cardLine) + "\"" + counts + " skipped=\"0\""
           + time + " timestamp=\""
           + watch.began.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
           + "\">\n    <properties>\n";
    for (const auto &[name, value] : properties(watch))
        out += "      <property name=\"" + name + "\" value=\"" + value + "\"/>\n";
    out += "    </properties>\n";
    const QByteArray classname =
        " classname=\"cos-watch.card" + QByteArray::number(watch.setup.card) + "\"";
    // Cases keep the order of the results. The measured value is written whether the criterion
    // held or not, so that passing runs can be compared too.
    for (const TCriterionResult &result : watch.results) {
        out += "    <testcase name=\"" + escaped(result.name) + "\"" + classname + ">\n";
        if (!result.holds)
            out += "      <failure type=\"criterion\" message=\"" + escaped(FailureLine(result))
                   + "\">limit " + escaped(result.limit) + "\nmeasured " + escaped(result.measured)
                   + "</failure>\n";
        out += "      <system-out>measured " + escaped(result.measured) + "</system-out>\n";
        out += "    </testcase>\n";
    }
    if (error)
        out += "    <testcase name=\"watch\"" + classname + ">\n      <error type=\""
               + reasonName(watch.end.reason) + "\" message=\"" + escaped(watch.end.message)
               + "\">ended by " + reasonName(watch.end.reason) + "</error>\n    </testcase>\n";
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}
