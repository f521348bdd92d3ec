#include "Watch.h"

#include "AbortRequests.h"
#include "Ending.h"
#include "EventQueue.h"
#include "FileName.h"
#include "GtkwSave.h"
#include "JUnitReport.h"
#include "LastError.h"
#include "Output.h"
#include "ReportFile.h"
#include "Schemes.h"
#include "Summary.h"
#include "TerminationRequests.h"
#include "Texts.h"
#include "Thread.h"
#include "WatchSession.h"
#include "Words.h"
#include "veldran.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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
    TWatchThread(const TWatchOptions &options, TEventQueue &queue, TAbortRequests &aborts,
                 std::chrono::steady_clock::time_point began)
        : options_(options), queue_(queue), aborts_(aborts), began_(began),
          buffer_(options.setup.layout.Ppis() * static_cast<std::size_t>(maxBytesPerPPI), 0)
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
        const auto ppis = static_cast<std::int32_t>(options_.setup.layout.Ppis());
        const std::size_t bytes = std::min(buffer_.size(), maxEventBytes);
        TRawEvent event;
        while (!Terminated()) {
            if (COSWaitForIRQ(card, ppis, buffer_.data()) == 0)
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
    // while the owner waits for the end, on the aborts' own thread, so that
    // a driver that does not return from one never holds up the bound.
    void WhileWaitingForEnd() override { aborts_.Repeat(options_.setup.card); }

    void Ended() { QCoreApplication::quit(); }

    const TWatchOptions &options_;
    TEventQueue &queue_;
    TAbortRequests &aborts_;
    const std::chrono::steady_clock::time_point began_;
    std::vector<std::uint8_t> buffer_;
    std::atomic<std::int64_t> lastEvent_{0}; // microseconds since the start
    std::atomic<std::uint64_t> events_{0};
    std::uint32_t code_ = 0;
};

// The records on standard output: the format's writer, each record
// appended to the output's held lines.
class TOutputRecords final : public TWatchSink {
public:
    TOutputRecords(TRecordFormat format, TOutput &output) : format_(format), output_(output) {}

    void Begin(const TWatchSetup &setup, const TWatchBegin &begin) override
    {
        writer_ = MakeRecordWriter(format_, setup);
        output_.AppendWith([&](QByteArray &out) { writer_->Begin(out, begin); });
    }
    void Event(const TEventRecord &event) noexcept override
    {
        output_.AppendWith([&](QByteArray &out) { writer_->Event(out, event); });
    }
    void End(const TWatchEnd &end) override
    {
        output_.AppendWith([&](QByteArray &out) { writer_->End(out, end); });
    }

private:
    const TRecordFormat format_;
    TOutput &output_;
    std::unique_ptr<TRecordWriter> writer_;
};

// A file beside the records, written whole from the end: why it could not.
struct TSideFile {
    QString path;
    std::function<std::optional<QString>(const TWatchEnd &end)> write;
    bool failed = false;
};

// The message of a watch that ended after the number of events asked for.
QString countedMessage(std::uint64_t events)
{
    return QStringLiteral("Ended after %1 %2 (--num-events).")
        .arg(events)
        .arg(events == 1 ? QLatin1String("event") : QLatin1String("events"));
}

class Watch {
public:
    Watch(const TWatchOptions &options, bool outputClosed)
        : options_(options), outputClosed_(outputClosed), records_(options.format, output_)
    {
        if (!outputClosed && !options.quiet)
            session_.AddSink(records_);
    }

