/*
 * Simulates a set of digital input cards inside the process, with driver calls on one side and
 * control calls that steer the cards on the other. Both work on the same cards under mutex_, and
 * changed_ wakes blocked waits so that they look at the state again. New inputs go through
 * change(), which latches an event once a scheme is set; waitForEvent takes the latch and copies
 * the inputs out. There is no generator thread: a pending wait makes the generator's steps itself.
 * setup() replaces the cards and raises generation_, which ends the waits on the old ones. An
 * empty Error means success.
 */
#include "Simulator.h"

#include "veldran.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vsim {
namespace {

constexpr std::chrono::microseconds defaultGeneratorPeriod{250'000};

vsim_card makeCard(const char *name, std::uint32_t deviceId)
{
    vsim_card card{};
    const auto length = std::min(std::strlen(name), sizeof card.name);
    std::memcpy(card.name, name, length);
    card.name_length = static_cast<std::int32_t>(length);
    card.device_id = deviceId;
    card.generator_period_us = static_cast<std::uint32_t>(defaultGeneratorPeriod.count());
    return card;
}

const std::array<vsim_card, 3> defaults{
    makeCard("SIM-DIO-A", 0x00C5),
    makeCard("SIM-DIO-B", 0x002F),
    makeCard("SIM-DIO-C", 0x10F3A),
};

} // namespace

std::span<const vsim_card> Simulator::defaultCards()
{
    return defaults;
}

Simulator::Simulator(std::span<const vsim_card> cards)
{
    setup(cards);
}

// Call with mutex_ held. The pointer is to a slot that setup() overwrites in place, so after
// sleeping a caller must compare generation_ before it uses the card again.
Simulator::Card *Simulator::find(std::int32_t card)
{
    if (card < 0 || card >= count_)
        return nullptr;
    return &cards_[static_cast<std::size_t>(card)];
}

// The opening of every control call: the lock, the card, or no such card.
template <class Action>
Error Simulator::withCard(std::int32_t index, Action action)
{
    const std::lock_guard lock(mutex_);
    Card *const card = find(index);
    if (card == nullptr)
        return VSIM_E_NO_CARD;
    // The action runs under the lock, so it must not call a method that takes mutex_. Nothing is
    // notified here; an action that has to wake a waiter does so itself, as change() does.
    return action(*card);
}

// A control change: made on a copy of the card, which takes the card's
// place once commit agrees.
template <class Action>
Error Simulator::changeCard(std::int32_t index, const Commit &commit, Action action)
{
    const std::lock_guard lock(mutex_);
    Card *const card = find(index);
    Card changed = card != nullptr ? *card : Card{};
    const Error result = card != nullptr ? action(changed) : Error(VSIM_E_NO_CARD);
    // commit is asked for failures too, a missing card included, so that the error can be
    // reported. It runs with mutex_ held: it must not call back into the simulator, and other
    // calls wait until it returns. When it says no, the copy is dropped, but the caller still gets
    // the action's result.
    if (commit && !commit(result))
        return result;
    if (card != nullptr && !result) {
        *card = changed;
        changed_.notify_all();
    }
    return result;
}

// The lookup of the driver calls, which records a bad index for badIndexCalls(). Control calls use
// the other find() and leave that record alone.
Simulator::Card *Simulator::find(std::int32_t card, vsim_function function)
{
    Card *const found = find(card);
    if (found == nullptr) {
        ++badIndex_.count;
        badIndex_.last_card = card;
        badIndex_.last_function = function;
    }
    return found;
}

void Simulator::setWait(Card &card, vsim_wait_state state)
{
    card.wait = state;
    changed_.notify_all();
}

// A change of the inputs; an event from the first scheme on.
void Simulator::change(Card &card, const Inputs &inputs)
{
    // Writing the values already there is no change and gives no event.
    if (inputs == card.inputs)
        return;
    card.inputs = inputs;
    if (card.scheme != 0) {
        // A flag, not a count: several changes before the next wait give one event, with the
        // newest inputs.
        card.latched = true;
        changed_.notify_all();
    }
}

// Makes one step of the card's pattern, with mutex_ held. The step becomes an event only if
// change() sees different inputs.
void Simulator::generate(Card &card)
{
    const std::uint32_t n = ++card.generatedCount;
    Inputs next{};
    switch (card.identity.generator_pattern) {
    case VSIM_WALKING_BIT: {
        // A single bit walks through all the input bytes and starts over: step 10 is bit 9, which
        // is 0x02 in byte 1.
        const std::uint32_t bit = (n - 1) % (VSIM_INPUTS * 8);
        next.at(bit / 8) = static_cast<std::uint8_t>(1u << (bit % 8));
        break;
    }
    case VSIM_PULSE: {
        // Flips one bit of the first byte and puts it back, bit 2 at step 3. Both changes happen
        // under one hold of the lock, so the waiter gets an event but reads the inputs as they
        // were before.
        Inputs pulsed = card.inputs;
        pulsed.at(0) = static_cast<std::uint8_t>(pulsed.at(0) ^ (1u << ((n - 1) % 8)));
        const Inputs before = card.inputs;
        change(card, pulsed);
        change(card, before);
        return;
    }
    case VSIM_RANDOM:
        for (std::uint8_t &byte : next) {
            // xorshift32: repeatable for a given seed
            std::uint32_t &x = card.randomState;
            // A state of 0 would stay 0 for good, which is why setup() replaces a seed of 0 with
            // 1.
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            byte = static_cast<std::uint8_t>(x >> 24);
        }
        break;
    // The counter, and any pattern value not listed above. Byte k is n + 16k modulo 256: step 5
    // gives 5, 21, 37 and so on, and at step 250 byte 1 wraps to 10.
    default:
        for (std::size_t k = 0; k < next.size(); ++k)
            next.at(k) = static_cast<std::uint8_t>(n + 16 * k);
        break;
    }
    // Stuck bits can hide a step: with a mask of 0x03 the first two steps of the walking bit both
    // give 0x03 in byte 0, so the second is no event.
    next.at(0) = static_cast<std::uint8_t>(next.at(0) | card.identity.stuck_high);
    change(card, next);
}

std::int32_t Simulator::numCards()
{
    const std::lock_guard lock(mutex_);
    return count_;
}

// nameSize goes in as the room in name and comes out as the size with the terminating zero. On an
// error none of the outputs is written.
Error Simulator::queryCardInfo(std::int32_t index, std::uint32_t &deviceId, std::int32_t &nameSize,
                               char *name)
{
    const std::lock_guard lock(mutex_);
    Card *const card = find(index, VSIM_QUERY);
    if (card == nullptr)
        return VSIM_E_NO_CARD;
    ++card->stats.queries;
    const vsim_card &id = card->identity;
    if (id.query_error != 0)
        return id.query_error;
    if (nameSize < 1)
        return VSIM_E_INVALID;
    // Cuts the name to leave room for the zero: a name of 9 bytes with room for 5 gives 4 bytes
    // and a reported size of 5. The check above keeps the upper bound from going below 0.
    const auto written = std::clamp(id.name_length, 0, nameSize - 1);
    std::memcpy(name, id.name, static_cast<std::size_t>(written));
    name[written] = '\0';
    deviceId = id.device_id;
    nameSize = id.fixed_name_size != 0 ? id.name_size : written + 1;
    return {};
}

Error Simulator::setScheme(std::int32_t index, std::uint32_t scheme)
{
    const std::lock_guard lock(mutex_);
    Card *const card = find(index, VSIM_SCHEME);
    if (card == nullptr)
        return VSIM_E_NO_CARD;
    ++card->stats.schemes;
    if (scheme != VELDRAN_SCHEME_3_BYTES && scheme != VELDRAN_SCHEME_1_BYTE)
        return VSIM_E_INVALID;
    // A refusal leaves the earlier scheme and its latched event in force.
    if (card->refuseCode != 0)
        return card->refuseCode;
    card->scheme = scheme;
    card->latched = false; // earlier changes were not events
    card->nextGenerated = Clock::now() + card->generatorPeriod;
    // A wait that is already pending may be asleep until the old nextGenerated and has to work out
    // its sleep again.
    changed_.notify_all();
    return {};
}

Error Simulator::waitForEvent(std::int32_t index, std::int32_t ppiCount, std::uint8_t *data)
{
    const auto called = Clock::now(); // before the lock: its wait is the caller's too
    std::unique_lock lock(mutex_);
    Card *const card = find(index, VSIM_WAIT);
    if (card == nullptr)
        return VSIM_E_NO_CARD;
    ++card->stats.waits;
    if (ppiCount < 1 || ppiCount > VSIM_PPIS || data == nullptr)
        return VSIM_E_INVALID;
    if (card->scheme == 0)
        return VSIM_E_NO_SCHEME;
    // One wait at a time for a card; a held wait counts as well.
    if (card->wait != VSIM_IDLE)
        return VSIM_E_PENDING;
    const std::uint64_t generation = generation_;
    if (card->holdNext) {
        card->holdNext = false;
        setWait(*card, VSIM_HELD);
        // Any later abort call for this card ends the hold. abort() makes no request while the
        // wait is not yet pending, so the wait goes on to pending and that abort does not end it.
        const std::uint32_t aborts = card->stats.aborts;
        changed_.wait(lock,
                      [&] { return generation != generation_ || card->stats.aborts != aborts; });
        if (generation != generation_)
            return VSIM_E_NO_CARD;
    }
    // A request can be left from an earlier wait that ended by failNext, which awaitEvent checks
    // before aborts; it must not end this one.
    card->abortRequested = false;
    setWait(*card, VSIM_PENDING);
    const Error result = awaitEvent(*card, generation, ppiCount, data, lock);
    // The slot now belongs to a new card, so its state, counters and log must not be touched.
    if (generation != generation_)
        return VSIM_E_NO_CARD;
    setWait(*card, VSIM_IDLE);
    if (!result)
        ++card->stats.events;
    logWait(*card, called, !result);
    return result;
}

// Records waits that came back from awaitEvent with their card still in place; a wait refused at
// the start leaves no entry.
void Simulator::logWait(Card &card, Clock::time_point called, bool event)
{
    if (card.waitLog.size() == card.waitLog.capacity())
        return; // full, or no log: never an allocation in a wait
    const auto ns = [](Clock::time_point time) {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
    };
    card.waitLog.push_back({ns(called), ns(Clock::now()), event ? 1 : 0});
}

// The pending part of a wait: returns at the first event, abort or fault.
Error Simulator::awaitEvent(Card &card, std::uint64_t generation, std::int32_t ppiCount,
                            std::uint8_t *data, std::unique_lock<std::mutex> &lock)
{
    // Each pass looks at everything afresh, since a wake-up does not say what changed. The order
    // decides which result wins: a new setup, then a fault, then an abort, then an event.
    for (;;) {
        if (generation != generation_)
            return VSIM_E_NO_CARD;
        // Used up by this one wait. An event already latched stays for the next one.
        if (card.failNext)
            return std::exchange(card.failNext, std::nullopt);
        if (card.abortRequested)
            return VSIM_E_ABORTED;
        // A storm makes a step on every pass, so the wait returns without sleeping whenever that
        // step changes the inputs.
        if (card.storm)
            generate(card);
        const bool generating = card.generatorPeriod != Clock::duration::zero();
        // One step a pass, however late. With a period of 250 ms and a step due at 1000 ms, waking
        // at 1010 makes the next one due at 1250, but waking at 1600 makes it 1600.
        if (const auto now = Clock::now(); generating && now >= card.nextGenerated) {
            generate(card);
            // On the generator's own schedule, whenever this wait woke: a
            // late wake-up does not slow the rate. Further behind than a
            // period (nobody waited), it starts again from now.
            card.nextGenerated = std::max(card.nextGenerated + card.generatorPeriod, now);
        }
        if (card.latched) {
            card.latched = false;
            // With the one-byte scheme only the first port of each PPI is copied, packed without
            // gaps, so data needs ppiCount * perPPI bytes. A change on another port still ends the
            // wait, with data that may look unchanged.
            const std::size_t perPPI = card.scheme == VELDRAN_SCHEME_3_BYTES ? VSIM_PORTS : 1;
            for (std::size_t ppi = 0; ppi < static_cast<std::size_t>(ppiCount); ++ppi)
                std::copy_n(&card.inputs[ppi * VSIM_PORTS], perPPI, &data[ppi * perPPI]);
            return {};
        }
        // Without a generator only a notification is sure to wake this wait, so code that changes
        // what the loop checks must notify changed_.
        if (generating)
            changed_.wait_until(lock, card.nextGenerated);
        else
            changed_.wait(lock);
    }
}

Error Simulator::abort(std::int32_t index)
{
    const std::lock_guard lock(mutex_);
    Card *const card = find(index, VSIM_ABORT);
    if (card == nullptr)
        return VSIM_E_NO_CARD;
    ++card->stats.aborts;
    // An abort with no pending wait is counted but not kept for a later one. A second abort before
    // the wait has woken does not count as ending it again.
    if (card->wait == VSIM_PENDING && !card->abortRequested && !card->ignoreAborts) {
        card->abortRequested = true;
        ++card->stats.aborts_ended;
    }
    changed_.notify_all(); // also releases a held wait
    return {};
}

Error Simulator::setup(std::span<const vsim_card> cards)
{
    if (cards.size() > VSIM_MAX_CARDS)
        return VSIM_E_INVALID;
    const std::lock_guard lock(mutex_);
    // Blocked waits compare this number and return VSIM_E_NO_CARD, even when the new set has a
    // card at the same index.
    ++generation_;
    count_ = static_cast<std::int32_t>(cards.size());
    // Goes over all slots, so those beyond the new count are cleared as well.
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        Card fresh;
        if (i < cards.size()) {
            const vsim_card &card = cards[i];
            fresh.identity = card;
            fresh.generatorPeriod = std::chrono::microseconds(card.generator_period_us);
            fresh.randomState = card.generator_seed != 0 ? card.generator_seed : 1;
            fresh.refuseCode = card.refuse_schemes;
            // Zero means no fault; failNext must then stay unset, because a set value of any kind
            // ends the next wait.
            if (card.fail_first_wait != 0)
                fresh.failNext = card.fail_first_wait;
            fresh.storm = card.storm != 0;
        }
        cards_[i] = std::move(fresh); // the wait log's room goes too
    }
    badIndex_ = {};
    changed_.notify_all();
    return {};
}

