#include "Output.h"

#include "Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <string_view>

namespace {

// The whole lines at the start of text that fit in limit bytes; at least
// one line, so that a line longer than a pipe's whole write still goes.
qsizetype wholeLines(std::string_view text, qsizetype limit)
{
    const std::string_view fits = text.substr(0, static_cast<std::size_t>(limit));
    if (const auto lastEnd = fits.rfind('\n'); lastEnd != std::string_view::npos)
        return static_cast<qsizetype>(lastEnd) + 1;
    const auto firstEnd = text.find('\n');
    return firstEnd == std::string_view::npos ? static_cast<qsizetype>(text.size())
                                              : static_cast<qsizetype>(firstEnd) + 1;
}

} // namespace

TOutput::TOutput(int fd) : fd_(fd) {}

void TOutput::Append(const QByteArray &lines)
{
    AppendWith([&](QByteArray &held) { held += lines; });
}

void TOutput::counted(qsizetype from)
{
    lines_ += static_cast<std::uint64_t>(std::count(held_.cbegin() + from, held_.cend(), '\n'));
    if (state_ != State::open)
        held_.resize(from); // dropped: nothing more is written
}

TOutput::State TOutput::Flush(std::chrono::steady_clock::time_point deadline)
{
    const auto limit = static_cast<qsizetype>(WholeWriteLimit());
    while (state_ == State::open && done_ < held_.size()) {
        const std::string_view rest(held_.constData() + done_,
                                    static_cast<std::size_t>(held_.size() - done_));
        const std::span<const char> piece(rest.data(),
                                          static_cast<std::size_t>(wholeLines(rest, limit)));
        const TWriteResult result = WriteWhenReady(fd_, piece, deadline);
        if (result.status == TWriteStatus::notTaken)
            break;
        if (result.status != TWriteStatus::written || result.bytes == 0) {
            state_ = result.status == TWriteStatus::readerGone ? State::readerGone : State::failed;
            error_ = result.status == TWriteStatus::written ? EIO : result.error;
            // The part of a line before the failure would stay unended; it
            // was never counted as written.
            if (unended_ > 0)
                TakeBack(fd_, unended_);
            break;
        }
        // A line counts as written once its end is: after a short write
        // (a file near its limit, a signal) the rest of the line goes next.
        const auto taken = piece.first(result.bytes);
        written_ += static_cast<std::uint64_t>(std::count(taken.begin(), taken.end(), '\n'));
        const auto lastEnd = std::find(taken.rbegin(), taken.rend(), '\n');
        unended_ = lastEnd == taken.rend() ? unended_ + taken.size()
                                           : static_cast<std::size_t>(lastEnd - taken.rbegin());
        done_ += static_cast<qsizetype>(result.bytes);
    }
    if (state_ != State::open || done_ == held_.size()) {
        held_.resize(0); // its room is kept
        done_ = 0;
    } else if (done_ > maxHeld / 2) {
        held_.remove(0, done_);
        done_ = 0;
    }
    return state_;
}
