#include "ProcessStart.h"

#ifdef _WIN32

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

bool closedHandle(DWORD stream) noexcept
{
    const HANDLE handle = GetStdHandle(stream);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

UINT consoleCodePage = 0; // the console's output code page before ours

void restoreConsoleCodePage()
{
    SetConsoleOutputCP(consoleCodePage);
}

struct Prepared {
    TClosedStreams closed{closedHandle(STD_INPUT_HANDLE), closedHandle(STD_OUTPUT_HANDLE),
                          closedHandle(STD_ERROR_HANDLE)};

    // The bytes written are the bytes that leave: '\n' stays '\n' (the C
    // run-time's text mode would make it "\r\n"), and a console shows them
    // as UTF-8, its code page set back at the program's exit.
    Prepared() noexcept
    {
        for (std::FILE *const stream : {stdout, stderr}) {
            if (const int fd = _fileno(stream); fd >= 0)
                _setmode(fd, _O_BINARY);
        }
        consoleCodePage = GetConsoleOutputCP(); // 0 without a console
        if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0)
            std::atexit(restoreConsoleCodePage);
    }
};

// Before main, in the executable's own initialisers (after the libraries').
const Prepared prepared;

} // namespace

// A Windows program's handles are not numbered descriptors that a later open
// could take, and it has no file-size signal: a missing standard handle is
// what a closed stream is.
TClosedStreams ClosedStandardStreams() noexcept
{
    return prepared.closed;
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
