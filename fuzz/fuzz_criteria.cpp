// The criteria of cos-watch --expect and its JUnit report: any word is
// either refused with a reason or a criterion named by that very word,
// which is judged without a fault; the report of a watch on a card with any
// name, judged by that criterion, is well-formed XML that gives the name
// back, with U+FFFD only where XML cannot hold a character.
#include "Criteria.h"
#include "Duration.h"
#include "JUnitReport.h"

#include <QXmlStreamReader>

#include <cstdlib>
#include <string_view>

namespace {

TWatchSummary summaryOf(std::string_view bytes, const TWatchLayout &layout)
{
    TWatchSummary summary;
    summary.layout = layout;
    summary.events = bytes.size();
    summary.duration = std::chrono::microseconds(1'000'000);
    summary.meanRate = static_cast<double>(bytes.size());
    for (std::size_t i = 0; i < bytes.size() && i < summary.risingEdges.size(); ++i) {
        summary.risingEdges.at(i) = static_cast<std::uint8_t>(bytes[i]) & 3;
        summary.fallingEdges.at(i) = static_cast<std::uint8_t>(bytes[i]) >> 6;
    }
    if (bytes.size() > 1)
        summary.intervalMax = std::chrono::microseconds(static_cast<std::uint8_t>(bytes[0]) * 1000);
    return summary;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view word(reinterpret_cast<const char *>(data), size);
    const std::int32_t ppis = 1 + static_cast<std::int32_t>(size % 3);
    const std::int32_t bytesPerPPI = size % 2 == 0 ? 1 : 3;
    (void)ParseDuration(word);
    const TWatchLayout layout(ppis, bytesPerPPI);
    const TCriterionParse parse = ParseCriterion(word, layout);
    if (parse.criterion.has_value() == !parse.error.empty())
        std::abort();
    std::vector<TCriterionResult> results;
    const TWatchSummary summary = summaryOf(word, layout);
    if (parse.criterion) {
        if (parse.criterion->text != word)
            std::abort();
        results.push_back(JudgeCriterion(*parse.criterion, summary, TEndReason::numEvents));
        if (results.back().limit.empty() || results.back().measured.empty())
            std::abort();
    }
    const QString name = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
    TWatchSetup setup;
    setup.scheme = QStringLiteral("TAVO");
    setup.layout = layout;
    TWatchEnd end;
    end.message = QStringLiteral("IRQ request aborted.");
    end.outcome.reason = TEndReason::numEvents;
    end.outcome.driverCode = 995;
    end.outcome.criteria = results;
    end.summary = summary;
    const TJUnitWatch watch{name, setup, end,
                            QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::UTC)};
    QXmlStreamReader reader(JUnitReport(watch));
    QString suiteName;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("testsuite"))
            suiteName = reader.attributes().value(QLatin1String("name")).toString();
    }
    if (reader.hasError())
        std::abort();
    const auto given = name.toUcs4();
    const auto back = suiteName.toUcs4();
    if (back.size() != given.size())
        std::abort();
    for (qsizetype i = 0; i < given.size(); ++i)
        if (back[i] != given[i] && back[i] != U'\uFFFD')
            std::abort();
    return 0;
}
