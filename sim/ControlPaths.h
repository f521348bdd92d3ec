#pragma once

// Where the simulated driver's control socket lives, and the rules both of
// its ends apply before they trust it. Shared by the driver and veldran-sim.
//
// The socket is veldran-sim-PID.sock in $XDG_RUNTIME_DIR, or in
// /tmp/veldran-sim-UID when that variable is unset or not an absolute path.
// Either directory must be a real directory (not a link), owned by the user
// and closed to group and others; the peer at the other end of a connection
// must run as the user.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace vsim {

// Each side gives the other this long for a whole request or reply.
constexpr std::chrono::seconds controlDeadline{2};

// A relative XDG_RUNTIME_DIR is ignored, as the XDG Base Directory
// Specification asks: it would name a folder under whatever the current
// one is, different for each program.
inline std::string controlDirectory()
{
    const char *const runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return runtime;
    return "/tmp/veldran-sim-" + std::to_string(::geteuid());
}

// True when directory is a real directory of this user, closed to others.
inline bool isPrivateDirectory(const std::string &directory)
{
    struct stat status {};
    return ::lstat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

inline std::string controlSocketName(long pid)
{
    return "veldran-sim-" + std::to_string(pid) + ".sock";
}

// The process number in a control socket's file name.
inline std::optional<long> controlSocketPid(std::string_view name)
{
    constexpr std::string_view prefix = "veldran-sim-";
    constexpr std::string_view suffix = ".sock";
    if (!name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (name.empty() || error != std::errc() || end != name.data() + name.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

// True when the process at the other end of a connected socket runs as
// this user.
inline bool peerIsThisUser(int fd)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
           && peer.uid == ::geteuid();
}

} // namespace vsim
