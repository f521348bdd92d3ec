#pragma once

#include <QString>

#include <cstdint>

// At most this many cards are listed. Each line costs a driver query while
// the window is created, and no machine seats more cards than this (256 is
// every slot of a fully populated PCI bus, and then some): a larger count is
// a driver fault, which must not keep the window from opening.
constexpr std::int32_t maxListedCards = 256;

// How many of the driver's count of cards are listed: 0 for a count of 0 or
// less, at most maxListedCards.
std::int32_t ListedCards(std::int32_t reported);

// The status text when the driver reports more cards than are listed; empty
// otherwise.
QString CardCountText(std::int32_t reported);

// The card list's line for card index card, from the driver's answer to
// QueryCardInfo: "[i] name(ID)" or "[i] Error code From QueryCardInfo".
QString CardListLine(std::int32_t card);
