#include "Watch.h"

#include "Ending.h"
#include "LastError.h"
#include "Output.h"
#include "PeakRate.h"
#include "Schemes.h"
#include "TerminationRequests.h"
#include "Texts.h"
#include "Thread.h"
#include "veldran.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// Lines are written at least this often when events come slowly; the idle
// time is checked as often.
constexpr std::chrono::milliseconds tick{20};
constexpr std::chrono::milliseconds flushInterval{100};
// What the end may spend on lines a reader has not taken yet.
constexpr std::chrono::milliseconds endFlushLimit{500};

constexpr int stdoutFd = 1;

// The watching thread: waits in the driver and hands each event's line to
// the output, never writing itself. It ends when a wait fails or is
// aborted, or after the number of events asked for.
class TWatchThread final : public TThread {
public:
    TWatchThread(const TWatchOptions &options, TOutput *output,
                 std::chrono::steady_clock::time_point began)
        : options_(options), output_(output), records_(options.format, options.setup),
          began_(began),
          buffer_(static_cast<std::size_t>(options.setup.ppiCount * maxBytesPerPPI), 0)
    {
    }
    ~TWatchThread() override { TerminateAndWait(); }
    TWatchThread(const TWatchThread &) = delete;
    TWatchThread &operator=(const TWatchThread &) = delete;

    // Any thread, while it runs; the owner's thread once it has ended.
    [[nodiscard]] microseconds LastEvent() const { return microseconds(lastEvent_.load()); }
    [[nodiscard]] std::uint64_t Events() const { return events_.load(); }
    [[nodiscard]] std::uint32_t Code() const { return code_; }
    [[nodiscard]] const TPeakRate &Rates() const { return rates_; }

private:
    void Execute() override
    {
        code_ = waitLoop();
        Synchronize(&TWatchThread::Ended);
    }

    // The code that ended the watch; the aborted-operation code when it was
    // ended between two waits.
    std::uint32_t waitLoop()
    {
        const std::int32_t card = options_.setup.card;
        while (!Terminated()) {
            if (COSWaitForIRQ(card, options_.setup.ppiCount, buffer_.data()) == 0)
                return GetLastError();
            const microseconds at = since();
            const std::uint64_t events = events_.load(std::memory_order_relaxed) + 1;
            events_.store(events);
            lastEvent_.store(at.count());
            rates_.Count(at);
            if (output_ != nullptr)
                output_->Append(records_.Event(events, at, buffer_));
            if (options_.numEvents && events >= *options_.numEvents)
                break;
        }
        return VELDRAN_ERROR_ABORTED;
    }

    // An abort that falls between two waits finds none pending: repeated
    // while the owner waits for the end.
    void WhileWaitingForEnd() override { AbortRequest(options_.setup.card); }

    void Ended() { QCoreApplication::quit(); }

    [[nodiscard]] microseconds since() const
    {
        return std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - began_);
    }

    const TWatchOptions &options_;
    TOutput *const output_; // null: no event lines
    const TEventRecords records_;
    const std::chrono::steady_clock::time_point began_;
    std::vector<std::uint8_t> buffer_;
    std::atomic<std::int64_t> lastEvent_{0}; // microseconds since the start
    std::atomic<std::uint64_t> events_{0};
    std::uint32_t code_ = 0;
    TPeakRate rates_;
};

class Watch {
public:
    Watch(const TWatchOptions &options, bool outputClosed)
        : options_(options), outputClosed_(outputClosed), records_(options.format, options.setup)
    {
    }

    int run()
    {
        const std::int32_t card = options_.setup.card;
        if (SetCOSScheme(card, options_.schemeCode) == 0) {
            const std::uint32_t code = GetLastError();
            std::fprintf(stderr, "Error %u from SetCOSScheme.\n", code);
            return 1;
        }
        began_ = Clock::now();
        const bool lines = !options_.quiet && !outputClosed_;
        if (lines)
            output_.Append(records_.Header());
        // Created before the thread, so that an ending signal that comes at
        // once is already taken.
        const TerminationRequests termination([this] { stop(Reason::user); });
        auto *const watcher = new TWatchThread(options_, lines ? &output_ : nullptr, began_);
        watcher_ = watcher;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [this] { onTick(); });
        ticker.start(tick);
        if (!watcher->Resume()) {
            std::fputs("cos-watch: the watching thread could not be started\n", stderr);
            delete watcher;
            return 1;
        }
        QCoreApplication::exec();
        ticker.stop();
        watcher->Terminate();
        output_.Stop();

