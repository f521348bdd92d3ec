#include "ControlServer.h"

#include "Control.h"
#include "ControlPaths.h"
#include "Report.h"
#include "Simulator.h"
#include "Words.h"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t maxClients = 16;

// Removed at exit; a fixed buffer, so that nothing is destroyed before that.
char socketPath[sizeof(sockaddr_un::sun_path)] = {};

void removeSocket()
{
    if (socketPath[0] != '\0')
        ::unlink(socketPath);
}

void warn(const std::string &what)
{
    report("no control socket: " + what);
}

// The directory for the socket, made private when it is the one under /tmp.
std::optional<std::string> socketDirectory()
{
    const std::string directory = controlDirectory();
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        const char *const reason = std::strerror(errno); // before the text allocates
        warn(ShownBytes(directory) + ": " + reason);
        return std::nullopt;
    }
    if (!isPrivateDirectory(directory)) {
        warn(ShownBytes(directory) + " is not a private directory of this user");
        return std::nullopt;
    }
    return directory;
}

// Sockets left in the directory by processes that were killed, before they
// could remove their own.
void removeStaleSockets(const std::string &directory)
{
    DIR *const entries = ::opendir(directory.c_str());
    if (entries == nullptr)
        return;
    while (const dirent *const entry = ::readdir(entries)) {
        const std::optional<long> pid = controlSocketPid(entry->d_name);
        if (!pid || ::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH)
            continue;
        const std::string path = directory + "/" + entry->d_name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)
            && status.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(entries);
}

// The reply of a change in one send, whole or not at all. Where a change
// is carried out exactly when its client learns so, this send is the
// moment: it happens under the simulator's lock, before the change can
// take effect, and the change is made only when it succeeds.
//
// The client gives up by shutting the reading side of its socket (or by
// ending); from then on this send fails (EPIPE), and what was sent before
// is still read by the client. The kernel orders the two under the
// socket's lock, so exactly one holds: the client has the reply and the
// change is made, or it has none and the change is dropped. No clock is
// needed, and none would do: a timeout counted by the driver from receipt
// is unsound when the driver is stopped (SIGSTOP) while the request sits
// in its socket, since it is received only after SIGCONT, long after the
// client has given up; and a deadline the request carried, even on a
// clock both sides share (CLOCK_MONOTONIC), leaves a window between the
// driver's check and the client's giving up, in which a reply may arrive
// just too late and the change still be made.
bool sendWhole(int fd, const std::string &reply)
{
    return ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
           == static_cast<ssize_t>(reply.size());
}

struct Client {
    int fd;
    Clock::time_point deadline;
    std::string request;
    std::string reply;
    bool answered = false;
    bool otherUser = false;
};

class Server {
public:
    Server(Simulator &simulator, int listener) : simulator_(simulator), listener_(listener) {}

    [[noreturn]] void run()
    {
        std::vector<pollfd> polled;
        for (;;) {
            polled.clear();
            polled.push_back({clients_.size() < maxClients ? listener_ : -1, POLLIN, 0});
            for (const Client &client : clients_)
                polled.push_back({client.fd, client.answered ? short(POLLOUT) : short(POLLIN), 0});
            ::poll(polled.data(), polled.size(), timeoutMs());
            const auto now = Clock::now();
            for (std::size_t i = clients_.size(); i-- > 0;) {
                if (polled[i + 1].revents != 0)
                    serve(clients_[i]);
                if (clients_[i].fd < 0 || now >= clients_[i].deadline) {
                    if (clients_[i].fd >= 0)
                        ::close(clients_[i].fd);
                    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            if ((polled[0].revents & POLLIN) != 0)
                accept(now);
        }
    }

private:
    int timeoutMs() const
    {
        if (clients_.empty())
            return -1;
        const auto next = std::min_element(clients_.begin(), clients_.end(),
                                           [](const Client &a, const Client &b) {
                                               return a.deadline < b.deadline;
                                           })
                              ->deadline;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        return static_cast<int>(std::max<std::int64_t>(wait.count(), 0));
    }

    // Never more than maxClients open at once: the rest wait in the backlog.
    void accept(Clock::time_point now)
    {
        while (clients_.size() < maxClients) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // Another user's request is read like any other, and refused.
            clients_.push_back(
                Client{fd, now + controlDeadline, {}, {}, false, !peerIsThisUser(fd)});
        }
    }

    void serve(Client &client)
    {
        if (!client.answered)
            receive(client);
        if (client.answered && client.fd >= 0)
            send(client);
    }

    // Reads the request line. One longer than the protocol allows is read
    // to its end all the same (and dropped), so that the refusal reaches
    // the client instead of a reset connection.
    void receive(Client &client)
    {
        char buffer[512];
        const ssize_t received = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (received < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (received <= 0) {
            if (client.request.empty()) {
                ::close(client.fd);
                client.fd = -1;
            } else {
                answer(client, client.request);
            }
            return;
        }
        const std::string_view chunk(buffer, static_cast<std::size_t>(received));
        const auto end = chunk.find('\n');
        const std::size_t room =
            maxControlRequest + 1 - std::min(client.request.size(), maxControlRequest + 1);
        client.request.append(chunk.substr(0, std::min(end, room)));
        if (end != std::string_view::npos)
            answer(client, client.request);
    }

    void answer(Client &client, const std::string &request)
    {
        client.answered = true;
        if (client.otherUser) {
            client.reply = "error 13 refused: the client runs as another user\n";
            return;
        }
        client.reply = controlReply(simulator_, request, [&](const std::string &reply) {
            return sendWhole(client.fd, reply);
        });
        if (client.reply.empty()) { // a change: its reply has gone, or the change is dropped
            ::close(client.fd);
            client.fd = -1;
        }
    }

    static void send(Client &client)
    {
        const ssize_t sent =
            ::send(client.fd, client.reply.data(), client.reply.size(), MSG_NOSIGNAL);
        if (sent > 0)
            client.reply.erase(0, static_cast<std::size_t>(sent));
        if ((sent < 0 && errno != EAGAIN && errno != EINTR) || client.reply.empty()) {
            ::close(client.fd);
            client.fd = -1;
        }
    }

    Simulator &simulator_;
    const int listener_;
    std::vector<Client> clients_;
};

} // namespace

void startControlServer(Simulator &simulator)
{
    const std::optional<std::string> directory = socketDirectory();
    if (!directory)
        return;
    removeStaleSockets(*directory);
    const std::string path = *directory + "/" + controlSocketName(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        warn(path + ": path too long");
        return;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        warn(std::strerror(errno));
        return;
    }
    ::unlink(path.c_str()); // left by an earlier process with the same number
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(path.c_str(), 0600) != 0 || ::listen(listener, 8) != 0) {
        const char *const reason = std::strerror(errno); // before the text allocates
        warn(path + ": " + reason);
        ::close(listener);
        return;
    }
    std::memcpy(socketPath, path.c_str(), path.size() + 1);
    std::atexit(removeSocket);
    // The server lives as long as the process, like the simulator it serves.
    std::thread([server = new Server(simulator, listener)] {
        // Named, so that it can be told apart (top -H, a debugger, the tests).
        ::pthread_setname_np(::pthread_self(), "veldran-control");
        server->run();
    }).detach();
}

} // namespace vsim
