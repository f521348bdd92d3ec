#pragma once

// The control protocol of the simulated driver: one request line, answered
// with "ok" and any result lines, or with one line "error CODE text".
//   list
//   set CARD PPI PORT VALUE      PORT is A, B or C; VALUE 0 to 255
//   get CARD PPI PORT
//   fail CARD CODE               the pending wait, or else the next, fails
//   storm CARD on|off
//   generator CARD off|RATE      RATE changes a second

#include <functional>
#include <string>
#include <string_view>

namespace vsim {

class Simulator;

constexpr std::size_t maxControlRequest = 256;

// Hands the reply of a change on, under the simulator's lock before the
// change can take effect (Simulator.h, Commit): true when the whole reply
// is on its way to the client, and only then is the change made.
using Deliver = std::function<bool(const std::string &reply)>;

// The reply to one request. With deliver, a request that changes the
// simulator hands its reply to deliver instead and returns nothing, and is
// carried out only when deliver returns true. Without it, every change is
// made and every reply returned.
std::string controlReply(Simulator &simulator, std::string_view request,
                         const Deliver &deliver = {});

} // namespace vsim
