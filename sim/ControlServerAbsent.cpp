// Where the system has no Unix-domain sockets, the simulated driver has no
// live control; its cards come from the scenario file or the defaults.
#include "ControlServer.h"

namespace vsim {

void startControlServer(Simulator &) {}

} // namespace vsim
