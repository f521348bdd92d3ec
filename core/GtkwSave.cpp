#include "GtkwSave.h"

#include "FileName.h"
#include "ReportFile.h"
#include "VcdWriter.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace {

// The window the file sets, and its panes: the waves get what is left, some
// 520 pixels; the zoom fits the watch into a little less.
constexpr int windowWidth = 1000;
constexpr int windowHeight = 600;
constexpr int treeWidth = 200;
constexpr int signalsWidth = 180;
constexpr double wavePixels = 500;
// GTKWave's zoom z shows 2^-z time units in pixelsPerFrame pixels.
constexpr double pixelsPerFrame = 200;

// The trace flags of the save file, in hexadecimal after "@".
constexpr const char *hexTrace = "@22";    // hexadecimal, right-justified name
constexpr const char *binaryTrace = "@28"; // binary, right-justified name
constexpr const char *groupBegin = "@800200";
constexpr const char *groupEnd = "@1000200";

double zoomToFit(std::chrono::microseconds duration)
{
    const double span = static_cast<double>(std::max<std::int64_t>(duration.count(), 1));
    return std::log2(wavePixels / (pixelsPerFrame * span));
}

} // namespace

QByteArray GtkwSave(const TWatchSetup &setup, const QString &vcdPath,
                    std::chrono::microseconds duration)
{
    const QByteArray card = "card" + QByteArray::number(setup.card);
    const auto perPPI = static_cast<std::size_t>(std::max(setup.bytesPerPPI, 1));
    QByteArray out = "[*] cos-tester: a watch of card " + QByteArray::number(setup.card)
                     + ", scheme " + setup.scheme.toLatin1()
                     + ", PPIs: " + QByteArray::number(setup.ppiCount) + '\n';
    // The name's own bytes, as GTKWave opens it.
    const QByteArray path = EncodedFileName(QDir::current().absoluteFilePath(vcdPath));
    if (!vcdPath.isEmpty() && !path.contains('"') && !path.contains('\n'))
        out += "[dumpfile] \"" + path + "\"\n";
    out += "[timestart] 0\n[size] " + QByteArray::number(windowWidth) + ' '
           + QByteArray::number(windowHeight) + "\n[pos] -1 -1\n*"
           + QByteArray::number(zoomToFit(duration), 'f', 6) + " -1";
    for (int marker = 0; marker < 26; ++marker)
        out += " -1"; // the named markers a to z: none
    out += "\n[treeopen] " + card + ".\n[sst_width] " + QByteArray::number(treeWidth)
           + "\n[signals_width] " + QByteArray::number(signalsWidth) + "\n[sst_expanded] 1\n";
    out += QByteArray(binaryTrace) + '\n' + card + ".event\n" + card + ".same\n";
    for (std::size_t byte = 0; byte < WatchedBytes(setup); ++byte) {
        const QByteArray port = VcdPortName(setup, byte);
        const QByteArray group = "-PPI "
                                 + QByteArray::number(static_cast<qulonglong>(byte / perPPI))
                                 + " port " + port.back() + '\n';
        out += groupBegin + ('\n' + group) + hexTrace + "\n#{" + port + "[7:0]}";
        for (int bit = 7; bit >= 0; --bit)
            out += ' ' + card + '.' + port + '.' + VcdInputName(setup, byte, bit);
        out += QByteArray("\n") + binaryTrace + '\n';
        for (int bit = 0; bit < 8; ++bit)
            out += card + '.' + port + '.' + VcdInputName(setup, byte, bit) + '\n';
        out += groupEnd + ('\n' + group);
    }
    return out;
}

QString GtkwSavePathBeside(const QString &vcdPath)
{
    const QString suffix = QStringLiteral(".vcd");
    const QString base =
        vcdPath.endsWith(suffix, Qt::CaseInsensitive) ? vcdPath.chopped(suffix.size()) : vcdPath;
    return base + QLatin1String(".gtkw");
}

std::optional<QString> WriteGtkwSave(const QString &savePath, const TWatchSetup &setup,
                                     const QString &vcdPath, std::chrono::microseconds duration)
{
    return WriteReportFile(savePath, GtkwSave(setup, vcdPath, duration));
}
