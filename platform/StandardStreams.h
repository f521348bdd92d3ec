#pragma once

#include <QString>

// The process's standard streams and pipes, set up once at start (see also
// ProcessStart.h, what is set up before anything else runs).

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
