/*
 * Presents the lines of a GPIO chip as the input ports of a card and reports their edges one at a
 * time. SetScheme requests the lines and reads their starting levels into ports_; each Wait then
 * applies one edge to ports_ and copies out the state. The mutex guards the set-up and the pending
 * flag but is free during the wait itself, so that Abort can get in from another thread. While
 * pending_ is set, SetScheme is refused, which keeps requests_ and scheme_ steady for the waiting
 * thread.
 */
#include "Card.h"

#include "veldran_gpio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>

namespace vgpio {

namespace {

// How often a wait with nothing to report makes sure that its chip is still
// there, for kernels that do not wake it when the chip goes away.
constexpr int kLivenessMs = 250;

bool Watched(std::uint32_t scheme, int bit)
{
    // Bits run PPI by PPI, port by port: with three ports a PPI, bit 26 is in byte 3, and 3 % 3 =
    // 0 makes it a port A.
    return scheme == VELDRAN_SCHEME_3_BYTES || (bit / 8) % kPorts == 0; // else port A only
}

} // namespace

// A failure here does not throw: it stays in chip_.error, which QueryInfo, SetScheme and Wait
// return. The eventfd must not block, since DrainAbort reads it even when no abort was written.
Card::Card(const CardConfig &config, vgpio::LostEvents lostEvents)
    : chip_(OpenChip(config)), debounceUs_(config.debounceUs), lostMode_(lostEvents),
      abort_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (chip_.error != 0)
        return;
    if (!abort_) {
        chip_.error = SystemError(errno);
        return;
    }
    lines_ = config.lines.value_or(DefaultLineMap(chip_.lines));
    // The way back from a line to its bit, for the edges, which name only the line; -1 marks a
    // line that no bit uses.
    bitOfLine_.assign(chip_.lines, -1);
    for (int bit = 0; bit < kBits; ++bit) {
        const std::int32_t line = lines_[bit];
        if (line == kNoLine)
            continue;
        // The cast also turns any other negative number into one too large, so it is dropped as
        // well.
        if (static_cast<std::uint32_t>(line) >= chip_.lines) {
            lines_[bit] = kNoLine; // the chip has no such line: the bit reads 0
            continue;
        }
        bitOfLine_[line] = static_cast<std::int16_t>(bit);
    }
}

Card::Card(std::uint32_t error)
{
    chip_.error = error;
}

// nameSize goes in as the buffer's size and comes back as the bytes written, both with the
// terminating zero: a label of 10 characters in a buffer of 8 is cut to 7, and nameSize stays 8.
std::uint32_t Card::QueryInfo(std::uint32_t &deviceId, std::int32_t &nameSize, char *name) const
{
    if (chip_.error != 0)
        return chip_.error;
    if (nameSize < 1)
        return VGPIO_E_INVALID;
    const std::size_t length = std::min(chip_.label.size(), static_cast<std::size_t>(nameSize) - 1);
    std::memcpy(name, chip_.label.data(), length);
    name[length] = '\0';
    nameSize = static_cast<std::int32_t>(length + 1);
    deviceId = chip_.id;
    return 0;
}

std::uint32_t Card::SetScheme(std::uint32_t scheme)
{
    const std::lock_guard lock(mutex_);
    if (chip_.error != 0)
        return chip_.error;
    if (scheme != VELDRAN_SCHEME_3_BYTES && scheme != VELDRAN_SCHEME_1_BYTE)
        return VGPIO_E_INVALID;
    // The waiting thread uses requests_ without the mutex, so they must not change under it.
    if (pending_)
        return VGPIO_E_PENDING;
    requests_.clear(); // the lines of the scheme before go back first
    // Stays 0 until every request has succeeded, so that after a failure Wait answers
    // VGPIO_E_NO_SCHEME.
    scheme_ = 0;
    lost_ = 0;
    ports_.fill(0);
    std::vector<std::uint32_t> offsets;
    for (int bit = 0; bit < kBits; ++bit)
        if (lines_[bit] != kNoLine && Watched(scheme, bit))
            offsets.push_back(static_cast<std::uint32_t>(lines_[bit]));
    // One request takes at most kMaxLines lines, so the offsets are split: at a limit of 64, 72
    // lines become requests of 64 and 8.
    for (std::size_t first = 0; first < offsets.size(); first += LineRequest::kMaxLines) {
        const std::size_t count = std::min(LineRequest::kMaxLines, offsets.size() - first);
        std::uint32_t error = 0;
        requests_.emplace_back(chip_.fd.get(),
                               std::span<const std::uint32_t>(offsets).subspan(first, count),
                               debounceUs_, error);
        if (error == 0) {
            // Edges tell only of changes, so the levels at the start have to be read. Bit i of
            // values belongs to the i-th line of this request.
            std::uint64_t values = 0;
            error = requests_.back().ReadValues(values);
            const auto &lines = requests_.back().offsets();
            for (std::size_t i = 0; error == 0 && i < lines.size(); ++i)
                SetLine(lines[i], ((values >> i) & 1) != 0);
        }
        // All or nothing: the requests that did succeed are given back too.
        if (error != 0) {
            requests_.clear();
            return error;
        }
    }
    scheme_ = scheme;
    return 0;
}