Error Simulator::setInput(std::int32_t index, std::int32_t ppi, std::int32_t port,
                          std::uint8_t value, const Commit &commit)
{
    return changeCard(index, commit, [&](Card &card) -> Error {
        if (ppi < 0 || ppi >= VSIM_PPIS || port < 0 || port >= VSIM_PORTS)
            return VSIM_E_INVALID;
        // Works on a copy because change() compares the new inputs with the old ones.
        Inputs inputs = card.inputs;
        inputs.at(inputIndex(ppi, port)) = value;
        change(card, inputs);
        return {};
    });
}

Error Simulator::setInputs(std::int32_t index, std::span<const std::uint8_t, VSIM_INPUTS> inputs)
{
    return withCard(index, [&](Card &card) -> Error {
        Inputs next;
        std::copy(inputs.begin(), inputs.end(), next.begin());
        // The bytes are replaced in one change, so at most one event comes of it.
        change(card, next);
        return {};
    });
}

// A period of 0 turns the generator off. The first step comes a full period from now, and the
// pattern goes on from where it was.
Error Simulator::setGenerator(std::int32_t index, std::uint32_t periodUs, const Commit &commit)
{
    return changeCard(index, commit, [&](Card &card) -> Error {
        card.generatorPeriod = std::chrono::microseconds(periodUs);
        card.nextGenerated = Clock::now() + card.generatorPeriod;
        return {};
    });
}

