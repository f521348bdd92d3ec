#pragma once

#include <functional>
#include <memory>

// Asks the program to end as its user would when the system asks it to:
// SIGTERM, SIGINT and SIGHUP run onRequest (with the signal's name,
// "SIGTERM" and so on) on the main thread, from the
// event loop, never in a signal handler, whichever thread of the process
// (the driver's own included) the signal reached. Each signal's first
// delivery asks; a second one has its default action, so that a program
// that does not end can still be ended at once (a second Ctrl-C). A SIGINT
// or SIGHUP ignored when the program started (a background job, nohup)
// stays ignored. One instance at a time; on systems without these signals
// it never runs.
class TerminationRequests {
public:
    explicit TerminationRequests(std::function<void(const char *signal)> onRequest);
    ~TerminationRequests();
    TerminationRequests(const TerminationRequests &) = delete;
    TerminationRequests &operator=(const TerminationRequests &) = delete;

private:
    class Channel;
    std::unique_ptr<Channel> channel_;
};
