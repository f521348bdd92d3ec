#pragma once

// The control protocol of the simulated driver: one request line, answered
// with "ok" and any result lines, or with one line "error CODE text".
//   list
//   set CARD PPI PORT VALUE      PORT is A, B or C; VALUE 0 to 255
//   get CARD PPI PORT
//   fail CARD CODE               the pending wait, or else the next, fails
//   storm CARD on|off
//   generator CARD off|RATE      RATE changes a second

#include <string>
#include <string_view>

namespace vsim {

class Simulator;

constexpr std::size_t maxControlRequest = 256;

std::string controlReply(Simulator &simulator, std::string_view request);

} // namespace vsim
