#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

// A worker thread that hands work to the main thread.
//
// - Created suspended; Resume starts it, and it runs Execute.
// - Synchronize(method) runs a method of the thread object on the main thread
//   and keeps the worker blocked until it has returned. The main thread's
//   event loop serves such calls as they come; once the application's event
//   loop has ended, it serves none.
// - Ending: the most-derived destructor calls TerminateAndWait, which sets
//   Terminated and waits for the thread while running its Synchronize calls
//   and nothing else of the event loop. It must be the derived class's own
//   destructor: a base destructor runs after the derived members the worker
//   uses are gone. WaitForEnd is the same wait with a bound, and with what
//   else the caller's main thread must go on doing meanwhile; a thread that
//   does not end within it can be given up with Abandon.
//
// The object is created, resumed and destroyed on the main thread, which must
// have a QCoreApplication.
class TThread {
public:
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;
    virtual ~TThread();

    // Starts the thread. False when the system could not create it; then
    // Execute never runs and destruction completes at once.
    [[nodiscard]] bool Resume();

    // True once Execute has returned; destruction then completes at once.
    [[nodiscard]] bool Finished();

    // Sets Terminated and waits at most limit for the thread to end, as
    // TerminateAndWait does. True when it has ended (or never started):
    // destruction then completes at once. meanwhile, when given, runs on the
    // main thread between the thread's calls, at least every
    // waitHookInterval: what else the main thread must go on doing during
    // the wait (a window keeps its screen up to date).
    [[nodiscard]] bool WaitForEnd(std::chrono::milliseconds limit,
                                  const std::function<void()> &meanwhile = {});

    // Gives up a thread that does not end: from now on none of its
    // Synchronize calls is served (each returns at once without running its
    // method, a pending one included), and the object deletes itself on its
    // own thread once Execute has returned; one that has ended is deleted
    // here. The object must come from new; the caller must not touch it again.
    static void Abandon(TThread *thread);

    void Terminate() noexcept { terminated_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool Terminated() const noexcept
    {
        return terminated_.load(std::memory_order_relaxed);
    }

protected:
    // How often TerminateAndWait runs WhileWaitingForEnd.
    static constexpr std::chrono::milliseconds waitHookInterval{2};

    TThread();

    virtual void Execute() = 0;

    // Run on the main thread, every waitHookInterval, while TerminateAndWait
    // waits for the thread to end.
    virtual void WhileWaitingForEnd() {}

    template <class Derived>
    void Synchronize(void (Derived::*method)())
    {
        static_assert(std::is_base_of_v<TThread, Derived>);
        SynchronizeMethod(static_cast<Method>(method));
    }

    void TerminateAndWait();

private:
    using Method = void (TThread::*)();
    using Clock = std::chrono::steady_clock;
    class MainThreadWakeup;

    void Run();
    void SynchronizeMethod(Method method);
    void ServeRequest(std::unique_lock<std::mutex> &lock);
    void ServeFromEventLoop();
    void EndEventLoopService();
    // Serves the thread's calls until it ends or the deadline passes, and
    // runs the hooks (WhileWaitingForEnd, meanwhile) every waitHookInterval;
    // joins the thread when it has ended.
    bool WaitUntil(std::optional<Clock::time_point> deadline,
                   const std::function<void()> &meanwhile);

    std::atomic<bool> terminated_{false};

    // The one hand-off between the worker and the main thread, allocated with
    // the object: at most one Synchronize call is outstanding at a time.
    std::mutex mutex_;
    std::condition_variable requestReady_; // a request or the thread's end
    std::condition_variable requestDone_;
    Method request_ = nullptr;
    bool served_ = false;
    bool finished_ = false;
    bool servedByEventLoop_ = true; // until the application's loop ends
    bool abandoned_ = false;
    std::atomic<bool> handedOver_{false}; // Abandon has let go of the object

    std::unique_ptr<MainThreadWakeup> wakeup_;
    std::thread thread_;
};
