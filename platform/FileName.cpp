/*
 * Converts file names and command-line words between the system's form and QString, on Windows
 * through Qt alone. Elsewhere decoding walks the bytes, turning each valid UTF-8 sequence into its
 * character and each other byte into one lone surrogate; encoding cuts the name at those
 * surrogates and puts the bytes back.
 */
#include "FileName.h"

#include <QCoreApplication>

#ifdef _WIN32

#include <QFile>

QString DecodedFileName(QByteArrayView bytes)
{
    return QString::fromLocal8Bit(bytes);
}

QByteArray EncodedFileName(const QString &name)
{
    return QFile::encodeName(name);
}

QStringList ApplicationArguments(int, char *[])
{
    return QCoreApplication::arguments();
}

#else

namespace {

constexpr char16_t escapedByte = 0xDC00; // U+DC80 to U+DCFF: the bytes 0x80 to 0xFF

// The length of the valid UTF-8 sequence at the start of bytes, or 0.
qsizetype validSequence(QByteArrayView bytes)
{
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    // The second byte's range: no overlong form, no surrogate, nothing
    // past U+10FFFF.
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        // ED B2 80 would be U+DC80, an escape itself; refused here, it becomes three escapes and
        // encodes back to the same three bytes.
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off by the end is refused without reading past
    // it.
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    return length;
}

} // namespace

QString DecodedFileName(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    while (!bytes.isEmpty()) {
        const qsizetype length = validSequence(bytes);
        if (length == 0) {
            // Only bytes from 0x80 up get here: 0xE9 before a plain letter becomes U+DCE9.
            name += QChar(escapedByte + static_cast<unsigned char>(bytes[0]));
            bytes = bytes.sliced(1);
        } else {
            name += QString::fromUtf8(bytes.first(length));
            bytes = bytes.sliced(length);
        }
    }
    return name;
}

QByteArray EncodedFileName(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype plainFrom = 0;
    const auto plainUpTo = [&](qsizetype end) {
        bytes += name.mid(plainFrom, end - plainFrom).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        // A low surrogate after a high one is half of a real character: U+1F480 is D83D DC80, and
        // its DC80 must not become the byte 0x80.
        const bool paired = i > 0 && name.at(i - 1).isHighSurrogate();
        if (c >= escapedByte + 0x80 && c <= escapedByte + 0xFF && !paired) {
            plainUpTo(i);
            bytes += static_cast<char>(c - escapedByte);
            plainFrom = i + 1;
        }
    }
    plainUpTo(name.size());
    return bytes;
}

QStringList ApplicationArguments(int argc, char *argv[])
{
    return DecodedArguments(argc, argv);
}

#endif

QStringList DecodedArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << DecodedFileName(argv[i]);
    return arguments;
}
