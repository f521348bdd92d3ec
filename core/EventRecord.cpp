#include "EventRecord.h"

#include "Texts.h"

#include <QDateTime>

#include <cstdio>
#include <utility>

namespace {

QByteArray seconds(std::chrono::microseconds since)
{
    char text[32];
    const auto count = since.count();
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(count / 1'000'000),
                  static_cast<long long>(count % 1'000'000));
    return text;
}

QByteArray wallClock(const QDateTime &time = QDateTime::currentDateTimeUtc())
{
    return time.toUTC().toString(Qt::ISODateWithMs).toLatin1();
}

// A message as a quoted string: doubled quotes in CSV, escaped ones in JSON.
// Messages hold no control character (card names show them replaced).
QByteArray quoted(const QString &text, TRecordFormat format)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        if (c == '"')
            out += format == TRecordFormat::csv ? "\"" : "\\";
        else if (c == '\\' && format == TRecordFormat::json)
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace

TEventRecords::TEventRecords(TRecordFormat format, TWatchSetup setup)
    : format_(format), setup_(std::move(setup))
{
}

QByteArray TEventRecords::Header() const
{
    if (format_ != TRecordFormat::csv)
        return {};
    return QByteArray("time,") + (setup_.realtime ? "realtime," : "")
           + "event,card,scheme,ppis,ppi0,ppi1,ppi2,message\n";
}

QByteArray TEventRecords::times(std::chrono::microseconds since) const
{
    const char separator = format_ == TRecordFormat::text ? '\t' : ',';
    QByteArray text = seconds(since);
    if (setup_.realtime)
        text += separator + wallClock();
    return text;
}

QByteArray TEventRecords::Event(std::uint64_t number, std::chrono::microseconds since,
                                std::span<const std::uint8_t> data) const
{
    const auto perPPI = static_cast<std::size_t>(setup_.bytesPerPPI);
    QByteArray line;
    switch (format_) {
    case TRecordFormat::text:
        line = times(since) + "\t#" + QByteArray::number(static_cast<qulonglong>(number));
        for (std::size_t ppi = 0; ppi < static_cast<std::size_t>(setup_.ppiCount); ++ppi)
            line += '\t' + PPIDataLatin1(data.subspan(ppi * perPPI, perPPI));
        break;
    case TRecordFormat::csv:
        line = times(since) + ',' + QByteArray::number(static_cast<qulonglong>(number)) + ','
               + QByteArray::number(setup_.card) + ',' + setup_.scheme.toLatin1() + ','
               + QByteArray::number(setup_.ppiCount);
        for (std::size_t ppi = 0; ppi < 3; ++ppi) {
            line += ',';
            if (ppi < static_cast<std::size_t>(setup_.ppiCount))
                line += PPIDataLatin1(data.subspan(ppi * perPPI, perPPI));
        }
        line += ',';
        break;
    case TRecordFormat::json:
        line = "{\"time\":" + seconds(since);
        if (setup_.realtime)
            line += ",\"realtime\":\"" + wallClock() + '"';
        line += ",\"event\":" + QByteArray::number(static_cast<qulonglong>(number)) + ",\"card\":"
                + QByteArray::number(setup_.card) + ",\"scheme\":\"" + setup_.scheme.toLatin1()
                + "\",\"ppis\":" + QByteArray::number(setup_.ppiCount) + ",\"data\":[";
        for (std::size_t ppi = 0; ppi < static_cast<std::size_t>(setup_.ppiCount); ++ppi)
            line +=
                (ppi > 0 ? ",\"" : "\"") + PPIDataLatin1(data.subspan(ppi * perPPI, perPPI)) + '"';
        line += "]}";
        break;
    }
    return line + '\n';
}

QByteArray TEventRecords::Begin(const QDateTime &wallClockStart, const QString &cardLine) const
{
    if (format_ != TRecordFormat::csv)
        return {};
    const QString message = QLatin1String("began at ")
                            + QString::fromLatin1(wallClock(wallClockStart)) + QLatin1String(" on ")
                            + cardLine;
    return csvNote(std::chrono::microseconds(0), message);
}

QByteArray TEventRecords::csvNote(std::chrono::microseconds since, const QString &message) const
{
    return times(since) + ",," + QByteArray::number(setup_.card) + ',' + setup_.scheme.toLatin1()
           + ',' + QByteArray::number(setup_.ppiCount) + ",,,," + quoted(message, format_) + '\n';
}

QByteArray TEventRecords::End(std::chrono::microseconds since, const QString &message) const
{
    switch (format_) {
    case TRecordFormat::text:
        return times(since) + '\t' + message.toLatin1() + '\n';
    case TRecordFormat::csv:
        return csvNote(since, message);
    case TRecordFormat::json:
        break;
    }
    QByteArray line = "{\"time\":" + seconds(since);
    if (setup_.realtime)
        line += ",\"realtime\":\"" + wallClock() + '"';
    return line + ",\"card\":" + QByteArray::number(setup_.card)
           + ",\"end\":" + quoted(message, format_) + "}\n";
}
