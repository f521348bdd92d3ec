#pragma once

#include <condition_variable>
#include <mutex>

// A gate one thread waits at until another opens it, once. (Not
// std::binary_semaphore: libstdc++ 12's atomic waits lose wake-ups on
// MinGW-w64, where they run on a fallback without futexes.)
class Gate {
public:
    void open()
    {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};
