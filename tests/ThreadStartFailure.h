#pragma once

// For tests: while an instance lives, every TThread::Resume in the process
// fails as if the system had refused to create a thread. A test that uses it
// is built with ThreadStartFailure.cpp, whose ThreadStartRefused takes the
// place of the programs' own.
class ScopedThreadStartFailure {
public:
    ScopedThreadStartFailure() noexcept;
    ~ScopedThreadStartFailure();
    ScopedThreadStartFailure(const ScopedThreadStartFailure &) = delete;
    ScopedThreadStartFailure &operator=(const ScopedThreadStartFailure &) = delete;
};
