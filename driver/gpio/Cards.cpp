/*
 * Builds the process's list of cards at the first call of Cards() and hands out that same list
 * from then on. MakeCards reads the configuration, if there is one, and makes a Card for each
 * entry, so a card's index is its entry's position.
 */
#include "Cards.h"

#include "veldran_gpio.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vgpio {

namespace {

std::vector<std::unique_ptr<Card>> MakeCards()
{
    std::vector<std::unique_ptr<Card>> cards;
    Config config;
    if (const auto path = FindConfig()) {
        std::ifstream file(*path);
        std::ostringstream text;
        text << file.rdbuf();
        ParsedConfig parsed = ParseConfig(text.str());
        // A file that did not open yields empty text, which parses without error; unchecked, it
        // would pass for a configuration that names no cards.
        if (!file)
            parsed.error = ConfigError{0, "cannot be read"};
        if (parsed.error) {
            // Said once, where the person who wrote the file will look; the
            // card list shows the code.
            std::fprintf(stderr, "libveldran (GPIO): %s:%d: %s\n", path->c_str(),
                         parsed.error->line, parsed.error->message.c_str());
            cards.push_back(std::make_unique<Card>(VGPIO_E_CONFIG));
            return cards;
        }
        config = std::move(parsed.config);
    }
    if (config.cards.empty())
        for (std::string &path : ChipPaths())
            config.cards.push_back({ChipBy::path, std::move(path), std::nullopt, 0});
    for (const CardConfig &card : config.cards)
        cards.push_back(std::make_unique<Card>(card, config.lostEvents));
    return cards;
}

} // namespace

const std::vector<std::unique_ptr<Card>> &Cards()
{
    // The static's initialisation runs once even when threads race to the first call.
    static const std::vector<std::unique_ptr<Card>> cards = MakeCards();
    return cards;
}

} // namespace vgpio
