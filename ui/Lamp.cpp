/*
 * Keeps one lamp's state and the count text drawn from it, and tells the caller how much a new
 * state changed. Show compares the new state with the kept one, then the new count text with the
 * kept text; Description builds its text afresh from the state.
 */
#include "Lamp.h"

#include <algorithm>
#include <charconv>

namespace {

// As QString::number(count) below 10 000, else as QString::number(count,
// 'g', 2): "12345" is "1.2e+04".
char *countText(char *first, char *last, std::uint64_t count) noexcept
{
    const std::to_chars_result result =
        count < 10'000
            ? std::to_chars(first, last, count)
            : std::to_chars(first, last, static_cast<double>(count), std::chars_format::general, 2);
    return result.ptr;
}

} // namespace

// state_ is declared before counts_, so it is already initialized here, and a new lamp reads
// "never".
TLamp::TLamp() : counts_(countsOf(state_)) {}

TLamp::CountsText TLamp::countsOf(const State &state) noexcept
{
    CountsText counts;
    char *const first = counts.text.data();
    char *const last = first + counts.text.size();
    char *end = nullptr;
    if (state.Changed()) {
        end = countText(first, last, state.rising);
        *end++ = '/';
        end = countText(end, last, state.falling);
    } else {
        constexpr std::string_view never = "never";
        end = std::copy(never.begin(), never.end(), first);
    }
    counts.size = static_cast<std::size_t>(end - first);
    return counts;
}

TLamp::Change TLamp::Show(const State &state) noexcept
{
    if (state == state_)
        return Change::none;
    const bool looks = state.set != state_.set || state.Changed() != state_.Changed();
    state_ = state;
    const CountsText counts = countsOf(state);
    // Rounded counts can hide a change: rising going from 12345 to 12346 leaves "1.2e+04", so only
    // the description differs.
    if (!looks && counts.View() == counts_.View())
        return Change::described;
    counts_ = counts;
    return Change::shown;
}

QString TLamp::Description() const
{
    QString text = state_.set ? QStringLiteral("set") : QStringLiteral("clear");
    if (state_.Changed())
        text += QStringLiteral(", %1 rising, %2 falling").arg(state_.rising).arg(state_.falling);
    else
        text += QStringLiteral(", never changed");
    return text;
}
