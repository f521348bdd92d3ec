#include "ProcessStart.h"

#ifdef _WIN32

// A Windows program's handles are not numbered descriptors that a later open
// could take, and it has no file-size signal.
TClosedStreams ClosedStandardStreams() noexcept
{
    return {};
}

#else

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Written once, by the pre-initialisation function, before any other code
// of the process runs; only read afterwards.
TClosedStreams closedAtStart;

// Opens the null device on fd when fd is closed; true when it was.
bool openOnNull(int fd) noexcept
{
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return false;
    // The lowest free number is fd itself, since those below are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0)
        ::close(opened);
    return true;
}

void prepareProcess() noexcept
{
    closedAtStart.input = openOnNull(STDIN_FILENO);
    closedAtStart.output = openOnNull(STDOUT_FILENO);
    closedAtStart.error = openOnNull(STDERR_FILENO);
    ::signal(SIGXFSZ, SIG_IGN);
}

// The loader calls the executable's pre-initialisation functions first, then
// the libraries' initialisers, then the executable's own.
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const prepareProcessAtStart)() = prepareProcess;

} // namespace

TClosedStreams ClosedStandardStreams() noexcept
{
    return closedAtStart;
}

#endif
