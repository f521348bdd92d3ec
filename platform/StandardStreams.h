#pragma once

#include <QString>

// The process's standard streams and pipes, set up once at start.

// Which of standard input, output and error were closed when the program
// started. Each is then opened on the null device, before the program (or
// the driver it loads) opens a file of its own, which would otherwise take
// the stream's number and receive what is meant for the stream.
struct TClosedStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};
TClosedStreams OpenClosedStandardStreams() noexcept;

// A write to a pipe or socket whose reader has gone fails with an error that
// the writer handles, instead of ending the process with SIGPIPE.
void IgnoreBrokenPipes() noexcept;

// Text for the person who started the program (help, version, a usage
// error), on standard output or, with error, standard error. A Windows GUI
// program started from a console has no standard streams unless they were
// redirected: it writes to the console of the program that started it,
// attached to for this, or, with no console there, shows the text in a
// message box titled program.
void TellUser(const QString &program, const QString &text, bool error);
