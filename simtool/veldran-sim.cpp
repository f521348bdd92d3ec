// veldran-sim: live control of the simulated card driver inside a running
// cos-tester or cos-watch, over the driver's control socket (a named pipe on
// Windows: ControlClient.h).
#include "ControlClient.h"
#include "Numbers.h"
#include "Usage.h"
#include "Words.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Thrown up to main, which turns it into the exit status. In run each call comes before the first
// request, so wrong usage changes nothing in the driver.
[[noreturn]] void failUsage(const std::string &what)
{
    throw UsageError{what};
}

} // namespace

// Outside the unnamed namespace because the pipe client calls it too. std::exit does not unwind
// the callers' stacks, so whatever they must release has to be released before the call.
void failRefused(const std::string &what)
{
    std::fprintf(stderr, "veldran-sim: %s\n", what.c_str());
    std::exit(exitRefused);
}

Target oneTarget(std::vector<Target> live, const std::string &none)
{
    if (live.empty())
        failRefused(none);
    // Several candidates are a matter of usage, as --pid settles it, hence exitUsage and not
    // exitRefused. Sorting gives the list a fixed order by process number.
    if (live.size() > 1) {
        std::sort(live.begin(), live.end(),
                  [](const Target &a, const Target &b) { return a.pid < b.pid; });
        std::string list;
        for (const Target &target : live)
            list += "\n  " + std::to_string(target.pid) + "  " + target.name;
        std::fprintf(stderr,
                     "veldran-sim: several programs run the simulated driver; pick one with "
                     "--pid N:%s\n",
                     list.c_str());
        std::exit(exitUsage);
    }
    return live.front();
}

namespace {

// A reply as it may reach a terminal: lines of printable ASCII, any other
// byte written as \xHH (the driver's own replies never hold one).
std::string printable(std::string_view text)
{
    std::string shown;
    for (std::size_t start = 0; start < text.size();) {
        // With no newline left, find gives npos and min brings it down to the text's size. For
        // "a\nb" the pieces are 0 to 1 and 2 to 3, and only the first gets its newline back.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        shown += ShownBytes(text.substr(start, end - start));
        if (end < text.size())
            shown += '\n';
        start = end + 1;
    }
    return shown;
}

// Turns a reply into the exit status: the text goes to stdout with 0, or to stderr with
// exitRefused. No newline is added, as the reply's own is kept.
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
    // Recognised only in front of the command; once it is erased, args[0] is the command either
    // way.
    if (!args.empty() && args[0] == "--pid") {
        if (args.size() < 2)
            failUsage("--pid needs a process number");
        pid = NumberArgument<long>(args[1], "process number", 1, 1L << 30);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        failUsage("no command");
    const std::string_view command = args[0];
    // The bounds leave out the command itself: expect(2, 2) wants args.size() to be 3. It must run
    // before card, lineArguments or any args[1] and beyond, which index without a check.
    const auto expect = [&](std::size_t min, std::size_t max) {
        if (args.size() < min + 1 || args.size() > max + 1)
            failUsage("wrong number of arguments for " + std::string(command));
    };
    const auto card = [&] { return NumberArgument<int>(args[1], "card", 0, 1 << 20); };
    // The start of a request line, rebuilt from the parsed numbers: card 0x1, PPI 2 and port B
    // give "1 2 B".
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
        // Six entries, the command included, mean that MS was given; expect allows that for pulse
        // only.
        const unsigned ms =
            args.size() > 5 ? NumberArgument<unsigned>(args[5], "time", 0, 60000) : 200;
        const Target socket = findTarget(pid);
        Reply previous{true, ""};
        if (command == "pulse") {
            // Read before the change, so that a refusal here leaves the port as it was.
            previous = request(socket, "get " + line);
            if (!previous.ok)
                return finish(previous);
        }
        const Reply set = request(socket, "set " + line + " " + std::to_string(value));
        if (command == "set" || !set.ok)
            return finish(set);
        // The driver knows nothing of a pulse: this program waits between two separate set
        // requests. With the port at 17, "pulse 0 1 A 255" sends "get 0 1 A", "set 0 1 A 255" and,
        // after 200 ms, "set 0 1 A 17".
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // Only the first line without its newline, which would otherwise end up inside the next
        // request.
        const std::string before = previous.text.substr(0, previous.text.find('\n'));
        return finish(request(socket, "set " + line + " " + before));
    }
    if (command == "fail") {
        expect(2, 2);
        // The whole 32-bit range is accepted, and the code is sent on in decimal: 0x10 goes out as
        // 16.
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
        // Only checked here; the rate is sent on as it was typed.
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
    // The views point into argv, which lasts as long as the program.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (const std::string_view arg : args) {
        // Looked for in every place before anything is checked, so "set --help" prints the text
        // and returns 0.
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
