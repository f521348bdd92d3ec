#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// The driver's AbortRequest, called on a thread of its own, so that the
// thread that asks (the main thread) never waits in a driver that does not
// return from it: one that serialises its calls, whose abort waits for the
// card while the pending wait holds it. Aborts asked for are made in order;
// one of a card that is still waiting its turn or in the driver is not asked
// again, so that repeating an abort while a call is stuck queues nothing. A call still in
// the driver when the owner goes is left to end with the process, never
// waited for; a thread with no call in the driver is.
//
// Owned by one thread, which alone calls its functions.
class TAbortRequests {
public:
    using Clock = std::chrono::steady_clock;

    TAbortRequests();
    ~TAbortRequests();
    TAbortRequests(const TAbortRequests &) = delete;
    TAbortRequests &operator=(const TAbortRequests &) = delete;

    // Asks for AbortRequest(card), and returns at once; nothing is asked
    // while an abort of that card is still to be made or in the driver.
    // Its result is not looked at. Where the system starts no thread, the
    // call is made here.
    void Request(std::int32_t card);

    // The abort repeated while a wait is to end: asked as Request asks, and
    // only once repeatInterval has passed since the card's last abort
    // returned, which gives the wait it ended the time to end.
    void Repeat(std::int32_t card);
    static constexpr std::chrono::milliseconds repeatInterval{2};

    // Waits until every abort asked for has returned from the driver, or
    // the deadline has passed; meanwhile, when given, runs every few
    // milliseconds while it waits. Whether they have returned.
    bool WaitForCalls(Clock::time_point deadline, const std::function<void()> &meanwhile = {});

private:
    struct Calls;
    static void serve(const std::shared_ptr<Calls> &calls);
    // Asks for the card's abort unless one is on its way, or returned less
    // than since ago.
    void ask(std::int32_t card, Clock::duration since);

    std::shared_ptr<Calls> calls_; // shared with the thread, which may outlive this object
    std::thread thread_;
    bool direct_ = false; // no thread could be started
};
