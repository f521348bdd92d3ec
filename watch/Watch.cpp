#include "Watch.h"

#include "Ending.h"
#include "EventQueue.h"
#include "GtkwSave.h"
#include "LastError.h"
#include "Output.h"
#include "Schemes.h"
#include "Summary.h"
#include "TerminationRequests.h"
#include "Texts.h"
#include "Thread.h"
#include "WatchAnalysis.h"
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

// The output side takes the events this often (and the idle time is
// checked as often), and as soon as it is free again while they come
// faster than a quarter of the queue at a time; lines are written at least
// every flushInterval.
constexpr std::chrono::milliseconds tick{20};
constexpr std::chrono::milliseconds busyTick{0};
constexpr std::chrono::milliseconds flushInterval{100};
// What the end may spend on lines a reader has not taken yet.
constexpr std::chrono::milliseconds endFlushLimit{500};
// Events between the watching thread and the output side: a tenth of a
// second of the fastest storm, which the end writes before it ends (about
// 0.1 s in a Release build).
constexpr std::size_t queuedEvents = 1 << 16;

constexpr int stdoutFd = 1;

// The watching thread: waits in the driver and hands each event's bytes to
// the queue, nothing more. It ends when a wait fails or is aborted, or after
// the number of events asked for.
class TWatchThread final : public TThread {
public:
    TWatchThread(const TWatchOptions &options, TEventQueue &queue,
                 std::chrono::steady_clock::time_point began)
        : options_(options), queue_(queue), began_(began),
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
        const std::size_t bytes = std::min(buffer_.size(), maxEventBytes);
        TRawEvent event;
        while (!Terminated()) {
            if (COSWaitForIRQ(card, options_.setup.ppiCount, buffer_.data()) == 0)
                return GetLastError();
            event.since =
                std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - began_);
            if (options_.setup.realtime)
                event.wallClock = std::chrono::system_clock::now();
            std::copy_n(buffer_.begin(), bytes, event.bytes.begin());
            const std::uint64_t events = events_.load(std::memory_order_relaxed) + 1;
            lastEvent_.store(event.since.count());
            queue_.Push(event);
            events_.store(events);
            if (options_.numEvents && events >= *options_.numEvents)
                break;
        }
        return VELDRAN_ERROR_ABORTED;
    }

    // An abort that falls between two waits finds none pending: repeated
    // while the owner waits for the end.
    void WhileWaitingForEnd() override { AbortRequest(options_.setup.card); }

    void Ended() { QCoreApplication::quit(); }

    const TWatchOptions &options_;
    TEventQueue &queue_;
    const std::chrono::steady_clock::time_point began_;
    std::vector<std::uint8_t> buffer_;
    std::atomic<std::int64_t> lastEvent_{0}; // microseconds since the start
    std::atomic<std::uint64_t> events_{0};
    std::uint32_t code_ = 0;
};

class Watch {
public:
    Watch(const TWatchOptions &options, bool outputClosed)
        : options_(options), outputClosed_(outputClosed), records_(options.format, options.setup),
          analysis_(options.setup.ppiCount, options.setup.bytesPerPPI)
    {
    }

    int run()
    {
        const bool records = !outputClosed_;
        const bool lines = records && !options_.quiet;
        if (records)
            output_.Append(records_.Header());
        const std::int32_t card = options_.setup.card;
        if (SetCOSScheme(card, options_.schemeCode) == 0) {
            const std::uint32_t code = GetLastError();
            const QString message = QStringLiteral("Error %1 from SetCOSScheme.").arg(code);
            std::fprintf(stderr, "cos-watch: %s\n", qPrintable(message));
            return finish(message, {QStringLiteral("scheme-refused"), 1}, microseconds(0));
        }
        began_ = Clock::now();
        lines_ = lines;
        // Created before the thread, so that an ending signal that comes at
        // once is already taken.
        const TerminationRequests termination(
            [this](const char *signal) { stop(QString::fromLatin1(signal)); });
        auto *const watcher = new TWatchThread(options_, queue_, began_);
        watcher_ = watcher;
        QObject::connect(&ticker_, &QTimer::timeout, [this] { onTick(); });
        ticker_.start(tick);
        if (!watcher->Resume()) {
            delete watcher;
            return finish(ThreadNotStartedMessage(), {QStringLiteral("thread-not-started"), 1},
                          microseconds(0));
        }
        QCoreApplication::exec();
        ticker_.stop();
        watcher->Terminate();
        queue_.Stop();

        const bool ended = watcher->WaitForEnd(driverEndLimit);
        const microseconds duration =
            std::chrono::duration_cast<microseconds>(Clock::now() - began_);
        take(true);
        // A driver given up is the reason, whatever asked for the end: a
        // script tells a dead driver from a normal end.
        if (!ended) {
            reason_ = QStringLiteral("driver-did-not-end");
        } else if (reason_.isEmpty()) {
            const bool counted = options_.numEvents && watcher->Events() >= *options_.numEvents;
            reason_ = counted ? QStringLiteral("num-events") : QStringLiteral("driver");
        }
        const QString message = ended ? EndMessage(watcher->Code()) : DriverDidNotEndMessage();
        const bool ours = reason_ != QLatin1String("driver")
                          && reason_ != QLatin1String("driver-did-not-end")
                          && reason_ != QLatin1String("output-error");
        int status = ended && ours && watcher->Code() == VELDRAN_ERROR_ABORTED ? 0 : 1;
        if (!ended) {
            status = finish(message, {reason_, 1}, duration);
            // The watching thread is still in the driver and would use what
            // this watch owns if the wait ever ended: the process ends here,
            // with it.
            std::fflush(nullptr);
            std::_Exit(status);
        }
        delete watcher;
        return finish(message, {reason_, status}, duration);
    }

private:
    // Main thread: the watch ends; the watching thread's wait is aborted.
    void stop(const QString &reason)
    {
        if (reason_.isEmpty())
            reason_ = reason;
        QCoreApplication::quit();
    }

