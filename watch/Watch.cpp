#include "Watch.h"

#include "LastError.h"
#include "Output.h"
#include "Schemes.h"
#include "Texts.h"
#include "veldran.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// Lines are written at least this often when events come slowly.
constexpr std::chrono::milliseconds flushInterval{100};
// What the end may spend on lines a reader has not taken yet.
constexpr std::chrono::milliseconds endFlushLimit{500};

std::array<int, 3> endingSignals()
{
    return {SIGINT, SIGTERM, SIGHUP};
}

// Signals that end the watch are taken by the control thread (sigtimedwait),
// never by a handler: blocked in every thread, this one's included.
sigset_t blockEndingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : endingSignals())
        sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN); // a gone reader is seen as a write error
    return set;
}

// Events per whole second of the watch, for the peak rate.
class Rates {
public:
    void count(microseconds since) { ++perSecond_[since.count() / 1'000'000]; }
    [[nodiscard]] std::uint64_t peak() const
    {
        std::uint64_t peak = 0;
        for (const auto &[second, events] : perSecond_)
            peak = std::max(peak, events);
        return peak;
    }

private:
    std::map<std::int64_t, std::uint64_t> perSecond_;
};

class Watch {
public:
    explicit Watch(const TWatchOptions &options)
        : options_(options), records_(options.format, options.setup),
          buffer_(static_cast<std::size_t>(options.setup.ppiCount * maxBytesPerPPI), 0)
    {
    }

    int run()
    {
        const sigset_t endSignals = blockEndingSignals();
        const std::int32_t card = options_.setup.card;
        if (SetCOSScheme(card, options_.schemeCode) == 0) {
            const std::uint32_t code = GetLastError();
            std::fprintf(stderr, "Error %u from SetCOSScheme.\n", code);
            return 1;
        }
        began_ = Clock::now();
        lastEvent_.store(0);
        if (!options_.quiet)
            output_.Append(records_.Header());
        std::thread control([this, &endSignals] { controlLoop(endSignals); });
        const std::uint32_t code = waitLoop();
        const microseconds duration = since();
        if (!options_.quiet)
            output_.Append(records_.End(duration, EndMessage(code)));
        finished_.store(true);
        control.join();
        output_.Flush(Clock::now() + endFlushLimit);
        return summary(code, duration);
    }

private:
    [[nodiscard]] microseconds since() const
    {
        return std::chrono::duration_cast<microseconds>(Clock::now() - began_);
    }

    // Watching thread. The code that ended the watch; the aborted-operation
    // code when the program ended it between two waits.
    std::uint32_t waitLoop()
    {
        while (!stopping_.load()) {
            if (COSWaitForIRQ(options_.setup.card, options_.setup.ppiCount, buffer_.data()) == 0)
                return GetLastError();
            const microseconds at = since();
            lastEvent_.store(at.count());
            ++events_;
            rates_.count(at);
            if (!options_.quiet)
                output_.Append(records_.Event(events_, at, buffer_));
            if (options_.numEvents && events_ >= *options_.numEvents)
                stop(Reason::numEvents);
        }
        return VELDRAN_ERROR_ABORTED;
    }

    enum class Reason { none, user, numEvents, idle, output };

    void stop(Reason reason)
    {
        Reason none = Reason::none;
        reason_.compare_exchange_strong(none, reason);
        stopping_.store(true);
        output_.Stop();
    }

    // Control thread: the ending signals, the idle timeout, the writing of
    // the lines; and the abort of the card's wait, repeated until the
    // watching thread has left the driver (an abort that falls between two
    // waits finds none pending).
    void controlLoop(const sigset_t &endSignals)
    {
        constexpr std::chrono::milliseconds tick{20};
        auto nextFlush = Clock::now() + flushInterval;
        while (!finished_.load()) {
            const timespec wait{0, std::chrono::nanoseconds(tick).count()};
            if (::sigtimedwait(&endSignals, nullptr, &wait) > 0)
                stop(Reason::user);
            if (options_.idleTimeout && !stopping_.load()) {
                const microseconds idle = since() - microseconds(lastEvent_.load());
                if (idle >= *options_.idleTimeout)
                    stop(Reason::idle);
            }
            if (stopping_.load())
                AbortRequest(options_.setup.card);
            if (Clock::now() >= nextFlush) {
                if (!output_.Flush(Clock::now() + tick))
                    stop(Reason::output);
                nextFlush = Clock::now() + flushInterval;
            }
        }
    }

    int summary(std::uint32_t code, microseconds duration)
    {
        const double seconds = static_cast<double>(duration.count()) / 1e6;
        std::fprintf(stderr,
                     "cos-watch: %llu events in %.3f s, mean %.1f events/s, peak %llu events/s\n",
                     static_cast<unsigned long long>(events_), seconds,
                     seconds > 0 ? static_cast<double>(events_) / seconds : 0.0,
                     static_cast<unsigned long long>(rates_.peak()));
        std::fprintf(stderr, "%s\n", qPrintable(EndMessage(code)));
        const Reason reason = reason_.load();
        const std::uint64_t unwritten = output_.Unwritten();
        if (unwritten > 0 || reason == Reason::output) {
            std::fprintf(stderr, "cos-watch: standard output %s; %llu lines not written\n",
                         reason == Reason::output ? "closed" : "not read",
                         static_cast<unsigned long long>(unwritten));
            return 1;
        }
        const bool ours = reason != Reason::none && code == VELDRAN_ERROR_ABORTED;
        return ours ? 0 : 1;
    }

    const TWatchOptions &options_;
    const TEventRecords records_;
    std::vector<std::uint8_t> buffer_;
    TOutput output_{STDOUT_FILENO};
    Clock::time_point began_;
    std::atomic<std::int64_t> lastEvent_{0}; // microseconds since the start
    std::atomic<bool> stopping_{false};
    std::atomic<Reason> reason_{Reason::none};
    std::atomic<bool> finished_{false};
    std::uint64_t events_ = 0;
    Rates rates_;
};

} // namespace

int RunWatch(const TWatchOptions &options)
{
    return Watch(options).run();
}
