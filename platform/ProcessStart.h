#pragma once

// What a program of ours makes sure of before anything else of the process
// runs: on ELF systems from the executable's pre-initialisation functions,
// which the loader runs before the initialisers of any library (the driver
// among them, which may open its device while it is loaded). Link the
// object library process_start into the program for it to happen.
//
// - Standard input, output and error are valid descriptors: each one closed
//   when the program started is opened on the null device, so that no file
//   opened later (by the driver, say) takes its number and receives what is
//   meant for the stream.
// - A file-size limit (ulimit -f) fails a write with EFBIG, as a full disk
//   fails it, instead of ending the process with SIGXFSZ.

// Which of standard input, output and error were closed when the program
// started.
struct TClosedStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// - Windows: standard output and error are binary ('\n' is written as it
//   is), and a console's output code page is UTF-8 until the program exits.

// The streams that were closed at the program's start (on Windows: whose
// standard handle was missing).
TClosedStreams ClosedStandardStreams() noexcept;
