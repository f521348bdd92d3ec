#pragma once

// Whether the next TThread::Resume is to fail as if the system had refused
// to create a thread. The programs' own answer (ThreadStart.cpp) is always
// no; a test that links a definition of its own ahead of this library makes
// the system refuse (tests/ThreadStartFailure.h), so nothing of the tests is
// compiled into the programs. ThreadStart.cpp holds this function alone, for
// that reason.
[[nodiscard]] bool ThreadStartRefused() noexcept;
