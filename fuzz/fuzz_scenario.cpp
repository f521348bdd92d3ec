// Scenario files of the simulated driver: any text is either refused with
// the line at fault and no cards, or gives at most eight well-formed cards.
#include "Scenario.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const vsim::ParsedScenario scenario = vsim::parseScenario(text);
    if (scenario.error) {
        if (scenario.error->line < 1 || !scenario.cards.empty() || scenario.error->what.empty())
            std::abort();
        return 0;
    }
    if (scenario.cards.size() > VSIM_MAX_CARDS)
        std::abort();
    for (const vsim_card &card : scenario.cards) {
        if (card.name_length < 0 || card.name_length > VSIM_NAME_MAX
            || card.generator_pattern < VSIM_COUNTER || card.generator_pattern > VSIM_PULSE)
            std::abort();
    }
    return 0;
}
