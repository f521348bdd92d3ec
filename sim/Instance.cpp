#include "Instance.h"

#include "ControlServer.h"
#include "Scenario.h"

#include <cstdlib>

namespace vsim {

Simulator &simulator()
{
    static Simulator *const instance = [] {
        const char *const scenario = std::getenv("VELDRAN_SIM");
        auto *const created = scenario != nullptr && scenario[0] != '\0'
                                  ? new Simulator(loadScenario(scenario))
                                  : new Simulator;
        startControlServer(*created);
        return created;
    }();
    return *instance;
}

} // namespace vsim
