/*
 * Hands each abort from the owning thread to a worker thread through a queue, and the worker calls
 * AbortRequest with the mutex released, so a call that hangs blocks neither new requests nor the
 * destructor. Both threads share one Calls object, whose fields are read and written under its
 * mutex. The worker starts with the first request and leaves once the owner is gone and the queue
 * is empty.
 */
#include "AbortRequests.h"

#include "veldran.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>

namespace {

// How often WaitForCalls runs its meanwhile.
constexpr std::chrono::milliseconds serveInterval{2};

} // namespace

struct TAbortRequests::Calls {
    std::mutex mutex;
    std::condition_variable asked;        // an abort to make, or the owner gone
    std::condition_variable returned;     // a call has returned
    std::deque<std::int32_t> waiting;     // cards whose abort is still to be made
    std::optional<std::int32_t> inDriver; // the card whose abort the driver has
    std::int32_t lastCard = 0;            // the card of the abort that returned last,
    Clock::time_point lastReturned;       // and when
    bool ownerGone = false;
};

TAbortRequests::TAbortRequests() : calls_(std::make_shared<Calls>()) {}

TAbortRequests::~TAbortRequests()
{
    if (!thread_.joinable())
        return;
    bool stuck = false;
    {
        const std::lock_guard lock(calls_->mutex);
        calls_->ownerGone = true;
        calls_->waiting.clear();
        // Read under the lock that sets ownerGone: a worker not in the driver now finds the queue
        // empty and returns, so joining it cannot hang.
        stuck = calls_->inDriver.has_value();
    }
    calls_->asked.notify_one();
    if (stuck)
        thread_.detach(); // it ends, if ever, with what it shares
    else
        thread_.join();
}

void TAbortRequests::Request(std::int32_t card)
{
    ask(card, Clock::duration::zero());
}

void TAbortRequests::Repeat(std::int32_t card)
{
    ask(card, repeatInterval);
}

void TAbortRequests::ask(std::int32_t card, Clock::duration since)
{
    if (!direct_ && !thread_.joinable()) {
        try {
            thread_ = std::thread(&TAbortRequests::serve, calls_);
        } catch (const std::system_error &) {
            direct_ = true;
        }
    }
    if (direct_) {
        AbortRequest(card);
        return;
    }
    {
        const std::lock_guard lock(calls_->mutex);
        auto &waiting = calls_->waiting;
        // Request passes a since of zero, which no elapsed time is below, so the last test holds
        // back repeats only.
        if (calls_->inDriver == card
            || std::find(waiting.begin(), waiting.end(), card) != waiting.end()
            || (calls_->lastCard == card && Clock::now() - calls_->lastReturned < since))
            return;
        waiting.push_back(card);
    }
    calls_->asked.notify_one();
}

bool TAbortRequests::WaitForCalls(Clock::time_point deadline,
                                  const std::function<void()> &meanwhile)
{
    std::unique_lock lock(calls_->mutex);
    const auto done = [this] { return calls_->waiting.empty() && !calls_->inDriver; };
    while (!done()) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        if (calls_->returned.wait_until(lock, std::min(deadline, now + serveInterval), done))
            return true;
        if (meanwhile) {
            // The mutex is not recursive: meanwhile may call Repeat, which locks it, and the
            // worker needs it to record a return.
            lock.unlock();
            meanwhile();
            lock.lock();
        }
    }
    return true;
}

void TAbortRequests::serve(const std::shared_ptr<Calls> &calls)
{
    std::unique_lock lock(calls->mutex);
    for (;;) {
        calls->asked.wait(lock, [&] { return !calls->waiting.empty() || calls->ownerGone; });
        if (calls->waiting.empty())
            return;
        const std::int32_t card = calls->waiting.front();
        calls->waiting.pop_front();
        // Set before unlocking, so the card is at no moment missing from both waiting and
        // inDriver, which WaitForCalls would take for finished.
        calls->inDriver = card;
        lock.unlock();
        AbortRequest(card);
        lock.lock();
        calls->inDriver.reset();
        calls->lastCard = card;
        calls->lastReturned = Clock::now();
        calls->returned.notify_all();
    }
}
