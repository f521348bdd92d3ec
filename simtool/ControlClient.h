#pragma once

// The client side of the simulated driver's control transport: a
// Unix-domain socket (ControlClientUnix.cpp), a named pipe on Windows
// (ControlClientWindows.cpp).

#include <optional>
#include <string>
#include <vector>

// The program to talk to: its process number, its socket's path (or pipe's
// name) and its program's name (cos-tester, cos-watch).
struct Target {
    long pid;
    std::string path;
    std::string name;
};

struct Reply {
    bool ok;
    std::string text; // the result lines, or the error
};

// Writes "veldran-sim: what" to standard error and exits with status 1.
[[noreturn]] void failRefused(const std::string &what);

// The one running program with the simulated driver, or the one pid names;
// refuses (failRefused), or with several programs and no pid lists them and
// exits with the usage status.
Target findTarget(std::optional<long> pid);

// The one of the programs found (veldran-sim.cpp): refuses with none when
// there is none, lists them and exits with the usage status when there are
// several.
Target oneTarget(std::vector<Target> live, const std::string &none);

// One request and its reply, within the driver's deadline for a client;
// refuses when no reply came.
Reply request(const Target &target, const std::string &line);
