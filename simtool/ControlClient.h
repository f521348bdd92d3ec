#pragma once

// The client side of the simulated driver's control transport: a
// Unix-domain socket (ControlClientUnix.cpp), a named pipe on Windows
// (ControlClientWindows.cpp).

#include <optional>
#include <string>

// The program to talk to: its process number and its socket's path (or
// pipe's name).
struct Target {
    long pid;
    std::string path;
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

// One request and its reply, within the driver's deadline for a client;
// refuses when no reply came.
Reply request(const Target &target, const std::string &line);
