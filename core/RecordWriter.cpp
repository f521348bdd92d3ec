/*
 * Finds and makes record writers through one table: a format is looked up by enum value, by name
 * or by a path's extension, and its row holds the function that constructs the writer. The list of
 * names for messages comes from the same rows.
 */
#include "RecordWriter.h"

#include "CsvWriter.h"
#include "JsonWriter.h"
#include "TextWriter.h"
#include "VcdWriter.h"

#include <QStringList>

#include <algorithm>

namespace {

// Gives every writer's constructor the same signature, so that a table row can hold it as a plain
// function pointer.
template <class Writer>
std::unique_ptr<TRecordWriter> make(const TWatchSetup &setup)
{
    return std::make_unique<Writer>(setup);
}

} // namespace

// Row order is the order of the searches and of the names listed. Text has no extension, so no
// path chooses it.
const std::array<TRecordFormatEntry, 4> recordFormats{{
    {TRecordFormat::text, "text", "", make<TTextWriter>},
    {TRecordFormat::csv, "csv", ".csv", make<TCsvWriter>},
    {TRecordFormat::json, "json", ".json .jsonl", make<TJsonWriter>},
    {TRecordFormat::vcd, "vcd", ".vcd", make<TVcdWriter>},
}};

const TRecordFormatEntry &RecordFormat(TRecordFormat format)
{
    // The result is dereferenced unchecked: every value of TRecordFormat needs a row.
    return *std::find_if(
        recordFormats.begin(), recordFormats.end(),
        [format](const TRecordFormatEntry &entry) { return entry.format == format; });
}

std::optional<TRecordFormat> RecordFormatNamed(std::string_view name)
{
    for (const TRecordFormatEntry &entry : recordFormats)
        if (entry.name == name)
            return entry.format;
    return std::nullopt;
}

std::optional<TRecordFormat> RecordFormatOfFile(const QString &path)
{
    for (const TRecordFormatEntry &entry : recordFormats) {
        const QString extensions = QString::fromLatin1(
            entry.extensions.data(), static_cast<qsizetype>(entry.extensions.size()));
        // Empty parts must go, since every path ends with an empty string.
        for (const QString &extension : extensions.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (path.endsWith(extension, Qt::CaseInsensitive))
                return entry.format;
    }
    return std::nullopt;
}

QString RecordFormatNames()
{
    QStringList names;
    for (const TRecordFormatEntry &entry : recordFormats)
        names.append(
            QString::fromLatin1(entry.name.data(), static_cast<qsizetype>(entry.name.size())));
    const QString last = names.takeLast();
    return names.join(QLatin1String(", ")) + QLatin1String(" or ") + last;
}

std::unique_ptr<TRecordWriter> MakeRecordWriter(TRecordFormat format, const TWatchSetup &setup)
{
    return RecordFormat(format).make(setup);
}

QByteArray EndRecords(const TWatchSetup &setup, const TWatchBegin &begin, const TWatchEnd &end)
{
    // A writer of its own, begun before it is ended; whatever Begin appends stays ahead of the
    // end's records.
    TJsonWriter json(setup);
    QByteArray out;
    json.Begin(out, begin);
    json.End(out, end);
    return out;
}
