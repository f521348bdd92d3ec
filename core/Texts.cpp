#include "Texts.h"

#include "Words.h"
#include "veldran.h"

#include <QList>

#include <algorithm>
#include <string_view>

QString HexText(std::uint32_t value, int minDigits)
{
    return QStringLiteral("%1").arg(value, minDigits, 16, QLatin1Char('0')).toUpper();
}

std::size_t PPIDataChars(std::span<const std::uint8_t> bytes, std::span<char> out) noexcept
{
    std::size_t length = 0;
    for (const std::uint8_t byte : bytes) {
        if (length + (length > 0 ? 3 : 2) > out.size())
            break;
        if (length > 0)
            out[length++] = ' ';
        out[length++] = HexDigits[byte >> 4];
        out[length++] = HexDigits[byte & 0x0F];
    }
    return length;
}

QString CardNameText(std::span<const char> buffer, std::int32_t nameSize)
{
    std::size_t length = 0;
    if (nameSize > 0 && static_cast<std::size_t>(nameSize) <= buffer.size())
        length = static_cast<std::size_t>(nameSize) - 1;
    else if (nameSize > 0)
        length = static_cast<std::size_t>(std::find(buffer.begin(), buffer.end(), '\0')
                                          - buffer.begin());
    // A NUL is kept as a character of the name; an 8-bit decoder may take it
    // as the end, so the parts between NULs are decoded each on its own.
    const std::string_view bytes(buffer.data(), length);
    QString name;
    for (std::size_t start = 0;;) {
        const std::size_t nul = bytes.find('\0', start);
        const std::string_view part = bytes.substr(start, nul - start);
        name += QString::fromLocal8Bit(part.data(), static_cast<qsizetype>(part.size()));
        if (nul == std::string_view::npos)
            break;
        name += QChar(u'\0');
        start = nul + 1;
    }
    // A control character would act on the line (a NEXT LINE hides the rest
    // of it), a format character reorders or hides what follows (RIGHT-TO-LEFT
    // OVERRIDE), a line or paragraph separator splits it: each is shown as
    // the replacement character instead.
    QString shown;
    shown.reserve(name.size());
    for (const auto c : name.toUcs4()) {
        switch (QChar::category(char32_t{c})) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            shown += QChar::ReplacementCharacter;
            break;
        default:
            shown += QChar::fromUcs4(char32_t{c});
            break;
        }
    }
    return shown;
}

QString CardLineText(std::int32_t index, const QString &text)
{
    return QLatin1Char('[') + QString::number(index) + QLatin1String("] ") + text;
}

QString EndMessage(std::uint32_t lastError)
{
    switch (lastError) {
    case VELDRAN_ERROR_ABORTED:
        return QStringLiteral("IRQ request aborted.");
    case VELDRAN_ERROR_PENDING:
        return QStringLiteral(
            "Error: this card already has a pending IRQ request. IRQ request aborted.");
    default:
        return QLatin1String("Error ") + QString::number(lastError)
               + QLatin1String(" occurred in the driver. IRQ request aborted.");
    }
}

QString SchemeRefusedMessage(std::uint32_t code)
{
    return QLatin1String("Error ") + QString::number(code) + QLatin1String(" from SetCOSScheme.");
}

QString DriverDidNotEndMessage()
{
    return QStringLiteral("Error: the driver did not end the IRQ request.");
}

QString ThreadNotStartedMessage()
{
    return QStringLiteral("Error: the IRQ thread could not be started.");
}

QString WindowClosedMessage()
{
    return QStringLiteral("The window was closed during the watch.");
}
