#include "Output.h"

#include "Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <string_view>

namespace {

// The whole lines at the start of text that fit in limit bytes; at least
// one line, so that a line longer than a pipe's whole write still goes.
qsizetype wholeLines(const char *text, qsizetype size, qsizetype limit)
{
    const std::string_view fits(text, static_cast<std::size_t>(std::min(size, limit)));
    if (const auto lastEnd = fits.rfind('\n'); lastEnd != std::string_view::npos)
        return static_cast<qsizetype>(lastEnd) + 1;
    const auto firstEnd = std::string_view(text, static_cast<std::size_t>(size)).find('\n');
    return firstEnd == std::string_view::npos ? size : static_cast<qsizetype>(firstEnd) + 1;
}

} // namespace

TOutput::TOutput(int fd) : fd_(fd) {}

void TOutput::Append(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    std::unique_lock lock(mutex_);
    room_.wait(lock,
               [this] { return held_.size() < maxHeld || stopped_ || state_ != State::open; });
    ++lines_;
    if (state_ != State::open)
        return;
    held_ += line;
}

void TOutput::Stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    room_.notify_all();
}

TOutput::State TOutput::Flush(std::chrono::steady_clock::time_point deadline)
{
    QByteArray pending;
    {
        const std::lock_guard lock(mutex_);
        if (state_ != State::open)
            return state_;
        pending.swap(held_);
    }
    const auto limit = static_cast<qsizetype>(WholeWriteLimit());
    qsizetype done = 0;
    std::uint64_t written = 0;
    State state = State::open;
    int error = 0;
    while (done < pending.size()) {
        const qsizetype piece =
            wholeLines(pending.constData() + done, pending.size() - done, limit);
        const std::span<const char> bytes(pending.constData() + done,
                                          static_cast<std::size_t>(piece));
        const TWriteResult result = WriteWhenReady(fd_, bytes, deadline);
        if (result.status == TWriteStatus::notTaken)
            break;
        if (result.status != TWriteStatus::written) {
            state = result.status == TWriteStatus::readerGone ? State::readerGone : State::failed;
            error = result.error;
            break;
        }
        if (result.bytes == 0) { // a file that takes nothing and says nothing
            state = State::failed;
            error = EIO;
            break;
        }
        // A line counts as written once its end is: after a short write
        // (a file near its limit, a signal) the rest of the line goes next.
        const auto taken = bytes.first(result.bytes);
        written += static_cast<std::uint64_t>(std::count(taken.begin(), taken.end(), '\n'));
        done += static_cast<qsizetype>(result.bytes);
    }
    {
        const std::lock_guard lock(mutex_);
        written_ += written;
        state_ = state;
        error_ = error;
        if (state == State::open && done < pending.size()) // the rest, in order, for the next flush
            held_.prepend(pending.constData() + done, pending.size() - done);
    }
    room_.notify_all();
    return state;
}

std::uint64_t TOutput::Unwritten()
{
    const std::lock_guard lock(mutex_);
    return lines_ - written_;
}

int TOutput::Error()
{
    const std::lock_guard lock(mutex_);
    return error_;
}
