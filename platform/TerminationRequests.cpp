#include "TerminationRequests.h"

#ifdef _WIN32

// A GUI program on Windows is asked to end through its window (WM_CLOSE),
// which reaches the window as any close does.
class TerminationRequests::Channel {};

TerminationRequests::TerminationRequests(std::function<void(const char *)>) {}

TerminationRequests::~TerminationRequests() = default;

#else

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace {

constexpr std::array<int, 3> endingSignals{SIGTERM, SIGINT, SIGHUP};

const char *signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    default:
        return "SIGHUP";
    }
}

// The write end of the channel, for the signal handler: all a handler may
// safely do is write a byte.
volatile sig_atomic_t writeEnd = -1;

extern "C" void onEndingSignal(int signal)
{
    const int savedErrno = errno;
    const auto byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

// A pipe from the signal handler to the event loop.
class TerminationRequests::Channel {
public:
    explicit Channel(std::function<void(const char *)> onRequest)
    {
        if (::pipe2(fds_.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
        notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this, onRequest = std::move(onRequest)] {
                             char bytes[16];
                             ssize_t got = 0;
                             while ((got = ::read(fds_[0], bytes, sizeof bytes)) > 0) {
                                 for (ssize_t i = 0; i < got; ++i)
                                     onRequest(signalName(bytes[i]));
                             }
                         });
        writeEnd = fds_[1];
        struct sigaction action {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        for (std::size_t i = 0; i < endingSignals.size(); ++i) {
            const int signal = endingSignals.at(i);
            ::sigaction(signal, nullptr, &previous_.at(i));
            if (signal != SIGTERM && previous_.at(i).sa_handler == SIG_IGN)
                continue;
            ::sigaction(signal, &action, nullptr);
        }
    }

    ~Channel()
    {
        for (std::size_t i = 0; i < endingSignals.size(); ++i)
            ::sigaction(endingSignals.at(i), &previous_.at(i), nullptr);
        writeEnd = -1;
        notifier_.reset();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }

    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

private:
    std::array<int, 2> fds_{-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, endingSignals.size()> previous_{};
};

TerminationRequests::TerminationRequests(std::function<void(const char *)> onRequest)
    : channel_(std::make_unique<Channel>(std::move(onRequest)))
{
}

TerminationRequests::~TerminationRequests() = default;

#endif
