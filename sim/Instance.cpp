#include "Instance.h"

#include "ControlServer.h"
#include "Scenario.h"

#include <cstdio>
#include <cstdlib>

namespace vsim {
namespace {

Simulator *instance = nullptr;
const char *statsFile = nullptr;

// For tests of whole programs: what each card did, written when the process
// exits normally to the file VELDRAN_SIM_STATS names, a line a card:
//   card N waits W events E aborts A aborts_ended X
void writeStats()
{
    std::FILE *const file = std::fopen(statsFile, "w");
    if (file == nullptr)
        return;
    vsim_stats stats{};
    for (std::int32_t card = 0; !instance->stats(card, stats); ++card)
        std::fprintf(file, "card %d waits %u events %u aborts %u aborts_ended %u\n", card,
                     stats.waits, stats.events, stats.aborts, stats.aborts_ended);
    std::fclose(file);
}

} // namespace

Simulator &simulator()
{
    static Simulator *const created = [] {
        const char *const scenario = std::getenv("VELDRAN_SIM");
        instance = scenario != nullptr && scenario[0] != '\0'
                       ? new Simulator(loadScenario(scenario))
                       : new Simulator;
        startControlServer(*instance);
        statsFile = std::getenv("VELDRAN_SIM_STATS");
        if (statsFile != nullptr && statsFile[0] != '\0')
            std::atexit(writeStats);
        return instance;
    }();
    return *created;
}

} // namespace vsim
