#include "ControlServer.h"

#include "Control.h"
#include "Simulator.h"

#include <poll.h>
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
constexpr std::chrono::seconds clientDeadline{2};

// Removed at exit; a fixed buffer, so that nothing is destroyed before that.
char socketPath[sizeof(sockaddr_un::sun_path)] = {};

void removeSocket()
{
    if (socketPath[0] != '\0')
        ::unlink(socketPath);
}

void warn(const std::string &what)
{
    std::fprintf(stderr, "veldran-sim: no control socket: %s\n", what.c_str());
}

// The directory for the socket: the user's runtime directory, or a private
// one under /tmp that must be ours, a real directory and closed to others.
std::optional<std::string> socketDirectory()
{
    const char *const runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0')
        return std::string(runtime);
    std::string directory = "/tmp/veldran-sim-" + std::to_string(::geteuid());
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        warn(directory + ": " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        warn(directory + " is not a private directory of this user");
        return std::nullopt;
    }
    return directory;
}

bool samePeerUser(int fd)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
           && peer.uid == ::geteuid();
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

    void accept(Clock::time_point now)
    {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // Another user's request is read like any other, and refused.
            clients_.push_back(Client{fd, now + clientDeadline, {}, {}, false, !samePeerUser(fd)});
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
        client.reply = client.otherUser ? "error 13 refused: the client runs as another user\n"
                                        : controlReply(simulator_, request);
        client.answered = true;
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
    const std::string path = *directory + "/veldran-sim-" + std::to_string(::getpid()) + ".sock";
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
        warn(path + ": " + std::strerror(errno));
        ::close(listener);
        return;
    }
    std::memcpy(socketPath, path.c_str(), path.size() + 1);
    std::atexit(removeSocket);
    // The server lives as long as the process, like the simulator it serves.
    std::thread([server = new Server(simulator, listener)] { server->run(); }).detach();
}

} // namespace vsim
