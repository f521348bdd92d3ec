#pragma once

// A GTKWave save file (.gtkw) for a watch's waveform (see VcdWriter.h), so
// that `gtkwave FILE.vcd FILE.gtkw` opens with everything shown instead of
// an empty Signals pane:
//   - event and same first, then a group per watched port ("PPI 0 port A")
//     holding the port's byte in hexadecimal (its eight bits bundled back
//     into ppi0_A[7:0]) and each of its bits, ppi0_A0 to ppi0_A7;
//   - the scope tree open at the card;
//   - zoomed so that the whole watch fits the window it sets (GTKWave has
//     no "zoom to fit" of its own in a save file).
// With a VCD path it names the file, so that `gtkwave FILE.gtkw` alone
// opens both.

#include "RecordWriter.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

QByteArray GtkwSave(const TWatchSetup &setup, const QString &vcdPath,
                    std::chrono::microseconds duration);

// FILE.gtkw beside FILE.vcd (the suffix replaced, or added).
QString GtkwSavePathBeside(const QString &vcdPath);

// Writes GtkwSave(...) to savePath as ReportFile.h writes a report; why it
// could not.
std::optional<QString> WriteGtkwSave(const QString &savePath, const TWatchSetup &setup,
                                     const QString &vcdPath, std::chrono::microseconds duration);
