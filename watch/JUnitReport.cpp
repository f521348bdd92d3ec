#include "JUnitReport.h"

#include "JsonWriter.h"

#include <utility>

namespace {

// Text for an attribute or an element: the markup characters as
// references, and in attributes the white space too (a reader would
// otherwise fold it into spaces); what XML 1.0 cannot hold even as a
// reference (control characters, a lone surrogate) as U+FFFD.
QByteArray escaped(const QString &text)
{
    QByteArray out;
    for (const char32_t c : text.toUcs4()) {
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
                             || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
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

QByteArray escaped(const std::string &text)
{
    return escaped(QString::fromStdString(text));
}

QByteArray reasonName(TEndReason reason)
{
    const std::string_view name = EndReasonName(reason);
    return {name.data(), static_cast<qsizetype>(name.size())};
}

QByteArray seconds(std::chrono::microseconds time)
{
    // Milliseconds: the most decimals the readers' schemas take.
    return QByteArray::number(static_cast<double>(time.count()) / 1e6, 'f', 3);
}

QByteArray edgeCounts(const std::array<std::uint64_t, maxEventBytes * 8> &edges,
                      const TWatchLayout &layout)
{
    QByteArray out;
    for (std::size_t bit = 0; bit < layout.WatchedBits(); ++bit)
        out += (bit > 0 ? " " : "") + QByteArray::number(static_cast<qulonglong>(edges.at(bit)));
    return out;
}

// The watch's figures, by the names of the summary's keys (the intervals
// and the edges flat: interval_min_us ... interval_max_us, rising_edges and
// falling_edges).
std::vector<std::pair<QByteArray, QByteArray>> properties(const TJUnitWatch &watch)
{
    const TWatchSummary &s = watch.end.summary;
    const auto name = [](TJsonKey key) { return QByteArray(JsonKeyName(key)); };
    std::vector<std::pair<QByteArray, QByteArray>> figures{
        {name(TJsonKey::card), QByteArray::number(watch.setup.card)},
        {name(TJsonKey::cardLine), escaped(watch.cardLine)},
        {name(TJsonKey::scheme), escaped(watch.setup.scheme)},
        {name(TJsonKey::ppis),
         QByteArray::number(static_cast<qulonglong>(watch.setup.layout.Ppis()))},
        {name(TJsonKey::events), QByteArray::number(static_cast<qulonglong>(s.events))},
        {name(TJsonKey::duration),
         QByteArray::number(static_cast<double>(s.duration.count()) / 1e6, 'f', 6)},
        {name(TJsonKey::meanRate), QByteArray::number(s.meanRate, 'f', 1)},
        {name(TJsonKey::peakRate), QByteArray::number(s.peakRate, 'f', 1)},
    };
    // "interval_us" with "min": "interval_min_us".
    const QByteArray intervals = name(TJsonKey::intervals);
    const qsizetype unit = intervals.lastIndexOf('_');
    for (std::size_t i = 0; i < jsonIntervalKeys.size(); ++i) {
        const auto time = s.Intervals().at(i);
        figures.emplace_back(
            intervals.left(unit) + '_' + jsonIntervalKeys.at(i) + intervals.mid(unit),
            time ? QByteArray::number(static_cast<qlonglong>(time->count())) : QByteArray());
    }
    const QByteArray edges = '_' + name(TJsonKey::edges);
    figures.insert(
        figures.end(),
        {
            {name(TJsonKey::sameEvents), QByteArray::number(static_cast<qulonglong>(s.sameEvents))},
            {name(TJsonKey::sameShare), QByteArray::number(s.SameShare(), 'f', 4)},
            {name(TJsonKey::rising) + edges, edgeCounts(s.risingEdges, s.layout)},
            {name(TJsonKey::falling) + edges, edgeCounts(s.fallingEdges, s.layout)},
            {name(TJsonKey::reason), reasonName(watch.end.Reason())},
            {name(TJsonKey::exitStatus), QByteArray::number(watch.end.ExitStatus().value_or(1))},
            {name(TJsonKey::message), escaped(watch.end.message)},
        });
    return figures;
}

} // namespace

QByteArray JUnitReport(const TJUnitWatch &watch)
{
    const TWatchOutcome &outcome = watch.end.outcome;
    const int status = watch.end.ExitStatus().value_or(1);
    const bool error = status != 0 && status != exitCriterionFailed;
    qsizetype failures = 0;
    for (const TCriterionResult &result : outcome.criteria)
        failures += result.holds ? 0 : 1;
    const QByteArray counts =
        " tests=\""
        + QByteArray::number(static_cast<qsizetype>(outcome.criteria.size()) + (error ? 1 : 0))
        + "\" failures=\"" + QByteArray::number(failures) + "\" errors=\""
        + QByteArray::number(error ? 1 : 0) + "\"";
    const QByteArray time = " time=\"" + seconds(watch.end.summary.duration) + "\"";
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"cos-watch\"" + counts + time + ">\n";
    out += "  <testsuite name=\"" + escaped(watch.cardLine) + "\"" + counts + " skipped=\"0\""
           + time + " timestamp=\""
           + watch.began.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
           + "\">\n    <properties>\n";
    for (const auto &[name, value] : properties(watch))
        out += "      <property name=\"" + name + "\" value=\"" + value + "\"/>\n";
    out += "    </properties>\n";
    const QByteArray classname =
        " classname=\"cos-watch.card" + QByteArray::number(watch.setup.card) + "\"";
    for (const TCriterionResult &result : outcome.criteria) {
        out += "    <testcase name=\"" + escaped(result.name) + "\"" + classname + ">\n";
        if (!result.holds)
            out += "      <failure type=\"criterion\" message=\"" + escaped(FailureLine(result))
                   + "\">limit " + escaped(result.limit) + "\nmeasured " + escaped(result.measured)
                   + "</failure>\n";
        out += "      <system-out>measured " + escaped(result.measured) + "</system-out>\n";
        out += "    </testcase>\n";
    }
    if (error) {
        // The watch's own failure; else a file beside it that was not written.
        const QByteArray type =
            outcome.Succeeded() ? QByteArray("file-not-written") : reasonName(watch.end.Reason());
        QString message = watch.end.message;
        if (outcome.Succeeded() && !outcome.failedFiles.empty())
            message =
                QStringLiteral("cannot write %1: %2")
                    .arg(outcome.failedFiles.front().path, outcome.failedFiles.front().reason);
        out += "    <testcase name=\"watch\"" + classname + ">\n      <error type=\"" + type
               + "\" message=\"" + escaped(message) + "\">ended by "
               + reasonName(watch.end.Reason()) + "</error>\n    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}
