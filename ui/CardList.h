#pragma once

#include <QString>

#include <cstdint>

// The card list's line for card index card, from the driver's answer to
// QueryCardInfo: "[i] name(ID)" or "[i] Error code From QueryCardInfo".
QString CardListLine(std::int32_t card);
