#include "Descriptor.h"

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
