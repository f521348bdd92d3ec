#include "ScenarioFile.h"

#include "Scenario.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <cstdio>
#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vsim {
namespace {

// The code is the caller's, taken right after the failed call: anything
// called since (a check, an allocation) may have changed errno.
std::string systemError(const char *what, int code)
{
    return std::string(what) + ": " + std::strerror(code);
}

// Reads at most maxScenarioFile + 1 bytes, so that a larger file is told apart.
template <class Read>
ScenarioFile readAll(Read read)
{
    ScenarioFile file;
    file.text.resize(maxScenarioFile + 1);
    std::size_t size = 0;
    while (size < file.text.size()) {
        const long got = read(file.text.data() + size, file.text.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            file.problem = systemError("cannot be read", errno);
            return file;
        }
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    file.text.resize(size);
    if (size > maxScenarioFile)
        file.problem = "larger than 64 KiB";
    return file;
}

} // namespace

#ifdef _WIN32

ScenarioFile readScenarioFile(const std::string &path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return {{}, "cannot be opened: no such file"};
    if (!std::filesystem::is_regular_file(path, error))
        return {{}, "not a regular file"};
    std::FILE *const stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr)
        return {{}, systemError("cannot be opened", errno)};
    ScenarioFile file = readAll([stream](char *to, std::size_t room) -> long {
        const std::size_t got = std::fread(to, 1, room, stream);
        return got == 0 && std::ferror(stream) != 0 ? -1 : static_cast<long>(got);
    });
    std::fclose(stream);
    return file;
}

#else

ScenarioFile readScenarioFile(const std::string &path)
{
    // Opened without blocking: opening a FIFO for reading would wait for a
    // writer. The type is checked on what was opened, not on the name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat status {};
    if (fd < 0) {
        const int error = errno;
        // A socket cannot be opened at all.
        const bool other = error == ENXIO && ::stat(path.c_str(), &status) == 0;
        return {{},
                other ? std::string("not a regular file") : systemError("cannot be opened", error)};
    }
    ScenarioFile file;
    if (::fstat(fd, &status) != 0)
        file.problem = systemError("cannot be read", errno);
    else if (!S_ISREG(status.st_mode))
        file.problem = "not a regular file";
    else
        file = readAll([fd](char *to, std::size_t room) -> long { return ::read(fd, to, room); });
    ::close(fd);
    return file;
}

#endif

} // namespace vsim
