// The control protocol served on a named pipe of this process (Windows):
// one client at a time, each within the deadline, the next one waiting for
// the pipe (veldran-sim retries while it is busy).
#include "ControlServer.h"

#include "Control.h"
#include "ControlPipe.h"
#include "Report.h"
#include "Simulator.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace vsim {
namespace {

using Clock = std::chrono::steady_clock;

// How long a change's reply may take to be read while the simulator's lock
// is held: the client reads as soon as it has sent its request.
constexpr std::chrono::milliseconds commitLimit{100};

DWORD remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0));
}

// One overlapped operation on the pipe, waited for until the deadline and
// cancelled after it. Returns the bytes it moved, or -1.
class Pipe {
public:
    explicit Pipe(HANDLE pipe) : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Pipe()
    {
        CloseHandle(event_);
        DisconnectNamedPipe(pipe_);
        CloseHandle(pipe_);
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool connect()
    {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        if (ConnectNamedPipe(pipe_, &overlapped) != 0 || GetLastError() == ERROR_PIPE_CONNECTED)
            return true;
        if (GetLastError() != ERROR_IO_PENDING)
            return false;
        DWORD unused = 0;
        return GetOverlappedResult(pipe_, &overlapped, &unused, TRUE) != 0;
    }

    long read(char *buffer, DWORD size, DWORD waitMs)
    {
        return finish(ReadFile(pipe_, buffer, size, nullptr, start()), waitMs);
    }

    long write(const std::string &data, DWORD waitMs)
    {
        return finish(
            WriteFile(pipe_, data.data(), static_cast<DWORD>(data.size()), nullptr, start()),
            waitMs);
    }

    HANDLE handle() const { return pipe_; }

private:
    OVERLAPPED *start()
    {
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_;
        return &overlapped_;
    }

    // An operation not done by the wait's end is cancelled; one that was
    // done before the cancel counts as done.
    long finish(BOOL started, DWORD waitMs)
    {
        if (started == 0 && GetLastError() != ERROR_IO_PENDING)
            return -1;
        if (WaitForSingleObject(event_, waitMs) != WAIT_OBJECT_0)
            CancelIoEx(pipe_, &overlapped_);
        DWORD moved = 0;
        if (GetOverlappedResult(pipe_, &overlapped_, &moved, TRUE) == 0)
            return -1;
        return static_cast<long>(moved);
    }

    HANDLE pipe_;
    HANDLE event_;
    OVERLAPPED overlapped_{};
};

// The request line, bounded as on every system: a longer one is read to its
// end and dropped. Empty when the client sent nothing in time.
std::string receive(Pipe &pipe, Clock::time_point deadline)
{
    std::string request;
    char buffer[512];
    for (;;) {
        const long got = pipe.read(buffer, sizeof buffer, remainingMs(deadline));
        if (got <= 0)
            return request;
        const std::string_view chunk(buffer, static_cast<std::size_t>(got));
        const auto end = chunk.find('\n');
        const std::size_t room =
            maxControlRequest + 1 - std::min(request.size(), maxControlRequest + 1);
        request.append(chunk.substr(0, std::min(end, room)));
        if (end != std::string_view::npos)
            return request;
    }
}

// A write is done only once the client has read it all: the pipe has no
// buffer of its own (Windows' named pipes then complete a write when a read
// has taken it). The reply of a change is delivered so, under the
// simulator's lock, and the change made only when it was.
bool sendWhole(Pipe &pipe, const std::string &reply, DWORD waitMs)
{
    return pipe.write(reply, waitMs) == static_cast<long>(reply.size());
}

void serve(Simulator &simulator, Pipe &pipe)
{
    const Clock::time_point deadline = Clock::now() + controlDeadline;
    ULONG client = 0;
    const bool sameUser =
        GetNamedPipeClientProcessId(pipe.handle(), &client) != 0 && processIsThisUser(client);
    const std::string request = receive(pipe, deadline);
    if (request.empty())
        return;
    if (!sameUser) {
        sendWhole(pipe, "error 13 refused: the client runs as another user\n",
                  remainingMs(deadline));
        return;
    }
    const std::string reply = controlReply(simulator, request, [&](const std::string &text) {
        return sendWhole(
            pipe, text,
            std::min<DWORD>(remainingMs(deadline), static_cast<DWORD>(commitLimit.count())));
    });
    if (!reply.empty())
        sendWhole(pipe, reply, remainingMs(deadline));
}

} // namespace

// A pipe instance; the first one must be this process's own: a pipe of the
// name made by anyone else before is refused.
HANDLE newInstance(const SECURITY_ATTRIBUTES &attributes, DWORD first = 0)
{
    SECURITY_ATTRIBUTES copy = attributes;
    return CreateNamedPipeW(controlPipeName(GetCurrentProcessId()).c_str(),
                            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT
                                | PIPE_REJECT_REMOTE_CLIENTS,
                            2, 0, 1024, 0, &copy);
}

void startControlServer(Simulator &simulator)
{
    // Kept for the process's life, as the server thread is.
    auto *const security = new PipeSecurity(userOnlySecurity());
    if (!*security) {
        report("no control pipe: no security descriptor for this user");
        return;
    }
    const SECURITY_ATTRIBUTES attributes{sizeof attributes, security->get(), FALSE};
    const HANDLE first = newInstance(attributes, FILE_FLAG_FIRST_PIPE_INSTANCE);
    if (first == INVALID_HANDLE_VALUE) {
        report("no control pipe: cannot create it (error " + std::to_string(GetLastError()) + ")");
        return;
    }
    // The server lives as long as the process, like the simulator it serves.
    // While one client is served, the next instance waits for the next
    // client, so that the pipe is never missing between two.
    std::thread([&simulator, first, attributes] {
        HANDLE current = first;
        for (;;) {
            Pipe pipe(current);
            const bool connected = pipe.connect();
            while ((current = newInstance(attributes)) == INVALID_HANDLE_VALUE)
                Sleep(100); // out of handles, say: tried again
            if (connected)
                serve(simulator, pipe);
        }
    }).detach();
}

} // namespace vsim