Error Simulator::setStorm(std::int32_t index, bool on, const Commit &commit)
{
    return changeCard(index, commit, [&](Card &card) -> Error {
        card.storm = on;
        return {};
    });
}

Error Simulator::failNextWait(std::int32_t index, std::uint32_t code, const Commit &commit)
{
    return changeCard(index, commit, [&](Card &card) -> Error {
        // Ends a wait that is pending now, or else the next one to become pending. A wait refused
        // for its arguments or for want of a scheme does not use it up.
        card.failNext = code;
        return {};
    });
}

Error Simulator::refuseSchemes(std::int32_t index, std::uint32_t code)
{
    return withCard(index, [&](Card &card) -> Error {
        // A code of 0 accepts schemes again; the scheme in force is not touched.
        card.refuseCode = code;
        return {};
    });
}

Error Simulator::holdNextWait(std::int32_t index)
{
    return withCard(index, [&](Card &card) -> Error {
        // Read when a wait begins, so a wait already pending is not held.
        card.holdNext = true;
        return {};
    });
}

Error Simulator::ignoreAborts(std::int32_t index, bool on)
{
    return withCard(index, [&](Card &card) -> Error {
        // Ignored aborts are still counted and still release a held wait.
        card.ignoreAborts = on;
        return {};
    });
}

