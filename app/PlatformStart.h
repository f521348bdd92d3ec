#pragma once

#include <QtGlobal>

// While it lives (around the application object's construction): when Qt
// finds no display to start its platform on, the program says so in one line
// and how to run headless, and exits with status 1, instead of Qt's abort
// with a reinstallation hint. Any other failure of the start (a platform
// plugin missing or broken) is left to Qt's own messages and end. Qt's
// messages of a start that succeeds are passed on unchanged once it has
// succeeded.
class PlatformStart {
public:
    PlatformStart();
    ~PlatformStart();
    PlatformStart(const PlatformStart &) = delete;
    PlatformStart &operator=(const PlatformStart &) = delete;

private:
    QtMessageHandler previous_;
};
