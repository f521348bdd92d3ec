#pragma once

namespace vsim {

class Simulator;

// Serves the control protocol (Control.h) to the veldran-sim tool on a
// Unix-domain socket of this process: $XDG_RUNTIME_DIR/veldran-sim-PID.sock,
// or the same name in /tmp/veldran-sim-UID (a private directory) when that
// variable is unset or relative. The socket has mode 0600, only peers of the
// same user are served, requests and replies are bounded, and a slow or dead
// client never holds up anything but its own reply. A change is made only
// once its reply has left, and never for a client that has given up
// (ControlServer.cpp, sendWhole). The socket is removed when the process
// exits.
//
// On Windows the same is served on a named pipe, \\.\pipe\veldran-sim-PID,
// for this user alone (ControlPipe.h, ControlServerWindows.cpp).
//
// Starts the server thread; prints why to standard error when it cannot.
void startControlServer(Simulator &simulator);

} // namespace vsim
