#pragma once

// Small helpers for setting up the simulated driver in tests.

#include "veldran_sim.h"

#include <QByteArray>

#include <cstring>
#include <initializer_list>
#include <vector>

struct SimCard {
    QByteArray name = "CARD";
    std::uint32_t deviceId = 0xC5;
    std::uint32_t queryError = 0;
    bool fixedNameSize = false; // false: the length written plus its NUL
    std::int32_t nameSize = 0;

    [[nodiscard]] vsim_card toCard() const
    {
        vsim_card card{};
        const auto length =
            std::min<std::size_t>(static_cast<std::size_t>(name.size()), sizeof card.name);
        std::memcpy(card.name, name.constData(), length);
        card.name_length = static_cast<std::int32_t>(length);
        card.fixed_name_size = fixedNameSize ? 1 : 0;
        card.name_size = nameSize;
        card.device_id = deviceId;
        card.query_error = queryError;
        return card; // no generator: tests make every change themselves
    }
};

// Replaces the simulated cards; false when the driver refused.
inline bool setUpCards(const std::vector<SimCard> &cards)
{
    std::vector<vsim_card> setup;
    setup.reserve(cards.size());
    for (const SimCard &card : cards)
        setup.push_back(card.toCard());
    return vsim_setup(setup.data(), static_cast<std::int32_t>(setup.size())) != 0;
}

inline bool setUpCards(std::size_t count)
{
    return setUpCards(std::vector<SimCard>(count));
}

inline vsim_stats cardStats(std::int32_t card)
{
    vsim_stats stats{};
    vsim_get_stats(card, &stats);
    return stats;
}
