#include "Thread.h"

#include "ThreadStartFailure.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

namespace {

std::atomic<int> failingStarts{0};

bool onMainThread()
{
    const auto *app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

ScopedThreadStartFailure::ScopedThreadStartFailure() noexcept
{
    failingStarts.fetch_add(1);
}

ScopedThreadStartFailure::~ScopedThreadStartFailure()
{
    failingStarts.fetch_sub(1);
}

// Wakes the main thread's event loop for a Synchronize call without
// allocating: an eventfd that the loop watches through a socket notifier.
class TThread::MainThreadWakeup {
public:
    explicit MainThreadWakeup(TThread &owner) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        notifier_.emplace(fd_, QSocketNotifier::Read);
        QObject::connect(&*notifier_, &QSocketNotifier::activated, &*notifier_, [this, &owner] {
            drain();
            owner.ServeFromEventLoop();
        });
        // No main-thread call is served once the application's loop has ended.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &*notifier_,
                         [this] { notifier_->setEnabled(false); });
    }

    ~MainThreadWakeup()
    {
        notifier_.reset();
        ::close(fd_);
    }

    MainThreadWakeup(const MainThreadWakeup &) = delete;
    MainThreadWakeup &operator=(const MainThreadWakeup &) = delete;

    // Worker side.
    void signal() const noexcept
    {
        const std::uint64_t one = 1;
        // The counter cannot overflow with one outstanding request, and a
        // failed write leaves the destruction wait to serve the request.
        [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
    }

private:
    void drain() const noexcept
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(fd_, &count, sizeof count);
    }

    const int fd_;
    std::optional<QSocketNotifier> notifier_;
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
    if (thread_.joinable() || failingStarts.load() > 0)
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
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    requestReady_.notify_one();
}

void TThread::SynchronizeMethod(Method method)
{
    std::unique_lock lock(mutex_);
    request_ = method;
    served_ = false;
    lock.unlock();
    requestReady_.notify_one();
    wakeup_->signal();
    lock.lock();
    requestDone_.wait(lock, [this] { return served_; });
}

// Runs the pending request, if any, with the lock released while it runs.
void TThread::ServeRequest(std::unique_lock<std::mutex> &lock)
{
    const Method method = std::exchange(request_, nullptr);
    if (method == nullptr)
        return;
    lock.unlock();
    (this->*method)();
    lock.lock();
    served_ = true;
    requestDone_.notify_one();
}

void TThread::ServeFromEventLoop()
{
    std::unique_lock lock(mutex_);
    ServeRequest(lock);
}

void TThread::TerminateAndWait()
{
    Q_ASSERT(onMainThread());
    Terminate();
    if (!thread_.joinable())
        return;
    std::unique_lock lock(mutex_);
    while (!finished_) {
        const bool woken = requestReady_.wait_for(
            lock, waitHookInterval, [this] { return finished_ || request_ != nullptr; });
        if (!woken) {
            lock.unlock();
            WhileWaitingForEnd();
            lock.lock();
        } else {
            ServeRequest(lock);
        }
    }
    lock.unlock();
    thread_.join();
}
