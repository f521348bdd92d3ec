#pragma once

#include <chrono>

// How long the end of a watch waits for the watching thread to leave the
// driver, aborting the card's wait again and again meanwhile (an abort that
// falls between two waits finds none pending). A driver that has not ended
// the wait by then never will: the watch is given up, with the message
// DriverDidNotEndMessage(), so that the program stays in its user's hands.
constexpr std::chrono::seconds driverEndLimit{5};