std::uint32_t Card::Wait(std::int32_t ppiCount, std::uint8_t *data)
{
    {
        const std::lock_guard lock(mutex_);
        if (chip_.error != 0)
            return chip_.error;
        if (ppiCount < 1 || ppiCount > kPpis || data == nullptr)
            return VGPIO_E_INVALID;
        if (scheme_ == 0)
            return VGPIO_E_NO_SCHEME;
        if (pending_)
            return VGPIO_E_PENDING;
        pending_ = true;
        DrainAbort(); // an abort is for the wait pending when it came
    }
    const std::uint32_t result = WaitForEdge(ppiCount, data);
    // An abort may have come after the wait found its result but before this lock; it is cleared
    // along with the flag.
    const std::lock_guard lock(mutex_);
    pending_ = false;
    DrainAbort();
    return result;
}

// Without a pending wait this does nothing. The eventfd keeps its count, so an abort that comes
// after pending_ is set but before the poll starts still ends that wait.
void Card::Abort()
{
    const std::lock_guard lock(mutex_);
    if (pending_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(abort_.get(), &one, sizeof one);
    }
}

void Card::DrainAbort() const
{
    // Reading sets the eventfd's count back to 0, however many aborts were written.
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(abort_.get(), &count, sizeof count);
}

// Each request has its own queue, so their heads are compared by timestamp to report edges across
// requests in order. Null when nothing is buffered.
LineRequest *Card::Earliest()
{
    LineRequest *earliest = nullptr;
    for (LineRequest &request : requests_)
        if (request.Head() != nullptr
            && (earliest == nullptr
                || request.Head()->timestamp_ns < earliest->Head()->timestamp_ns))
            earliest = &request;
    return earliest;
}

void Card::SetLine(std::uint32_t offset, bool high)
{
    if (offset >= bitOfLine_.size() || bitOfLine_[offset] < 0)
        return;
    // Example: bit 10 is bit 2 of ports_[1], with mask 0x04.
    const int bit = bitOfLine_[offset];
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    std::uint8_t &port = ports_[static_cast<std::size_t>(bit / 8)];
    port = static_cast<std::uint8_t>(high ? port | mask : port & ~mask);
}

// Runs without the mutex, on the strength of pending_. Reports exactly one edge a call; further
// ones stay buffered in their requests for the next waits.
std::uint32_t Card::WaitForEdge(std::int32_t ppiCount, std::uint8_t *data)
{
    // The abort comes first, so fds[i] belongs to requests_[i - 1].
    std::vector<pollfd> fds{{abort_.get(), POLLIN, 0}};
    for (const LineRequest &request : requests_)
        fds.push_back({request.fd(), POLLIN, 0});
    for (;;) {
        LineRequest *earliest = Earliest();
        // Whatever is buffered is taken only after looking for an abort and
        // for edges of the other requests that may have come earlier.
        const int ready = ::poll(fds.data(), fds.size(), earliest != nullptr ? 0 : kLivenessMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return SystemError(errno);
        }
        // Looked at before any edge, so that a steady stream of events cannot hold off an abort.
        if (fds[0].revents & POLLIN)
            return VGPIO_E_ABORTED;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL))
                return VGPIO_E_GONE;
            if (fds[i].revents & POLLIN)
                if (const std::uint32_t error = requests_[i - 1].Fill(); error != 0)
                    return error;
        }
        // The poll timed out with nothing buffered. The values are not used: the read is there for
        // the error it gives when the chip is gone.
        if (ready == 0 && earliest == nullptr) {
            std::uint64_t values = 0;
            for (const LineRequest &request : requests_)
                if (const std::uint32_t error = request.ReadValues(values); error != 0)
                    return error;
            continue;
        }
        // Chosen again, as Fill may have brought an edge older than the one buffered before.
        earliest = Earliest();
        if (earliest == nullptr)
            continue;
        const std::int64_t gap = earliest->TakeGap();
        const std::uint64_t lost = lost_.load();
        // A negative gap takes one event off the count: 5 lost and a gap of 2 make 7, a gap of -1
        // then makes 6. The min keeps a count of 0 from wrapping.
        lost_ = gap >= 0 ? lost + static_cast<std::uint64_t>(gap)
                         : lost - std::min<std::uint64_t>(lost, 1);
        // Returns before Pop, so the event is still at the head of its queue.
        if (gap > 0 && lostMode_ == LostEvents::fail)
            return VGPIO_E_LOST_EVENTS; // the event itself comes with the next wait
        // The edge says the line's level after it; a merged pair keeps the later.
        SetLine(earliest->Head()->offset, earliest->Head()->id == GPIO_V2_LINE_EVENT_RISING_EDGE);
        earliest->Pop();
        // Copies the whole state, not just the changed port. The caller's buffer must hold kPorts
        // bytes a PPI under the 3-byte scheme, and one byte a PPI, its port A, otherwise.
        for (std::size_t ppi = 0; ppi < static_cast<std::size_t>(ppiCount); ++ppi) {
            const std::uint8_t *const port = &ports_[ppi * kPorts];
            if (scheme_ == VELDRAN_SCHEME_3_BYTES)
                std::memcpy(data + ppi * kPorts, port, kPorts);
            else
                data[ppi] = port[0];
        }
        return 0;
    }
}

} // namespace vgpio