Error Simulator::logWaits(std::int32_t index, std::uint32_t capacity)
{
    return withCard(index, [&](Card &card) -> Error {
        std::vector<vsim_wait_call> fresh;
        // All the room is taken here, because logWait stops at the capacity instead of growing the
        // log. A new call starts an empty log, and a capacity of 0 turns logging off.
        fresh.reserve(capacity);
        card.waitLog = std::move(fresh);
        return {};
    });
}

Error Simulator::readWaitLog(std::int32_t index, std::span<vsim_wait_call> out,
                             std::uint32_t &count)
{
    return withCard(index, [&](Card &card) -> Error {
        // The oldest entries come first and stay in the log, so reading again returns them again.
        // count is the number copied, not the number logged.
        const std::size_t copied = std::min(out.size(), card.waitLog.size());
        std::copy_n(card.waitLog.begin(), copied, out.begin());
        count = static_cast<std::uint32_t>(copied);
        return {};
    });
}

// Fails past the last card and leaves out alone; writeStats in Instance.cpp uses that to end its
// loop.
Error Simulator::stats(std::int32_t index, vsim_stats &out)
{
    return withCard(index, [&](Card &card) -> Error {
        out = card.stats;
        out.scheme = card.scheme; // kept once, by the card
        out.state = card.wait;
        return {};
    });
}

std::optional<CardState> Simulator::cardState(std::int32_t index)
{
    const std::lock_guard lock(mutex_);
    const Card *const card = find(index);
    if (card == nullptr)
        return std::nullopt;
    return CardState{card->identity,
                     card->scheme,
                     card->wait,
                     std::chrono::duration_cast<std::chrono::microseconds>(card->generatorPeriod),
                     card->storm,
                     card->inputs};
}

vsim_bad_index_calls Simulator::badIndexCalls()
{
    const std::lock_guard lock(mutex_);
    return badIndex_;
}

bool Simulator::waitFor(std::int32_t index, vsim_wait_state state,
                        std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // The card is looked up again at each wake-up, so an index that does not exist yet is waited
    // for as well, until the timeout gives false.
    return changed_.wait_for(lock, timeout, [&] {
        const Card *const card = find(index);
        return card != nullptr && card->wait == state;
    });
}

} // namespace vsim