    int run()
    {
        const std::int32_t card = options_.setup.card;
        if (SetCOSScheme(card, options_.schemeCode) == 0) {
            const std::uint32_t code = GetLastError();
            const QString message = SchemeRefusedMessage(code);
            std::fprintf(stderr, "cos-watch: %s\n", qPrintable(message));
            begin();
            return finish(message, TEndReason::schemeRefused, code, session_.Began());
        }
        begin();
        // Created before the thread, so that an ending signal that comes at
        // once is already taken.
        const TerminationRequests termination([this](const char *signal) {
            stop(EndReasonNamed(signal).value_or(TEndReason::sigterm));
        });
        auto *const watcher = new TWatchThread(options_, queue_, aborts_, session_.Began());
        watcher_ = watcher;
        QObject::connect(&ticker_, &QTimer::timeout, [this] { onTick(); });
        ticker_.start(tick);
        if (!watcher->Resume()) {
            delete watcher;
            return finish(ThreadNotStartedMessage(), TEndReason::threadNotStarted, std::nullopt,
                          session_.Began());
        }
        QCoreApplication::exec();
        ticker_.stop();
        watcher->Terminate();
        queue_.Stop();

        const bool ended = watcher->WaitForEnd(driverEndLimit);
        const Clock::time_point endedAt = Clock::now();
        take(true);
        // The watching thread may have taken its last event before a stop
        // that the main thread asked for reached it: the count ended the wait.
        const bool counted =
            ended && options_.numEvents && watcher->Events() >= *options_.numEvents;
        // A driver given up is the reason, whatever asked for the end: a
        // script tells a dead driver from a normal end.
        if (!ended)
            reason_ = TEndReason::driverDidNotEnd;
        else if (!reason_)
            reason_ = counted ? TEndReason::numEvents : TEndReason::driver;
        if (!ended) {
            // The watching thread is still in the driver (its code is not
            // known), and would use what this watch owns if the wait ever
            // ended: the process ends here, with it.
            const int status = finish(DriverDidNotEndMessage(), *reason_, std::nullopt, endedAt);
            std::fflush(nullptr);
            std::_Exit(status);
        }
        const std::uint32_t code = watcher->Code();
        delete watcher;
        const QString message = counted ? countedMessage(session_.Events()) : EndMessage(code);
        return finish(message, *reason_, code, endedAt);
    }

private:
    // The watch begins: its start time, and its first records.
    void begin() { session_.Begin(options_.setup, {}, Clock::now()); }

    // Main thread: the watch ends; the watching thread's wait is aborted.
    void stop(TEndReason reason)
    {
        if (!reason_)
            reason_ = reason;
        QCoreApplication::quit();
    }

    void onTick()
    {
        if (options_.idleTimeout
            && Clock::now() - (session_.Began() + watcher_->LastEvent()) >= *options_.idleTimeout)
            stop(TEndReason::idleTimeout);
        take(false);
        // While a megabyte of lines waits for a reader that lags (or has
        // stopped reading), the tick waits in the output for it to take
        // some, and comes back no sooner than a tick later: never at once.
        if (output_.Full() || Clock::now() >= nextFlush_) {
            outputEnded(output_.Flush(Clock::now() + tick));
            nextFlush_ = Clock::now() + flushInterval;
        }
        ticker_.setInterval(taken_.size() > queuedEvents / 4 && !output_.Full() ? busyTick : tick);
    }

    // The queued events, analysed and written as lines; while a megabyte of
    // lines waits for the reader, none (unless the watch has ended).
    void take(bool all)
    {
        if (!all && output_.Full()) {
            taken_.clear(); // none taken this time: no reason to come back at once
            return;
        }
        queue_.TakeAll(taken_);
        for (const TRawEvent &raw : taken_)
            session_.Event(raw.since, raw.wallClock, raw.bytes);
    }

    // A reader that has seen enough ends the watch quietly; a failed write
    // ends it with an error.
    void outputEnded(TOutput::State state)
    {
        if (state == TOutput::State::readerGone)
            stop(TEndReason::readerClosed);
        else if (state == TOutput::State::failed)
            stop(TEndReason::outputError);
    }

    // What the output says in the end's writes ends the watch as it would
    // have during it: it outweighs an end that was a success (the number of
    // events, a signal, the idle time), never a failure.
    void takeOutputState(TWatchOutcome &outcome, TOutput::State state) const
    {
        outcome.unwritten = 0;
        if (state != TOutput::State::open && outcome.Succeeded())
            outcome.reason = state == TOutput::State::readerGone ? TEndReason::readerClosed
                                                                 : TEndReason::outputError;
        outcome.unwritten = output_.Unwritten();
    }

