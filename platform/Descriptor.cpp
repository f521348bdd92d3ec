#include "Descriptor.h"

#ifdef _WIN32

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

namespace {

HANDLE handleOf(int fd) noexcept
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool isConsole(HANDLE handle) noexcept
{
    DWORD mode = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

// The errno of a failed write, for the writer's message.
int errnoOf(DWORD error) noexcept
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}

// A console shows characters, not bytes: the lines (UTF-8) go to it as
// UTF-16, whatever its code page.
TWriteResult writeConsole(HANDLE console, std::span<const char> data) noexcept
{
    const int size = static_cast<int>(data.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, data.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(std::max(wide, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, data.data(), size, text.data(), wide);
    for (std::size_t done = 0; done < text.size();) {
        DWORD written = 0;
        if (WriteConsoleW(console, text.data() + done, static_cast<DWORD>(text.size() - done),
                          &written, nullptr)
                == 0
            || written == 0)
            return {TWriteStatus::failed, 0, errnoOf(GetLastError())};
        done += written;
    }
    return {TWriteStatus::written, data.size()};
}

// A pipe's end in the mode given (PIPE_WAIT or PIPE_NOWAIT).
bool setPipeMode(HANDLE pipe, DWORD mode) noexcept
{
    DWORD state = PIPE_READMODE_BYTE | mode;
    return SetNamedPipeHandleState(pipe, &state, nullptr, nullptr) != 0;
}

} // namespace

// Windows' pipes promise no size of a write taken whole: whole lines of up
// to this many bytes go in one write, and a short write's rest goes next.
std::size_t WholeWriteLimit() noexcept
{
    return 4096;
}

// A pipe is written in its non-blocking mode, taken only for the write (the
// handle is shared with whoever started the program), and tried again every
// few milliseconds until the deadline while the reader takes nothing.
TWriteResult WriteWhenReady(int fd, std::span<const char> data,
                            std::chrono::steady_clock::time_point deadline) noexcept
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return {TWriteStatus::failed, 0, EBADF};
    if (isConsole(handle))
        return writeConsole(handle, data);
    const bool pipe = GetFileType(handle) == FILE_TYPE_PIPE && setPipeMode(handle, PIPE_NOWAIT);
    for (;;) {
        DWORD written = 0;
        const BOOL done =
            WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
        const DWORD error = done ? ERROR_SUCCESS : GetLastError();
        if (done && written == 0 && pipe && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (pipe)
            setPipeMode(handle, PIPE_WAIT);
        if (done)
            return written == 0 ? TWriteResult{TWriteStatus::notTaken}
                                : TWriteResult{TWriteStatus::written, written};
        if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE
            || error == ERROR_PIPE_NOT_CONNECTED)
            return {TWriteStatus::readerGone, 0, EPIPE};
        return {TWriteStatus::failed, 0, errnoOf(error)};
    }
}

bool TakeBack(int fd, std::size_t bytes) noexcept
{
    const HANDLE handle = handleOf(fd);
    LARGE_INTEGER end{};
    if (GetFileType(handle) != FILE_TYPE_DISK
        || SetFilePointerEx(handle, LARGE_INTEGER{}, &end, FILE_CURRENT) == 0
        || static_cast<std::uint64_t>(end.QuadPart) < bytes)
        return false;
    LARGE_INTEGER cut{};
    cut.QuadPart = end.QuadPart - static_cast<LONGLONG>(bytes);
    return SetFilePointerEx(handle, cut, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

#else

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

std::size_t WholeWriteLimit() noexcept
{
    return PIPE_BUF;
}

TWriteResult WriteWhenReady(int fd, std::span<const char> data,
                            std::chrono::steady_clock::time_point deadline) noexcept
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLOUT, 0};
        const int polled =
            ::poll(&ready, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000)));
        if (polled < 0) {
            if (errno == EINTR)
                continue;
            return {TWriteStatus::failed, 0, errno};
        }
        if (polled == 0) {
            if (left.count() > 60'000)
                continue;
            return {TWriteStatus::notTaken};
        }
        if ((ready.revents & POLLNVAL) != 0)
            return {TWriteStatus::failed, 0, EBADF};
        // POLLERR on a pipe, POLLHUP on a socket: nobody reads any more. The
        // write below tells it for sure (EPIPE), so only it decides.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n >= 0)
            return {TWriteStatus::written, static_cast<std::size_t>(n)};
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue; // an output opened non-blocking by someone else is full
        if (errno == EPIPE || errno == ECONNRESET)
            return {TWriteStatus::readerGone, 0, errno};
        return {TWriteStatus::failed, 0, errno};
    }
}

bool TakeBack(int fd, std::size_t bytes) noexcept
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // The descriptor's offset is where its last write ended (also in append
    // mode); the file is cut there, and the offset moved back with it, so
    // that a later writer of the same file (a shell's next command) goes on
    // from its end and leaves no gap.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || static_cast<std::uintmax_t>(end) < bytes)
        return false;
    const off_t cut = end - static_cast<off_t>(bytes);
    return ::ftruncate(fd, cut) == 0 && ::lseek(fd, cut, SEEK_SET) == cut;
}

#endif
