#pragma once

#include "Simulator.h"

namespace vsim {

// The one simulator of the process, set up from the scenario file that
// VELDRAN_SIM names (or with the default cards), with its control socket.
// Never destroyed, so that a worker still blocked in the driver when the
// process ends finds it intact.
Simulator &simulator();

} // namespace vsim
