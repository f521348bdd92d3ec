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
// stays ignored. One instance at a time.
//
// A Windows console program takes its console's events the same way:
// Ctrl+C and Ctrl+Break ask as "SIGINT" (a second one ends the process at
// once, with STATUS_CONTROL_C_EXIT), the console closed as "SIGHUP", a
// logoff or shutdown (a console event, or the session's end messages to a
// hidden window) as "SIGTERM". The system ends the process as soon as a
// close, logoff or shutdown has been handled: the handler waits until the
// instance is destroyed, so that what the program does before that (its
// summary, its reports) is done first. Ctrl+C disabled when the program
// started (a new process group) stays disabled. A Windows GUI program is
// asked to end through its windows: it takes no requests here.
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

#ifdef _WIN32
// The console control handler an instance registers, called as the system
// calls it (on a thread of its own, returning whether the event was taken):
// for tests of the events that cannot be sent to a process on purpose.
int TakeConsoleControl(unsigned long event);
#endif
