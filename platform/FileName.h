#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// File names as the system holds them. On Unix a name is bytes, which need
// not be valid UTF-8 (a name from an old Latin-1 disk, a hostile one): the
// decoded name holds each byte that is not part of valid UTF-8 as a lone
// surrogate, U+DC80 to U+DCFF, which no valid UTF-8 decodes to, and encodes
// back to the very same bytes. Qt's own conversion would turn such a byte
// into U+FFFD for good, and a file would be written under another name.
// On Windows a name is text already; both are Qt's.
//
// A name decoded so reaches the system through EncodedFileName only, never
// through a QFile or QFileInfo that is given the name.
[[nodiscard]] QString DecodedFileName(QByteArrayView bytes);
[[nodiscard]] QByteArray EncodedFileName(const QString &name);

// Each word of a command line, as DecodedFileName decodes it.
[[nodiscard]] QStringList DecodedArguments(int argc, char *argv[]);

// The application's command line once QCoreApplication has taken its own
// options out of argv: on Unix each word as DecodedFileName decodes it, on
// Windows Qt's own words, from the system's command line as text.
[[nodiscard]] QStringList ApplicationArguments(int argc, char *argv[]);
