/*
 * Reads CPU time for this process and, where its clock can be had, for the X server.
 */
#include "CpuClock.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

namespace {

double nanoseconds(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0) {
        std::perror("clock_gettime");
        std::exit(1);
    }
    // 2 s and 500 ns give 2000000500.
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

} // namespace

CpuClock::CpuClock()
{
    bool isNumber = false;
    const int pid = qEnvironmentVariableIntValue("COS_XVFB_PID", &isNumber);
    clockid_t clock{};
    // Otherwise server_ stays empty: Read reports 0 and CountsServer is false.
    if (isNumber && pid > 0 && clock_getcpuclockid(static_cast<pid_t>(pid), &clock) == 0)
        server_ = clock;
}

CpuClock::Reading CpuClock::Read() const
{
    return {nanoseconds(CLOCK_PROCESS_CPUTIME_ID), server_ ? nanoseconds(*server_) : 0.0};
}