    // The files beside the records that the options ask for.
    std::vector<TSideFile> sideFiles() const
    {
        std::vector<TSideFile> files;
        const auto whole = [](const QString &path, const QByteArray &text) {
            return WriteReportFile(path, text);
        };
        if (!options_.gtkwPath.isEmpty())
            files.push_back({options_.gtkwPath, [this](const TWatchEnd &end) {
                                 return WriteGtkwSave(options_.gtkwPath, options_.setup, {},
                                                      end.since);
                             }});
        if (!options_.step.junitPath.isEmpty())
            files.push_back(
                {options_.step.junitPath, [this, whole](const TWatchEnd &end) {
                     const auto began = std::chrono::duration_cast<std::chrono::milliseconds>(
                         session_.Beginning().wallClock.time_since_epoch());
                     return whole(
                         options_.step.junitPath,
                         JUnitReport({options_.step.cardLine, options_.setup, end,
                                      QDateTime::fromMSecsSinceEpoch(began.count(), Qt::UTC)}));
                 }});
        if (!options_.summaryPath.isEmpty())
            files.push_back({options_.summaryPath, [this, whole](const TWatchEnd &end) {
                                 return whole(
                                     options_.summaryPath,
                                     EndRecords(options_.setup, session_.Beginning(), end));
                             }});
        return files;
    }

    // The end: its outcome settled after the last thing that can fail (the
    // output's last writes, each file beside it), then every report
    // rendered from it: the end's records, the files, the summary and the
    // verdict on standard error; the exit status.
    int finish(const QString &message, TEndReason reason, std::optional<std::uint32_t> code,
               Clock::time_point at)
    {
        TWatchOutcome outcome;
        outcome.reason = reason;
        outcome.driverCode = code;
        TWatchEnd end = session_.Ending(at, message, outcome);
        outcome.criteria = JudgeWatch(options_.step, end.summary, reason);
        const Clock::time_point deadline = Clock::now() + endFlushLimit;
        TOutput::State output = output_.Flush(deadline);
        takeOutputState(outcome, output);
        // A file that fails changes the exit status that the files already
        // written tell: they are written again, until none fails anew; the
        // end's records go out once, the last but for standard error.
        std::vector<TSideFile> files = sideFiles();
        for (bool recordsEnded = false;;) {
            end.outcome = outcome;
            bool failed = false;
            for (TSideFile &file : files) {
                if (file.failed)
                    continue;
                if (const auto problem = file.write(end)) {
                    file.failed = failed = true;
                    outcome.failedFiles.push_back({file.path, *problem});
                }
            }
            if (failed)
                continue;
            if (recordsEnded)
                break;
            recordsEnded = true;
            session_.End(end);
            output = output_.Flush(deadline);
            const TWatchOutcome before = outcome;
            takeOutputState(outcome, output);
            if (outcome.reason == before.reason && outcome.unwritten == before.unwritten)
                break;
        }
        end.outcome = outcome;
        if (outcome.reason != TEndReason::schemeRefused) // no watch ran
            WriteSummary(stderr, end);
        if (outputClosed_ && !options_.quiet)
            std::fputs("cos-watch: standard output was closed: no event lines written\n", stderr);
        if (output == TOutput::State::failed)
            std::fprintf(stderr, "cos-watch: standard output: %s; %llu lines not written\n",
                         std::strerror(output_.Error()),
                         static_cast<unsigned long long>(outcome.unwritten));
        else if (outcome.reason != TEndReason::readerClosed && outcome.unwritten > 0)
            std::fprintf(stderr, "cos-watch: standard output not read; %llu lines not written\n",
                         static_cast<unsigned long long>(outcome.unwritten));
        ReportVerdict(stderr, outcome);
        for (const TFileFailure &failure : outcome.failedFiles)
            std::fprintf(stderr, "cos-watch: cannot write %s: %s\n",
                         ShownBytes(EncodedFileName(failure.path).toStdString()).c_str(),
                         qPrintable(failure.reason));
        return end.ExitStatus().value_or(1);
    }

    const TWatchOptions &options_;
    const bool outputClosed_;
    TOutput output_{stdoutFd};
    TOutputRecords records_; // on standard output, unless quiet or closed
    TWatchSession session_;
    TEventQueue queue_{queuedEvents};
    TAbortRequests aborts_; // outlives the watching thread, given up or not
    std::vector<TRawEvent> taken_;
    TWatchThread *watcher_ = nullptr;
    QTimer ticker_;
    Clock::time_point nextFlush_ = Clock::now() + flushInterval;
    std::optional<TEndReason> reason_; // why the watch ended, once known
};

} // namespace

int RunWatch(const TWatchOptions &options, bool outputClosed)
{
    return Watch(options, outputClosed).run();
}
