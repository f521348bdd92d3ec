// veldran-sim: live control of the simulated card driver inside a running
// cos-tester or cos-watch, over the driver's control socket.
#include "ControlPaths.h"
#include "Numbers.h"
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
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int exitRefused = 1;

const char usage[] =
    "usage: veldran-sim [--pid N] COMMAND [ARGUMENTS]\n"
    "\n"
    "Controls the simulated card driver inside a running cos-tester or cos-watch.\n"
    "\n"
    "  list                            cards, scheme, pending wait, inputs of each PPI\n"
    "  set CARD PPI PORT VALUE         set input port A, B or C of a PPI (a change of state)\n"
    "  pulse CARD PPI PORT VALUE [MS]  set, and restore after MS milliseconds (200)\n"
    "  fail CARD CODE                  the pending wait, or else the next, fails with CODE\n"
    "  storm CARD on|off               every wait returns at once with a new change\n"
    "  generator CARD off|RATE         generated changes, RATE a second\n"
    "\n"
    "  --pid N     the program with process number N, when several run\n"
    "  --help      this text\n"
    "\n"
    "Numbers are decimal or 0x hexadecimal, with no sign. Exit status: 0 done,\n"
    "1 not done (refused by the driver, no cos-tester or cos-watch to talk to, or\n"
    "no reply), 2 wrong usage.\n";

[[noreturn]] void failUsage(const std::string &what)
{
    throw UsageError{what};
}

using Clock = std::chrono::steady_clock;

[[noreturn]] void failRefused(const std::string &what)
{
    std::fprintf(stderr, "veldran-sim: %s\n", what.c_str());
    std::exit(exitRefused);
}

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

struct Target {
    long pid;
    std::string path;
};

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

// The socket of the one running program, or of the one --pid names.
Target findTarget(std::optional<long> pid)
{
    const std::string directory = trustedDirectory();
    if (pid) {
        const std::string path = directory + "/" + vsim::controlSocketName(*pid);
        struct stat status {};
        if (!processExists(*pid) || ::lstat(path.c_str(), &status) != 0)
            failRefused("no cos-tester or cos-watch with PID " + std::to_string(*pid));
        return {*pid, path};
    }
    std::vector<Target> live;
    if (DIR *const entries = ::opendir(directory.c_str())) {
        while (const dirent *const entry = ::readdir(entries)) {
            const std::optional<long> number = vsim::controlSocketPid(entry->d_name);
            // A socket left by a process that is gone is not a program.
            if (number && processExists(*number))
                live.push_back({*number, directory + "/" + entry->d_name});
        }
        ::closedir(entries);
    }
    if (live.empty())
        failRefused(noProgramIn(directory));
    if (live.size() > 1) {
        std::sort(live.begin(), live.end(),
                  [](const Target &a, const Target &b) { return a.pid < b.pid; });
        std::string list;
        for (const Target &target : live)
            list += "\n  " + std::to_string(target.pid) + "  " + programName(target.pid);
        std::fprintf(stderr,
                     "veldran-sim: several programs run the simulated driver; pick one with "
                     "--pid N:%s\n",
                     list.c_str());
        std::exit(exitUsage);
    }
    return live.front();
}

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

struct Reply {
    bool ok;
    std::string text; // the result lines, or the error
};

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

// A reply as it may reach a terminal: lines of printable ASCII, any other
// byte written as \xHH (the driver's own replies never hold one).
std::string printable(std::string_view text)
{
    std::string shown;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        shown += ShownBytes(text.substr(start, end - start));
        if (end < text.size())
            shown += '\n';
        start = end + 1;
    }
    return shown;
}

int finish(const Reply &reply)
{
    if (!reply.ok) {
        std::fprintf(stderr, "veldran-sim: %s", printable(reply.text).c_str());
        return exitRefused;
    }
    std::fputs(printable(reply.text).c_str(), stdout);
    return 0;
}

int run(std::vector<std::string_view> args)
{
    std::optional<long> pid;
    if (!args.empty() && args[0] == "--pid") {
        if (args.size() < 2)
            failUsage("--pid needs a process number");
        pid = NumberArgument<long>(args[1], "process number", 1, 1L << 30);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        failUsage("no command");
    const std::string_view command = args[0];
    const auto expect = [&](std::size_t min, std::size_t max) {
        if (args.size() < min + 1 || args.size() > max + 1)
            failUsage("wrong number of arguments for " + std::string(command));
    };
    const auto card = [&] { return NumberArgument<int>(args[1], "card", 0, 1 << 20); };
    const auto lineArguments = [&] {
        const int ppi = NumberArgument<int>(args[2], "PPI", 0, 2);
        const std::string_view port = args[3];
        if (!vsim::parsePort(port))
            failUsage("bad port '" + std::string(port) + "' (A, B or C)");
        return std::to_string(card()) + " " + std::to_string(ppi) + " " + std::string(port);
    };

    if (command == "list") {
        expect(0, 0);
        return finish(request(findTarget(pid), "list"));
    }
    if (command == "set" || command == "pulse") {
        expect(4, command == "pulse" ? 5 : 4);
        const std::string line = lineArguments();
        const auto value = NumberArgument<unsigned>(args[4], "value", 0, 255);
        const unsigned ms =
            args.size() > 5 ? NumberArgument<unsigned>(args[5], "time", 0, 60000) : 200;
        const Target socket = findTarget(pid);
        Reply previous{true, ""};
        if (command == "pulse") {
            previous = request(socket, "get " + line);
            if (!previous.ok)
                return finish(previous);
        }
        const Reply set = request(socket, "set " + line + " " + std::to_string(value));
        if (command == "set" || !set.ok)
            return finish(set);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const std::string before = previous.text.substr(0, previous.text.find('\n'));
        return finish(request(socket, "set " + line + " " + before));
    }
    if (command == "fail") {
        expect(2, 2);
        const auto code = NumberArgument<unsigned>(args[2], "code", 0, 0xFFFFFFFFu);
        return finish(request(findTarget(pid),
                              "fail " + std::to_string(card()) + " " + std::to_string(code)));
    }
    if (command == "storm") {
        expect(2, 2);
        if (args[2] != "on" && args[2] != "off")
            failUsage("storm takes on or off");
        return finish(request(findTarget(pid),
                              "storm " + std::to_string(card()) + " " + std::string(args[2])));
    }
    if (command == "generator") {
        expect(2, 2);
        if (!vsim::parseGeneratorRate(args[2]))
            failUsage("bad rate '" + std::string(args[2]) + "' (1 to 100000, or off)");
        const std::string rate(args[2]);
        return finish(request(findTarget(pid), "generator " + std::to_string(card()) + " " + rate));
    }
    failUsage("unknown command '" + std::string(command) + "'");
}

} // namespace

int main(int argc, char *argv[])
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (const std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    try {
        return run(args);
    } catch (const UsageError &error) {
        return RefuseUsage("veldran-sim", error.what);
    }
}
