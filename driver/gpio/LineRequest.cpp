/*
 * Requests a set of lines from the kernel and queues their edge events. The constructor obtains
 * the request's descriptor; after that Fill appends events, and the caller looks at Head, calls
 * TakeGap and then Pop. The queue is a vector with a read index, and its storage is reused once
 * every event in it has been taken.
 */
#include "LineRequest.h"

#include "Chip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>

namespace vgpio {

namespace {

constexpr char kConsumerName[] = "cos-tester";
// The most the kernel buffers per request: 16 events a line, for 64 lines.
constexpr std::uint32_t kEventBuffer = 16 * GPIO_V2_LINES_MAX;

std::uint64_t AllLines(std::size_t count)
{
    // Shifting a 64-bit value by 64 is undefined, so a full request gets its mask separately.
    // Three lines give 0b111.
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

} // namespace

LineRequest::LineRequest(int chipFd, std::span<const std::uint32_t> offsets,
                         std::uint32_t debounceUs, std::uint32_t &error)
    : offsets_(offsets.begin(), offsets.end())
{
    gpio_v2_line_request request{};
    // The array in the request has room for kMaxLines offsets and the copy does not check, so the
    // caller must keep to that limit.
    std::copy(offsets.begin(), offsets.end(), request.offsets);
    request.num_lines = static_cast<std::uint32_t>(offsets.size());
    std::memcpy(request.consumer, kConsumerName, sizeof kConsumerName);
    request.config.flags =
        GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
    if (debounceUs != 0) {
        request.config.num_attrs = 1;
        request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_DEBOUNCE;
        request.config.attrs[0].attr.debounce_period_us = debounceUs;
        request.config.attrs[0].mask = AllLines(offsets.size());
    }
    request.event_buffer_size = kEventBuffer;
    if (::ioctl(chipFd, GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
        error = SystemError(errno);
        return;
    }
    fd_ = UniqueFd(request.fd);
    // Without O_NONBLOCK, the read in Fill would block when no event is ready, instead of
    // returning EAGAIN.
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        error = SystemError(errno);
        fd_.reset();
        return;
    }
    ::fcntl(fd_.get(), F_SETFD, FD_CLOEXEC);
    events_.reserve(kEventBuffer);
    error = 0;
}

std::uint32_t LineRequest::ReadValues(std::uint64_t &bits) const
{
    gpio_v2_line_values values{};
    values.mask = AllLines(offsets_.size());
    if (::ioctl(fd_.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0)
        return SystemError(errno);
    bits = values.bits;
    return 0;
}

std::uint32_t LineRequest::Fill()
{
    if (head_ == events_.size()) {
        events_.clear();
        head_ = 0;
    }
    const std::size_t kept = events_.size();
    events_.resize(kEventBuffer + kept);
    ssize_t bytes;
    do
        bytes = ::read(fd_.get(), events_.data() + kept, kEventBuffer * sizeof(gpio_v2_line_event));
    while (bytes < 0 && errno == EINTR);
    // Saved at once, because the resize below may change errno.
    const int error = errno;
    const std::size_t got =
        bytes > 0 ? static_cast<std::size_t>(bytes) / sizeof(gpio_v2_line_event) : 0;
    events_.resize(kept + got);
    if (bytes < 0 && error != EAGAIN)
        return SystemError(error);
    // On more than one CPU the kernel may queue edges of different lines out
    // of order; what it has queued together is taken in its numbers' order.
    // A head already counted stays where it is.
    const std::size_t from = head_ + (headCounted_ ? 1 : 0);
    std::sort(events_.begin() + static_cast<std::ptrdiff_t>(std::min(from, events_.size())),
              events_.end(), [](const gpio_v2_line_event &a, const gpio_v2_line_event &b) {
                  return a.seqno < b.seqno;
              });
    return 0;
}

std::int64_t LineRequest::TakeGap() noexcept
{
    // From nextSeqno_ 1, events 1, 4, 3 give 0, 2 and -1: event 4 counts 2 and 3 as lost, then the
    // late 3 takes one back, leaving a total of 1. A late event leaves nextSeqno_ alone, or later
    // gaps would be counted twice.
    const gpio_v2_line_event *const event = Head();
    if (event == nullptr || headCounted_)
        return 0;
    headCounted_ = true;
    if (event->seqno < nextSeqno_)
        return -1;
    const auto gap = static_cast<std::int64_t>(event->seqno - nextSeqno_);
    nextSeqno_ = event->seqno + 1;
    return gap;
}

} // namespace vgpio
