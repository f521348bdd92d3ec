#include "Thread.h"

#include "ThreadStart.h"
#ifdef _WIN32
#include "MessageWindow.h"
#endif

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <system_error>
#include <utility>

namespace {

bool onMainThread()
{
    const auto *app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

// Wakes the main thread's event loop for a Synchronize call through the loop's
// own dispatcher, which any thread may wake without allocating; the loop then
// serves the call when it has woken (awake). On Windows the call is served
// from a message window of the thread's own instead, whose posted message any
// message loop of the main thread dispatches: the system's modal loops too
// (a window moved or sized by its frame, an open system menu), in which Qt's
// loop neither runs nor tells that it woke. Once the application's loop has
// ended, it serves none.
class TThread::MainThreadWakeup {
public:
    explicit MainThreadWakeup(TThread &owner)
        : dispatcher_(QCoreApplication::instance()->thread()->eventDispatcher())
#ifdef _WIN32
          ,
          window_([&owner] { owner.ServeFromEventLoop(); })
#endif
    {
        Q_ASSERT(dispatcher_ != nullptr);
        awake_ = QObject::connect(dispatcher_, &QAbstractEventDispatcher::awake,
                                  [&owner] { owner.ServeFromEventLoop(); });
        quit_ = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                 [&owner] { owner.EndEventLoopService(); });
    }

    ~MainThreadWakeup()
    {
        QObject::disconnect(awake_);
        QObject::disconnect(quit_);
    }

    MainThreadWakeup(const MainThreadWakeup &) = delete;
    MainThreadWakeup &operator=(const MainThreadWakeup &) = delete;

    // Worker side, under the owner's lock, and only while the loop serves
    // calls: the dispatcher lives at least until the loop has ended.
    void signal() const
    {
#ifdef _WIN32
        if (window_.Post())
            return; // else the message queue is full: the loop's own wake-up
#endif
        dispatcher_->wakeUp();
    }

private:
    QAbstractEventDispatcher *const dispatcher_;
#ifdef _WIN32
    MessageWindow window_;
#endif
    QMetaObject::Connection awake_;
    QMetaObject::Connection quit_;
};

TThread::TThread() : wakeup_(std::make_unique<MainThreadWakeup>(*this))
{
    Q_ASSERT(onMainThread());
}

TThread::~TThread()
{
    // The most-derived destructor must have waited already: a thread still
    // running here would use members that are gone.
    if (thread_.joinable()) {
        std::fputs("TThread destroyed without TerminateAndWait\n", stderr);
        std::terminate();
    }
}

bool TThread::Resume()
{
    Q_ASSERT(onMainThread());
    if (thread_.joinable() || ThreadStartRefused())
        return false;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

bool TThread::Finished()
{
    const std::lock_guard lock(mutex_);
    return finished_;
}

void TThread::Run()
{
    Execute();
    std::unique_lock lock(mutex_);
    finished_ = true;
    if (abandoned_) {
        // Nobody holds the object any more, and its thread is detached. The
        // main thread may still be inside the mutex's unlock that ended
        // Abandon (not every threads library lets a mutex go while its
        // unlock returns): the object goes once Abandon has let go of it.
        lock.unlock();
        while (!handedOver_.load(std::memory_order_acquire))
            std::this_thread::yield();
        delete this;
        return;
    }
    lock.unlock();
    requestReady_.notify_one();
}

void TThread::SynchronizeMethod(Method method)
{
    std::unique_lock lock(mutex_);
    if (abandoned_)
        return;
    request_ = method;
    served_ = false;
    requestReady_.notify_one();
    if (servedByEventLoop_)
        wakeup_->signal();
    requestDone_.wait(lock, [this] { return served_; });
}

// Runs the pending request, if any, with the lock released while it runs;
// returns with the lock released.
void TThread::ServeRequest(std::unique_lock<std::mutex> &lock)
{
    const Method method = std::exchange(request_, nullptr);
    if (method == nullptr) {
        lock.unlock();
        return;
    }
    lock.unlock();
    (this->*method)();
    lock.lock();
    served_ = true;
    // The worker is woken after the lock is let go: woken while it is held,
    // it would find it taken and need a second wake-up, a second system call
    // and switch, before it can wait on the driver again. The object outlives
    // the notification: only this thread deletes it while it runs.
    lock.unlock();
    requestDone_.notify_one();
}

void TThread::ServeFromEventLoop()
{
    std::unique_lock lock(mutex_);
    if (servedByEventLoop_)
        ServeRequest(lock);
}

void TThread::EndEventLoopService()
{
    const std::lock_guard lock(mutex_);
    servedByEventLoop_ = false;
}

void TThread::TerminateAndWait()
{
    Terminate();
    // An abandoned thread deletes its object itself, on its own thread.
    if (!thread_.joinable())
        return;
    WaitUntil(std::nullopt, {});
}

bool TThread::WaitForEnd(std::chrono::milliseconds limit, const std::function<void()> &meanwhile)
{
    Terminate();
    return !thread_.joinable() || WaitUntil(Clock::now() + limit, meanwhile);
}

bool TThread::WaitUntil(std::optional<Clock::time_point> deadline,
                        const std::function<void()> &meanwhile)
{
    Q_ASSERT(onMainThread());
    std::unique_lock lock(mutex_);
    Clock::time_point nextHooks = Clock::now() + waitHookInterval;
    while (!finished_) {
        const Clock::time_point now = Clock::now();
        if (deadline && now >= *deadline)
            return false;
        if (now >= nextHooks) {
            // Also while calls keep coming: a storm of them must not starve
            // the hooks.
            nextHooks = now + waitHookInterval;
            lock.unlock();
            WhileWaitingForEnd();
            if (meanwhile)
                meanwhile();
            lock.lock();
            continue;
        }
        if (requestReady_.wait_until(lock, nextHooks,
                                     [this] { return finished_ || request_ != nullptr; })) {
            ServeRequest(lock);
            lock.lock();
        }
    }
    lock.unlock();
    thread_.join();
    return true;
}

void TThread::Abandon(TThread *thread)
{
    Q_ASSERT(onMainThread());
    std::unique_lock lock(thread->mutex_);
    if (thread->finished_ || !thread->thread_.joinable()) {
        lock.unlock();
        delete thread;
        return;
    }
    thread->abandoned_ = true;
    thread->servedByEventLoop_ = false;
    if (std::exchange(thread->request_, nullptr) != nullptr) {
        thread->served_ = true;
        thread->requestDone_.notify_one();
    }
    thread->wakeup_.reset(); // its connections belong to the main thread
    thread->thread_.detach();
    lock.unlock();
    thread->handedOver_.store(true, std::memory_order_release); // the last touch
}
