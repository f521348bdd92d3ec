#include "Output.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

TOutput::TOutput(int fd) : fd_(fd) {}

void TOutput::Append(const QByteArray &line)
{
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return held_.size() < maxHeld || stopped_ || closed_; });
    if (closed_)
        return;
    held_ += line;
    ++lines_;
}

void TOutput::Stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    room_.notify_all();
}

bool TOutput::Flush(std::chrono::steady_clock::time_point deadline)
{
    QByteArray pending;
    std::uint64_t lines = 0;
    {
        const std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        pending.swap(held_);
        lines = lines_ - writtenLines_;
    }
    qsizetype written = 0;
    bool open = true;
    while (written < pending.size()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) {
            if (errno == EINTR)
                continue;
            break; // not taken before the deadline
        }
        if ((ready.revents & (POLLERR | POLLHUP)) != 0) {
            open = false;
            break;
        }
        // At most what a pipe takes without blocking once it is writable.
        const auto chunk =
            static_cast<std::size_t>(std::min<qsizetype>(pending.size() - written, PIPE_BUF));
        const ssize_t n = ::write(fd_, pending.constData() + written, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            open = false;
            break;
        }
        written += n;
    }
    {
        const std::lock_guard lock(mutex_);
        if (written < pending.size()) // keep the rest, in order, for the next flush
            held_.prepend(pending.constData() + written, pending.size() - written);
        else
            writtenLines_ += lines;
        closed_ = !open;
    }
    room_.notify_all();
    return open;
}

std::uint64_t TOutput::Lines()
{
    const std::lock_guard lock(mutex_);
    return lines_;
}

std::uint64_t TOutput::Unwritten()
{
    const std::lock_guard lock(mutex_);
    return lines_ - writtenLines_;
}
