#pragma once

#include <functional>
#include <memory>

// Asks the program to end as its user would when the system asks it to:
// SIGTERM, SIGINT and SIGHUP run onRequest on the main thread, from the
// event loop, never in a signal handler. One instance at a time; on systems
// without these signals it never runs.
class TerminationRequests {
public:
    explicit TerminationRequests(std::function<void()> onRequest);
    ~TerminationRequests();
    TerminationRequests(const TerminationRequests &) = delete;
    TerminationRequests &operator=(const TerminationRequests &) = delete;

private:
    class Channel;
    std::unique_ptr<Channel> channel_;
};
