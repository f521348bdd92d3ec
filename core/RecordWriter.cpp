#include "RecordWriter.h"

#include "CsvWriter.h"
#include "JsonWriter.h"
#include "TextWriter.h"
#include "VcdWriter.h"

#include <algorithm>

std::unique_ptr<TRecordWriter> MakeRecordWriter(TRecordFormat format, const TWatchSetup &setup)
{
    switch (format) {
    case TRecordFormat::text:
        return std::make_unique<TTextWriter>(setup);
    case TRecordFormat::csv:
        return std::make_unique<TCsvWriter>(setup);
    case TRecordFormat::json:
        return std::make_unique<TJsonWriter>(setup);
    case TRecordFormat::vcd:
        return std::make_unique<TVcdWriter>(setup);
    }
    return nullptr;
}

std::size_t WatchedBytes(const TWatchSetup &setup)
{
    return std::min<std::size_t>(
        static_cast<std::size_t>(std::max(setup.ppiCount * setup.bytesPerPPI, 0)), maxEventBytes);
}

char PortLetter(std::size_t byte, std::int32_t bytesPerPPI)
{
    return static_cast<char>('A' + byte % static_cast<std::size_t>(std::max(bytesPerPPI, 1)));
}

QByteArray PortName(std::size_t ppi, char letter)
{
    return "ppi" + QByteArray::number(static_cast<qulonglong>(ppi)) + '_' + letter;
}
