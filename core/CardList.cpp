/*
 * Turns the driver's card count and its answer for one card into display text; a failed query
 * still yields a line, so each card keeps its place in the list.
 */
#include "CardList.h"

#include "LastError.h"
#include "Texts.h"
#include "veldran.h"

#include <algorithm>
#include <array>
#include <span>

std::int32_t ListedCards(std::int32_t reported)
{
    return std::clamp(reported, 0, maxListedCards);
}

QString CardCountText(std::int32_t reported)
{
    if (reported <= maxListedCards)
        return {};
    return QLatin1String("The driver reports ") + QString::number(reported)
           + QLatin1String(" cards; the first ") + QString::number(maxListedCards)
           + QLatin1String(" are listed.");
}

QString CardListLine(std::int32_t card)
{
    std::array<char, 257> name{}; // 256 characters and a terminating NUL
    std::uint32_t deviceId = 0;
    std::int32_t nameSize = 256;
    if (QueryCardInfo(card, &deviceId, nullptr, &nameSize, name.data()) == 0) {
        // Read straight after the failed query, before another call can replace the code.
        const std::uint32_t code = GetLastError();
        return CardLineText(card, QLatin1String("Error ") + QString::number(code)
                                      + QLatin1String(" From QueryCardInfo"));
    }
    // The span covers 256 characters and leaves out the last element, which stays NUL.
    return CardLineText(card, CardNameText(std::span(name.data(), 256), nameSize) + QLatin1Char('(')
                                  + HexText(deviceId, 4) + QLatin1Char(')'));
}
