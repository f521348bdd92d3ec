/*
 * Finds the process to control by its named pipe and exchanges one request line for one reply with
 * it. findTarget matches the running processes against the pipe name made from each one's number;
 * request then opens that pipe, checks who serves it, writes the line and collects the reply.
 * Every request makes its own connection, and one deadline covers connecting, writing and reading
 * together. Only an "error " reply goes back to the caller as a failure: the others end the
 * program through failRefused.
 */
#include "ControlClient.h"

#include "ControlPipe.h"
#include "Words.h"

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

DWORD remainingMs(Clock::time_point deadline)
{
    // Rounded up, so that 0.3 ms left still waits 1 ms. A past deadline gives 0: a negative count
    // cast to DWORD would become a wait of weeks, or INFINITE for -1.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0));
}

std::string narrow(const std::wstring &text)
{
    // The first call only measures. The length is passed explicitly, so the size counts no closing
    // NUL.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

// The running processes by number, each with its program's name
// ("cos-watch"), as the system lists them.
std::map<long, std::string> processes()
{
    std::map<long, std::string> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more != 0;
         more = Process32NextW(snapshot, &entry)) {
        std::wstring name = entry.szExeFile;
        // Any case of the ending is dropped ("cos-watch.EXE" gives "cos-watch"), but a name that
        // is nothing but ".exe" stays whole.
        if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0)
            name.resize(name.size() - 4);
        found[static_cast<long>(entry.th32ProcessID)] = ShownBytes(narrow(name));
    }
    CloseHandle(snapshot);
    return found;
}

// Whether a pipe of the name exists (busy or not).
bool pipeExists(const std::wstring &name)
{
    // The wait does not open the pipe. A missing pipe fails at once with another error; a timeout
    // means that it exists with every instance busy. The time is 1 ms because 0 would select the
    // server's default timeout.
    return WaitNamedPipeW(name.c_str(), 1) != 0 || GetLastError() == ERROR_SEM_TIMEOUT;
}

std::string programText(const Target &target)
{
    return target.name + " " + std::to_string(target.pid);
}

// The pipe of the target, once it is free; the server checked to be the
// process the name says, running as this user.
HANDLE connectTo(const Target &target, Clock::time_point deadline)
{
    const std::wstring name = vsim::controlPipeName(static_cast<unsigned long>(target.pid));
    for (;;) {
        // Overlapped, so that transfer can give up at the deadline. The server is checked only
        // after the open, so the identification level lets it learn who the client is but not act
        // as that user.
        const HANDLE pipe = CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            ULONG server = 0;
            if (GetNamedPipeServerProcessId(pipe, &server) == 0
                || static_cast<long>(server) != target.pid || !vsim::processIsThisUser(server)) {
                CloseHandle(pipe);
                failRefused("the pipe of " + programText(target)
                            + " is served by another process or user; not trusted");
            }
            return pipe;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            failRefused("the pipe of " + programText(target) + " is another user's");
        // Only a busy pipe is tried again, and only until the deadline; any other error ends the
        // program at once.
        if (error != ERROR_PIPE_BUSY || Clock::now() >= deadline)
            failRefused(error == ERROR_PIPE_BUSY ? "no reply from " + programText(target)
                                                 : "cannot connect to " + programText(target)
                                                       + " (error " + std::to_string(error) + ")");
        // The result is not looked at: another client may take the freed instance first, so only
        // the next CreateFileW decides. At least 1, since 0 would mean the server's default
        // timeout and not "no wait".
        WaitNamedPipeW(name.c_str(), std::max<DWORD>(remainingMs(deadline), 1));
    }
}

// One overlapped read or write, given up at the deadline: what it moved
// before the cancel counts. -1 when it failed or moved nothing.
long transfer(HANDLE pipe, bool reading, char *data, DWORD size, Clock::time_point deadline)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const BOOL started = reading ? ReadFile(pipe, data, size, nullptr, &overlapped)
                                 : WriteFile(pipe, data, size, nullptr, &overlapped);
    DWORD moved = 0;
    long result = -1;
    // An overlapped call that returns 0 with ERROR_IO_PENDING is under way, not failed.
    if (started != 0 || GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(overlapped.hEvent, remainingMs(deadline)) != WAIT_OBJECT_0)
            CancelIoEx(pipe, &overlapped);
        // TRUE waits until the operation has really ended, cancelled or not. The system may use
        // overlapped and data until then, and both would be gone if the function returned earlier.
        if (GetOverlappedResult(pipe, &overlapped, &moved, TRUE) != 0 && moved > 0)
            result = static_cast<long>(moved);
    }
    CloseHandle(overlapped.hEvent);
    return result;
}

} // namespace

Target findTarget(std::optional<long> pid)
{
    const auto running = processes();
    if (pid) {
        // Both are required: the number must be in the process list, and its pipe must exist.
        if (running.count(*pid) == 0
            || !pipeExists(vsim::controlPipeName(static_cast<unsigned long>(*pid))))
            failRefused("no cos-tester or cos-watch with PID " + std::to_string(*pid));
        return {*pid, narrow(vsim::controlPipeName(static_cast<unsigned long>(*pid))),
                running.at(*pid)};
    }
    std::vector<Target> live;
    for (const auto &[number, name] : running) {
        const std::wstring pipe = vsim::controlPipeName(static_cast<unsigned long>(number));
        // This program's own process is never a candidate.
        if (number != static_cast<long>(GetCurrentProcessId()) && pipeExists(pipe))
            live.push_back({number, narrow(pipe), name});
    }
    return oneTarget(std::move(live),
                     "no running cos-tester or cos-watch with the simulated driver");
}

// The request, then the reply read until the driver closes its end. A
// reply not read before the deadline is given up by closing the pipe: the
// driver's write of a change's reply then fails, and the change is not
// made (ControlServerWindows.cpp).
Reply request(const Target &target, const std::string &line)
{
    const Clock::time_point deadline = Clock::now() + vsim::controlDeadline;
    const HANDLE pipe = connectTo(target, deadline);
    std::string message = line + "\n";
    std::string received;
    // After a partial or failed write nothing is read, so received stays empty and the request
    // ends as "no reply".
    if (transfer(pipe, false, message.data(), static_cast<DWORD>(message.size()), deadline)
        == static_cast<long>(message.size())) {
        char buffer[4096];
        long got = 0;
        // The size is checked before each read, so received can pass 1048576 bytes by at most one
        // buffer.
        while (received.size() <= (1u << 20)
               && (got = transfer(pipe, true, buffer, sizeof buffer, deadline)) > 0)
            received.append(buffer, static_cast<std::size_t>(got));
    }
    CloseHandle(pipe);
    // The prefix decides the outcome and is cut off: "error bad port\n" gives {false, "bad
    // port\n"}. Anything else, an empty reply included, counts as none.
    if (received.starts_with("ok\n"))
        return {true, received.substr(3)};
    if (received.starts_with("error "))
        return {false, received.substr(6)};
    failRefused("no reply from " + programText(target));
}