    void onTick()
    {
        if (options_.idleTimeout
            && Clock::now() - (began_ + watcher_->LastEvent()) >= *options_.idleTimeout)
            stop(QStringLiteral("idle-timeout"));
        take(false);
        ticker_.setInterval(taken_.size() > queuedEvents / 4 ? busyTick : tick);
        if (Clock::now() >= nextFlush_) {
            outputEnded(output_.Flush(Clock::now() + tick));
            nextFlush_ = Clock::now() + flushInterval;
        }
    }

    // The queued events, analysed and written as lines; while a megabyte of
    // lines waits for the reader, none (unless the watch has ended).
    void take(bool all)
    {
        if (!all && output_.Full())
            return;
        queue_.TakeAll(taken_);
        for (const TRawEvent &raw : taken_) {
            const std::span<const std::uint8_t> data(raw.bytes);
            const TEventChange &change = analysis_.Add(raw.since, data);
            ++number_;
            if (!lines_)
                continue;
            records_.Event(line_, {number_, raw.since, raw.wallClock, data, &change});
            output_.Append(line_);
        }
    }

    // A reader that has seen enough ends the watch quietly; a failed write
    // ends it with an error.
    void outputEnded(TOutput::State state)
    {
        if (state == TOutput::State::readerGone)
            stop(QStringLiteral("reader-closed"));
        else if (state == TOutput::State::failed)
            stop(QStringLiteral("output-error"));
    }

    // The end record, the summary (a record of its own in CSV and JSON, on
    // standard error always), the last lines written; the exit status.
    int finish(const QString &message, TWatchEnding ending, microseconds duration)
    {
        const TWatchSummary summary = analysis_.Summary(duration);
        const auto results = JudgeWatch(options_.step, summary, ending, options_.setup.bytesPerPPI);
        const bool succeeded = ending.exitStatus == 0; // the watch itself, before its verdict
        ending.exitStatus = JudgedStatus(ending.exitStatus.value_or(1), results);
        const bool records = !outputClosed_;
        if (records && !options_.quiet)
            output_.Append(records_.End(duration, message));
        if (records)
            output_.Append(records_.Summary(summary, ending));
        // What the output says in the end's last writes ends the watch as it
        // would have during it: it outweighs an end that was a success (the
        // number of events, a signal, the idle time), never a failure.
        const TOutput::State output = output_.Flush(Clock::now() + endFlushLimit);
        if (output != TOutput::State::open && succeeded)
            ending.reason = output == TOutput::State::readerGone ? QStringLiteral("reader-closed")
                                                                 : QStringLiteral("output-error");
        const bool failed = output == TOutput::State::failed;
        const std::uint64_t unwritten = output_.Unwritten();
        const bool notRead = ending.reason != QLatin1String("reader-closed") && unwritten > 0;
        if (failed || notRead)
            ending.exitStatus = 1;
        if (!options_.gtkwPath.isEmpty()) {
            if (const auto problem =
                    WriteGtkwSave(options_.gtkwPath, options_.setup, {}, duration)) {
                std::fprintf(stderr, "cos-watch: %s: %s\n", qPrintable(options_.gtkwPath),
                             qPrintable(*problem));
                ending.exitStatus = 1;
            }
        }
        if (ending.reason != QLatin1String("scheme-refused")) // no watch ran
            WriteSummary(stderr, summary, options_.setup, ending, message);
        if (outputClosed_ && !options_.quiet)
            std::fputs("cos-watch: standard output was closed: no event lines written\n", stderr);
        if (failed)
            std::fprintf(stderr, "cos-watch: standard output: %s; %llu lines not written\n",
                         std::strerror(output_.Error()),
                         static_cast<unsigned long long>(unwritten));
        else if (notRead)
            std::fprintf(stderr, "cos-watch: standard output not read; %llu lines not written\n",
                         static_cast<unsigned long long>(unwritten));
        return ReportTestStep(options_.step, results, options_.setup, summary, ending, message);
    }

    const TWatchOptions &options_;
    const bool outputClosed_;
    const TEventRecords records_;
    TWatchAnalysis analysis_;
    TEventQueue queue_{queuedEvents};
    TOutput output_{stdoutFd};
    std::vector<TRawEvent> taken_;
    QByteArray line_;
    std::uint64_t number_ = 0;
    bool lines_ = false;
    TWatchThread *watcher_ = nullptr;
    QTimer ticker_;
    Clock::time_point began_;
    Clock::time_point nextFlush_ = Clock::now() + flushInterval;
    QString reason_; // why the watch ended, once known
};

} // namespace

int RunWatch(const TWatchOptions &options, bool outputClosed)
{
    return Watch(options, outputClosed).run();
}
