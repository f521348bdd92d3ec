#pragma once

// Ends the test process when a step does not finish within its bound: a hang
// is a failure, reported with the step's name, never a stuck run.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class HangGuard {
public:
    HangGuard(std::string step, std::chrono::seconds bound)
        : step_(std::move(step)), watchdog_([this, bound] { watch(bound); })
    {
    }
    ~HangGuard()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        watchdog_.join();
    }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

    // Generous bounds; the sanitizer builds run several times slower.
    static std::chrono::seconds bound() { return std::chrono::seconds(20); }

private:
    void watch(std::chrono::seconds bound)
    {
        std::unique_lock lock(mutex_);
        if (!finished_.wait_for(lock, bound, [this] { return done_; })) {
            std::fprintf(stderr, "HANG: '%s' did not finish within %lld s\n", step_.c_str(),
                         static_cast<long long>(bound.count()));
            std::abort();
        }
    }

    std::string step_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watchdog_;
};
