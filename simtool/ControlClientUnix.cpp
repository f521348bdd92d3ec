#include "ControlClient.h"

#include "ControlPaths.h"
#include "Usage.h"
#include "Words.h"

#include <dirent.h>
#include <poll.h>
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

namespace {

using Clock = std::chrono::steady_clock;

// The refusal when no program runs the simulated driver in directory.
std::string noProgramIn(const std::string &directory)
{
    return "no running cos-tester or cos-watch with the simulated driver in "
           + ShownBytes(directory);
}

// The control directory, once it has passed the same checks the driver
// applies: anyone could have made /tmp/veldran-sim-UID and listen in it.
std::string trustedDirectory()
{
    std::string directory = vsim::controlDirectory();
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0)
        failRefused(noProgramIn(directory));
    if (!vsim::isPrivateDirectory(directory))
        failRefused(ShownBytes(directory)
                    + " is not a private directory of this user; not trusted");
    return directory;
}

bool processExists(long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The program's name (cos-tester, cos-watch) as the system knows it.
std::string programName(long pid)
{
    std::string name;
    if (std::FILE *const comm =
            std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, comm) != nullptr)
            name = line;
        std::fclose(comm);
    }
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name.empty() ? std::string("?") : ShownBytes(name);
}

// "cos-watch 1234": the program and its process number, for a message.
std::string programText(long pid)
{
    return programName(pid) + " " + std::to_string(pid);
}

} // namespace

// The socket of the one running program, or of the one --pid names.
Target findTarget(std::optional<long> pid)
{
    const std::string directory = trustedDirectory();
    if (pid) {
        const std::string path = directory + "/" + vsim::controlSocketName(*pid);
        struct stat status {};
        if (!processExists(*pid) || ::lstat(path.c_str(), &status) != 0)
            failRefused("no cos-tester or cos-watch with PID " + std::to_string(*pid));
        return {*pid, path, programName(*pid)};
    }
    std::vector<Target> live;
    if (DIR *const entries = ::opendir(directory.c_str())) {
        while (const dirent *const entry = ::readdir(entries)) {
            const std::optional<long> number = vsim::controlSocketPid(entry->d_name);
            // A socket left by a process that is gone is not a program.
            if (number && processExists(*number))
                live.push_back({*number, directory + "/" + entry->d_name, programName(*number)});
        }
        ::closedir(entries);
    }
    return oneTarget(std::move(live), noProgramIn(directory));
}

namespace {

// Connects without blocking: a stopped program's full backlog refuses at once
// (EAGAIN) rather than making connect wait, so it is retried until the deadline.
int connectBy(const Target &target, Clock::time_point deadline)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (target.path.size() >= sizeof address.sun_path)
        failRefused("socket path too long: " + ShownBytes(target.path));
    std::memcpy(address.sun_path, target.path.c_str(), target.path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const char *const reason = std::strerror(errno); // before the text allocates
        failRefused(std::string("no socket: ") + reason);
    }
    while (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno; // before the clock and the close
        if ((error != EAGAIN && error != EINPROGRESS) || Clock::now() >= deadline) {
            ::close(fd);
            if (error == EAGAIN || error == EINPROGRESS)
                failRefused("no reply from " + programText(target.pid));
            failRefused("cannot connect to " + programText(target.pid) + ": "
                        + std::strerror(error));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!vsim::peerIsThisUser(fd)) {
        ::close(fd);
        failRefused("the socket of " + programText(target.pid)
                    + " is served by another user; not trusted");
    }
    return fd;
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// Gives up on a reply: shuts the socket's reading side, after which the
// driver can no longer send one, and so no longer makes the change (it
// makes a change only once its reply has been sent), then reads what had
// come before. The status then says exactly whether the change was made,
// also when the program was stopped with the request in its socket and
// goes on later.
void giveUp(int fd, std::string &received)
{
    ::shutdown(fd, SHUT_RD);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

// One request and its reply, within the driver's deadline for a client.
Reply request(const Target &target, const std::string &line)
{
    const Clock::time_point deadline = Clock::now() + vsim::controlDeadline;
    const int fd = connectBy(target, deadline);
    const std::string message = line + "\n";
    std::size_t sent = 0;
    std::string received;
    char buffer[4096];
    for (;;) {
        pollfd polled{fd, short(sent < message.size() ? POLLOUT : POLLIN), 0};
        const int ready = ::poll(&polled, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (sent < message.size()) {
            const ssize_t n =
                ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break; // the driver may have answered all the same
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
            if (sent == message.size())
                ::shutdown(fd, SHUT_WR);
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0 || received.size() > (1u << 20))
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    giveUp(fd, received);
    ::close(fd);
    if (received.starts_with("ok\n"))
        return {true, received.substr(3)};
    if (received.starts_with("error "))
        return {false, received.substr(6)};
    failRefused("no reply from " + programText(target.pid));
}
