/*
 * Bounded hand-over between two threads: one mutex guards the ring, its indices and the overflow
 * list, and emptying the ring is what lets a waiting Push go on.
 */
#include "EventQueue.h"

TEventQueue::TEventQueue(std::size_t capacity) : ring_(capacity) {}

void TEventQueue::Push(const TRawEvent &event)
{
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return size_ < ring_.size() || stopped_; });
    if (size_ == ring_.size() || !afterStop_.empty()) { // stopping: kept in order
        afterStop_.push_back(event);
        return;
    }
    // With room for 4, head_ 3 and size_ 2, the event goes to slot (3 + 2) % 4 = 1.
    ring_[(head_ + size_) % ring_.size()] = event;
    ++size_;
}

void TEventQueue::TakeAll(std::vector<TRawEvent> &events)
{
    events.clear();
    {
        const std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < size_; ++i)
            events.push_back(ring_[(head_ + i) % ring_.size()]);
        head_ = (head_ + size_) % ring_.size();
        size_ = 0;
        // These came after the ring had filled, so they follow its events.
        events.insert(events.end(), afterStop_.begin(), afterStop_.end());
        afterStop_.clear();
    }
    room_.notify_one();
}

void TEventQueue::Stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    room_.notify_all();
}
