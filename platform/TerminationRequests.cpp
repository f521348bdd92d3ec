#include "TerminationRequests.h"

#ifdef _WIN32

#include <QObject>

#include <windows.h>

#include <mutex>
#include <thread>

// A console program is asked to end through its console (Ctrl+C, Ctrl+Break,
// the console closed) and, since Qt loads user32.dll, through a top-level
// window at a logoff or shutdown: the system then sends those two to its
// windows rather than to its console handler. A GUI program is asked to end
// through its own windows (WM_CLOSE, WM_ENDSESSION), which reach them as any
// close does: it takes no requests here.
namespace {

bool isConsoleProgram()
{
    const auto *const image = reinterpret_cast<const char *>(GetModuleHandleW(nullptr));
    const auto *const dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
    const auto *const nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(image + dos->e_lfanew);
    return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

// The requests' receiver on the main thread, and whether an interrupt
// (Ctrl+C or Ctrl+Break) has asked already: a second one has the default
// action, the process ended at once (STATUS_CONTROL_C_EXIT).
std::mutex receiverMutex;
QObject *receiver = nullptr;
std::function<void(const char *)> *receiverAction = nullptr;
bool interrupted = false;

// Set while no instance takes requests. A close, logoff or shutdown ends the
// process as soon as its handler returns: the handler waits on it, so that
// the program's own end (its summary and reports written) comes first.
HANDLE released()
{
    static const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return event;
}

// On the thread the system calls from; false when no instance takes it.
bool ask(const char *signal, bool interrupt)
{
    const std::lock_guard lock(receiverMutex);
    if (receiver == nullptr || (interrupt && interrupted))
        return false;
    interrupted = interrupted || interrupt;
    QMetaObject::invokeMethod(
        receiver, [action = receiverAction, signal] { (*action)(signal); }, Qt::QueuedConnection);
    return true;
}

void waitForTheEnd()
{
    WaitForSingleObject(released(), INFINITE);
}

BOOL WINAPI onConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return ask("SIGINT", true) ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT: // the terminal gone, as SIGHUP tells on Unix
        if (!ask("SIGHUP", false))
            return FALSE;
        waitForTheEnd();
        return TRUE;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (!ask("SIGTERM", false))
            return FALSE;
        waitForTheEnd();
        return TRUE;
    default:
        return FALSE;
    }
}

constexpr wchar_t sessionClassName[] = L"CosTesterSessionEnd";

LRESULT CALLBACK sessionWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        ask("SIGTERM", false);
        return TRUE;
    case WM_ENDSESSION:
        // The session ends once this returns.
        if (wParam != FALSE && ask("SIGTERM", false))
            waitForTheEnd();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

// The console handler, and a hidden top-level window on a thread of its own
// for the end of the session, whose last message waits for the program's end
// (the main thread's event loop could not serve it then).
class TerminationRequests::Channel {
public:
    explicit Channel(std::function<void(const char *)> onRequest) : action_(std::move(onRequest))
    {
        {
            const std::lock_guard lock(receiverMutex);
            receiver = &receiver_;
            receiverAction = &action_;
            interrupted = false;
            ResetEvent(released());
        }
        SetConsoleCtrlHandler(onConsoleControl, TRUE);
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        sessionThread_ = std::thread([this, ready] {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = sessionWindowProcedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = sessionClassName;
            RegisterClassExW(&windowClass); // or registered by an earlier instance
            sessionWindow_ = CreateWindowExW(0, sessionClassName, L"", WS_POPUP, 0, 0, 0, 0,
                                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            SetEvent(ready);
            MSG message;
            while (sessionWindow_ != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
        });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }

    ~Channel()
    {
        SetConsoleCtrlHandler(onConsoleControl, FALSE);
        {
            const std::lock_guard lock(receiverMutex);
            receiver = nullptr;
            receiverAction = nullptr;
            SetEvent(released());
        }
        if (sessionWindow_ != nullptr)
            PostMessageW(sessionWindow_, WM_CLOSE, 0, 0);
        sessionThread_.join();
    }

    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

private:
    QObject receiver_; // of the main thread: the requests are served there
    std::function<void(const char *)> action_;
    HWND sessionWindow_ = nullptr;
    std::thread sessionThread_;
};

int TakeConsoleControl(unsigned long event)
{
    return onConsoleControl(event);
}

TerminationRequests::TerminationRequests(std::function<void(const char *)> onRequest)
{
    if (isConsoleProgram())
        channel_ = std::make_unique<Channel>(std::move(onRequest));
}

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