        const bool ended = watcher->WaitForEnd(driverEndLimit);
        const microseconds duration =
            std::chrono::duration_cast<microseconds>(Clock::now() - began_);
        const QString message = ended ? EndMessage(watcher->Code()) : DriverDidNotEndMessage();
        if (lines)
            output_.Append(records_.End(duration, message));
        outputEnded(output_.Flush(Clock::now() + endFlushLimit));
        const int status = summary(*watcher, ended, message, duration);
        if (!ended) {
            // The watching thread is still in the driver and would use what
            // this watch owns if the wait ever ended: the process ends here,
            // with it.
            std::fflush(nullptr);
            std::_Exit(status);
        }
        delete watcher;
        return status;
    }

private:
    enum class Reason { none, user, idle, readerGone, output };

    // Main thread: the watch ends; the watching thread's wait is aborted.
    void stop(Reason reason)
    {
        if (reason_ == Reason::none)
            reason_ = reason;
        QCoreApplication::quit();
    }

    void onTick()
    {
        if (options_.idleTimeout && Clock::now() - lastActivity() >= *options_.idleTimeout)
            stop(Reason::idle);
        if (Clock::now() >= nextFlush_) {
            outputEnded(output_.Flush(Clock::now() + tick));
            nextFlush_ = Clock::now() + flushInterval;
        }
    }

    [[nodiscard]] Clock::time_point lastActivity() const { return began_ + watcher_->LastEvent(); }

    // A reader that has seen enough ends the watch quietly; a failed write
    // ends it with an error.
    void outputEnded(TOutput::State state)
    {
        if (state == TOutput::State::readerGone)
            stop(Reason::readerGone);
        else if (state == TOutput::State::failed)
            stop(Reason::output);
    }

    int summary(const TWatchThread &watcher, bool ended, const QString &message,
                microseconds duration)
    {
        const double seconds = static_cast<double>(duration.count()) / 1e6;
        const std::uint64_t events = watcher.Events();
        std::fprintf(stderr,
                     "cos-watch: %llu events in %.3f s, mean %.1f events/s, peak %.1f events/s\n",
                     static_cast<unsigned long long>(events), seconds,
                     seconds > 0 ? static_cast<double>(events) / seconds : 0.0,
                     watcher.Rates().Peak(events, duration));
        std::fprintf(stderr, "%s\n", qPrintable(message));
        if (outputClosed_ && !options_.quiet)
            std::fputs("cos-watch: standard output was closed: no event lines written\n", stderr);
        if (reason_ == Reason::readerGone) // a reader that has seen enough
            return ended ? 0 : 1;
        const std::uint64_t unwritten = output_.Unwritten();
        if (reason_ == Reason::output) {
            std::fprintf(stderr, "cos-watch: standard output: %s; %llu lines not written\n",
                         std::strerror(output_.Error()),
                         static_cast<unsigned long long>(unwritten));
            return 1;
        }
        if (unwritten > 0) {
            std::fprintf(stderr, "cos-watch: standard output not read; %llu lines not written\n",
                         static_cast<unsigned long long>(unwritten));
            return 1;
        }
        const bool ours =
            reason_ != Reason::none || (options_.numEvents && events >= *options_.numEvents);
        return ended && ours && watcher.Code() == VELDRAN_ERROR_ABORTED ? 0 : 1;
    }

    const TWatchOptions &options_;
    const bool outputClosed_;
    const TEventRecords records_;
    TOutput output_{stdoutFd};
    TWatchThread *watcher_ = nullptr;
    Clock::time_point began_;
    Clock::time_point nextFlush_ = Clock::now() + flushInterval;
    Reason reason_ = Reason::none;
};

} // namespace

int RunWatch(const TWatchOptions &options, bool outputClosed)
{
    return Watch(options, outputClosed).run();
}
