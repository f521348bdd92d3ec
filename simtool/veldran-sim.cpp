// veldran-sim: live control of the simulated card driver inside a running
// cos-tester, over the driver's control socket.
#include "Numbers.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
constexpr int exitUsage = 2;

const char usage[] =
    "usage: veldran-sim [--pid N] COMMAND [ARGUMENTS]\n"
    "\n"
    "Controls the simulated card driver inside a running cos-tester.\n"
    "\n"
    "  list                            cards, scheme, pending wait, inputs of each PPI\n"
    "  set CARD PPI PORT VALUE         set input port A, B or C of a PPI (a change of state)\n"
    "  pulse CARD PPI PORT VALUE [MS]  set, and restore after MS milliseconds (200)\n"
    "  fail CARD CODE                  the pending wait, or else the next, fails with CODE\n"
    "  storm CARD on|off               every wait returns at once with a new change\n"
    "  generator CARD off|RATE         generated changes, RATE a second\n"
    "\n"
    "  --pid N     the cos-tester with process number N, when several run\n"
    "  --help      this text\n"
    "\n"
    "Numbers are decimal or 0x hexadecimal. Exit status: 0 done, 1 refused by\n"
    "the driver or no cos-tester to talk to, 2 wrong usage.\n";

struct UsageError {
    std::string what;
};

[[noreturn]] void failUsage(const std::string &what)
{
    throw UsageError{what};
}

template <class Number>
Number numberArgument(std::string_view word, const char *what, Number min, Number max)
{
    const auto value = vsim::parseNumber<Number>(word);
    if (!value || *value < min || *value > max)
        failUsage(std::string("bad ") + what + " '" + std::string(word) + "'");
    return *value;
}

std::string socketDirectory()
{
    const char *const runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0')
        return runtime;
    return "/tmp/veldran-sim-" + std::to_string(::geteuid());
}

int connectTo(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0
        && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The socket of the one running cos-tester, or of the one --pid names.
std::string findSocket(std::optional<long> pid)
{
    const std::string directory = socketDirectory();
    if (pid)
        return directory + "/veldran-sim-" + std::to_string(*pid) + ".sock";
    std::vector<std::string> live;
    std::vector<std::string> pids;
    if (DIR *const entries = ::opendir(directory.c_str())) {
        while (const dirent *const entry = ::readdir(entries)) {
            const std::string_view name(entry->d_name);
            if (!name.starts_with("veldran-sim-") || !name.ends_with(".sock"))
                continue;
            const std::string path = directory + "/" + std::string(name);
            const int fd = connectTo(path); // a socket left by a process that is gone refuses
            if (fd < 0)
                continue;
            ::close(fd);
            live.push_back(path);
            pids.emplace_back(name.substr(12, name.size() - 17));
        }
        ::closedir(entries);
    }
    if (live.empty()) {
        std::fprintf(stderr, "veldran-sim: no running cos-tester with the simulated driver in %s\n",
                     directory.c_str());
        std::exit(exitRefused);
    }
    if (live.size() > 1) {
        std::string list;
        for (const std::string &number : pids)
            list += " " + number;
        failUsage("several cos-testers are running (process" + list + "): pick one with --pid");
    }
    return live.front();
}

struct Reply {
    bool ok;
    std::string text; // the result lines, or the error
};

Reply request(const std::string &socket, const std::string &line)
{
    const int fd = connectTo(socket);
    if (fd < 0) {
        std::fprintf(stderr, "veldran-sim: cannot connect to %s: %s\n", socket.c_str(),
                     std::strerror(errno));
        std::exit(exitRefused);
    }
    const std::string message = line + "\n";
    // Even when the request cannot be sent whole, the driver may have answered.
    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string received;
    char buffer[4096];
    pollfd polled{fd, POLLIN, 0};
    while (::poll(&polled, 1, 5000) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
        if (received.size() > 1 << 20)
            break;
    }
    ::close(fd);
    if (received.starts_with("ok\n"))
        return {true, received.substr(3)};
    if (received.starts_with("error "))
        return {false, received.substr(6)};
    return {false, "no reply from the driver\n"};
}

int finish(const Reply &reply)
{
    if (!reply.ok) {
        std::fprintf(stderr, "veldran-sim: %s", reply.text.c_str());
        return exitRefused;
    }
    std::fputs(reply.text.c_str(), stdout);
    return 0;
}

int run(std::vector<std::string_view> args)
{
    std::optional<long> pid;
    if (!args.empty() && args[0] == "--pid") {
        if (args.size() < 2)
            failUsage("--pid needs a process number");
        pid = numberArgument<long>(args[1], "process number", 1, 1L << 30);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        failUsage("no command");
    const std::string_view command = args[0];
    const auto expect = [&](std::size_t min, std::size_t max) {
        if (args.size() < min + 1 || args.size() > max + 1)
            failUsage("wrong number of arguments for " + std::string(command));
    };
    const auto card = [&] { return numberArgument<int>(args[1], "card", 0, 1 << 20); };
    const auto lineArguments = [&] {
        const int ppi = numberArgument<int>(args[2], "PPI", 0, 2);
        const std::string_view port = args[3];
        if (port != "A" && port != "B" && port != "C" && port != "a" && port != "b" && port != "c")
            failUsage("bad port '" + std::string(port) + "' (A, B or C)");
        return std::to_string(card()) + " " + std::to_string(ppi) + " " + std::string(port);
    };

    if (command == "list") {
        expect(0, 0);
        return finish(request(findSocket(pid), "list"));
    }
    if (command == "set" || command == "pulse") {
        expect(4, command == "pulse" ? 5 : 4);
        const std::string line = lineArguments();
        const auto value = numberArgument<unsigned>(args[4], "value", 0, 255);
        const unsigned ms =
            args.size() > 5 ? numberArgument<unsigned>(args[5], "time", 0, 60000) : 200;
        const std::string socket = findSocket(pid);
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
        const auto code = numberArgument<unsigned>(args[2], "code", 0, 0xFFFFFFFFu);
        return finish(request(findSocket(pid),
                              "fail " + std::to_string(card()) + " " + std::to_string(code)));
    }
    if (command == "storm") {
        expect(2, 2);
        if (args[2] != "on" && args[2] != "off")
            failUsage("storm takes on or off");
        return finish(request(findSocket(pid),
                              "storm " + std::to_string(card()) + " " + std::string(args[2])));
    }
    if (command == "generator") {
        expect(2, 2);
        const std::string rate =
            args[2] == "off" ? "off"
                             : std::to_string(numberArgument<unsigned>(args[2], "rate", 1, 100000));
        return finish(request(findSocket(pid), "generator " + std::to_string(card()) + " " + rate));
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
        std::fprintf(stderr, "veldran-sim: %s\n\n%s", error.what.c_str(), usage);
        return exitUsage;
    }
}
