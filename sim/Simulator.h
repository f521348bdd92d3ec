#pragma once

#include "veldran_sim.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace vsim {

// The error code of a failed call; empty on success.
using Error = std::optional<std::uint32_t>;

// The last word on a control change, asked under the simulator's lock with
// the call's outcome, before anything else can see the change (a woken wait
// needs the lock to return): the change is made only when it says yes. The
// control socket hands the reply on here, so that a change that ends the
// program cannot end it before its reply has left, and a change whose
// client has given up is never made. Empty: always made.
using Commit = std::function<bool(const Error &)>;

using Inputs = std::array<std::uint8_t, VSIM_INPUTS>;

// Where a PPI's port sits among a card's nine input bytes.
constexpr std::size_t inputIndex(std::int32_t ppi, std::int32_t port)
{
    return static_cast<std::size_t>(ppi) * VSIM_PORTS + static_cast<std::size_t>(port);
}

// What the control tool shows of a card.
struct CardState {
    vsim_card identity;
    std::uint32_t scheme; // 0: none set yet
    vsim_wait_state wait;
    std::chrono::microseconds generatorPeriod;
    bool storm;
    Inputs inputs;
};

// The simulated cards behind both the driver functions and the control
// interface. All members are safe to call from any thread.
class Simulator {
public:
    explicit Simulator(std::span<const vsim_card> cards = defaultCards());

    // Driver functions.
    std::int32_t numCards();
    Error queryCardInfo(std::int32_t card, std::uint32_t &deviceId, std::int32_t &nameSize,
                        char *name);
    Error setScheme(std::int32_t card, std::uint32_t scheme);
    Error waitForEvent(std::int32_t card, std::int32_t ppiCount, std::uint8_t *data);
    Error abort(std::int32_t card);

    // Control.
    Error setup(std::span<const vsim_card> cards);
    Error setInput(std::int32_t card, std::int32_t ppi, std::int32_t port, std::uint8_t value,
                   const Commit &commit = {});
    Error setInputs(std::int32_t card, std::span<const std::uint8_t, VSIM_INPUTS> inputs);
    Error setGenerator(std::int32_t card, std::uint32_t periodUs, const Commit &commit = {});
    Error setStorm(std::int32_t card, bool on, const Commit &commit = {});
    Error failNextWait(std::int32_t card, std::uint32_t code, const Commit &commit = {});
    Error refuseSchemes(std::int32_t card, std::uint32_t code);
    Error holdNextWait(std::int32_t card);
    Error ignoreAborts(std::int32_t card, bool on);
    Error stats(std::int32_t card, vsim_stats &out);
    Error logWaits(std::int32_t card, std::uint32_t capacity);
    Error readWaitLog(std::int32_t card, std::span<vsim_wait_call> out, std::uint32_t &count);
    std::optional<CardState> cardState(std::int32_t card);
    vsim_bad_index_calls badIndexCalls();
    bool waitFor(std::int32_t card, vsim_wait_state state, std::chrono::milliseconds timeout);

    static std::span<const vsim_card> defaultCards();

private:
    using Clock = std::chrono::steady_clock;

    struct Card {
        vsim_card identity{};
        Inputs inputs{};
        std::uint32_t scheme = 0; // 0: none set yet
        std::uint32_t refuseCode = 0;
        bool latched = false;
        vsim_wait_state wait = VSIM_IDLE;
        bool holdNext = false;
        bool abortRequested = false;
        bool ignoreAborts = false;
        std::optional<std::uint32_t> failNext;
        bool storm = false;
        Clock::duration generatorPeriod{};
        Clock::time_point nextGenerated{};
        std::uint32_t generatedCount = 0;
        std::uint32_t randomState = 0;
        vsim_stats stats{};
        std::vector<vsim_wait_call> waitLog; // its capacity is the log's room
    };

    template <class Action>
    Error withCard(std::int32_t card, Action action);
    template <class Action>
    Error changeCard(std::int32_t card, const Commit &commit, Action action);

    // Locked helpers.
    Card *find(std::int32_t card, vsim_function function);
    Card *find(std::int32_t card);
    void change(Card &card, const Inputs &inputs);
    void generate(Card &card);
    void setWait(Card &card, vsim_wait_state state);
    static void logWait(Card &card, Clock::time_point called, bool event);
    Error awaitEvent(Card &card, std::uint64_t generation, std::int32_t ppiCount,
                     std::uint8_t *data, std::unique_lock<std::mutex> &lock);

    std::mutex mutex_;
    std::condition_variable changed_; // any card's inputs, wait state or faults
    std::array<Card, VSIM_MAX_CARDS> cards_{};
    std::int32_t count_ = 0;
    std::uint64_t generation_ = 0; // advanced by setup, ending waits in progress
    vsim_bad_index_calls badIndex_{};
};

} // namespace vsim
