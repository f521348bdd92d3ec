#include "StandardStreams.h"

#ifdef _WIN32

// A Windows program's handles are not numbered file descriptors that a
// later open could take, and writes report a gone reader as an error.
TClosedStreams OpenClosedStandardStreams() noexcept
{
    return {};
}

void IgnoreBrokenPipes() noexcept {}

#else

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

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

} // namespace

TClosedStreams OpenClosedStandardStreams() noexcept
{
    TClosedStreams closed;
    closed.input = openOnNull(STDIN_FILENO);
    closed.output = openOnNull(STDOUT_FILENO);
    closed.error = openOnNull(STDERR_FILENO);
    return closed;
}

void IgnoreBrokenPipes() noexcept
{
    ::signal(SIGPIPE, SIG_IGN);
}

#endif
