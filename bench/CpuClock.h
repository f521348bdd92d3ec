#pragma once

#include <ctime>
#include <optional>

// CPU time used so far by this process (all its threads) and, when the X
// session names its server's process (COS_XVFB_PID, as tests/gui/xsession
// does), by the X server: what a window costs includes the drawing its
// server does for it.
class CpuClock {
public:
    struct Reading {
        double ownNs = 0;
        double serverNs = 0;
    };

    CpuClock();

    [[nodiscard]] Reading Read() const;
    [[nodiscard]] bool CountsServer() const { return server_.has_value(); }

private:
    std::optional<clockid_t> server_;
};
