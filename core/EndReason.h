#pragma once

#include <array>
#include <optional>
#include <string_view>

// Why a watch ended, as its records, its summary and its criteria name it.
enum class TEndReason {
    stop,   // the window's Stop
    sigint, // cos-watch: the user's signals
    sigterm,
    sighup,
    numEvents,        // --num-events reached
    idleTimeout,      // --idle-timeout passed with no event
    readerClosed,     // the reader of standard output went away
    outputError,      // the records could not be written
    driver,           // the driver ended the wait itself (an error, an abort)
    driverDidNotEnd,  // the driver kept the wait past the end's limit: given up
    schemeRefused,    // the scheme was refused: no watch ran
    threadNotStarted, // the watching thread could not be started
    windowClosed,     // the window was closed during the watch
};

struct TEndReasonName {
    TEndReason reason;
    std::string_view name;
};

inline constexpr std::array<TEndReasonName, 13> endReasonNames{{
    {TEndReason::stop, "stop"},
    {TEndReason::sigint, "SIGINT"},
    {TEndReason::sigterm, "SIGTERM"},
    {TEndReason::sighup, "SIGHUP"},
    {TEndReason::numEvents, "num-events"},
    {TEndReason::idleTimeout, "idle-timeout"},
    {TEndReason::readerClosed, "reader-closed"},
    {TEndReason::outputError, "output-error"},
    {TEndReason::driver, "driver"},
    {TEndReason::driverDidNotEnd, "driver-did-not-end"},
    {TEndReason::schemeRefused, "scheme-refused"},
    {TEndReason::threadNotStarted, "thread-not-started"},
    {TEndReason::windowClosed, "window-closed"},
}};

// The reason's name in records ("num-events", "SIGINT", ...).
constexpr std::string_view EndReasonName(TEndReason reason)
{
    for (const auto &entry : endReasonNames) {
        if (entry.reason == reason)
            return entry.name;
    }
    return "unknown";
}

constexpr std::optional<TEndReason> EndReasonNamed(std::string_view name)
{
    for (const auto &entry : endReasonNames) {
        if (entry.name == name)
            return entry.reason;
    }
    return std::nullopt;
}
