// ShowCOSData for arbitrary counts, bytes per PPI and buffers: the lines it
// writes follow the rule, the others keep their text, and nothing is read
// outside the buffer.
#include "MainUnit.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QApplication>
#include <QLabel>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

TMainForm *form = nullptr;

QString expectedLine(const std::vector<std::uint8_t> &data, std::size_t first, std::size_t bytes)
{
    QString text;
    for (std::size_t i = 0; i < bytes; ++i) {
        if (i > 0)
            text += u' ';
        text += QStringLiteral("%1").arg(data[first + i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    static TMainForm window;
    form = &window;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const auto count = provider.ConsumeBool() ? provider.ConsumeIntegralInRange<std::int32_t>(-1, 4)
                                              : provider.ConsumeIntegral<std::int32_t>();
    const auto bytesPerPPI = provider.ConsumeBool()
                                 ? provider.ConsumeIntegralInRange<std::int32_t>(0, 4)
                                 : provider.ConsumeIntegral<std::int32_t>();
    // Exactly the bytes given, in a buffer of their own, so that ASan sees any
    // read past them.
    const TCOSData buffer = provider.ConsumeRemainingBytes<std::uint8_t>();
    for (QLabel *line : form->PPILabels)
        line->setText(QStringLiteral("old"));
    form->ShowCOSData(count, bytesPerPPI, buffer);

    const bool known = bytesPerPPI == 1 || bytesPerPPI == 3;
    for (std::size_t ppi = 0; ppi < 3; ++ppi) {
        const auto perPPI = static_cast<std::size_t>(bytesPerPPI);
        const bool written = known && count > 0 && ppi < static_cast<std::size_t>(count)
                             && (ppi + 1) * perPPI <= buffer.size();
        const QString expected =
            written ? expectedLine(buffer, ppi * perPPI, perPPI) : QStringLiteral("old");
        if (form->PPILabels[ppi]->text() != expected) {
            std::fprintf(stderr, "PPI %zu: '%s', expected '%s'\n", ppi,
                         qPrintable(form->PPILabels[ppi]->text()), qPrintable(expected));
            std::abort();
        }
    }
    return 0;
}
