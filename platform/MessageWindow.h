#pragma once

#include <functional>

// A message-only window of the calling thread (Windows). Post, from any
// thread and without allocating, has the window run its action on the
// window's thread when a message loop of that thread dispatches the posted
// message: its event loop, and the system's own modal loops alike.
class MessageWindow {
public:
    explicit MessageWindow(std::function<void()> action);
    ~MessageWindow();
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;

    // False when the message could not be posted (the thread's message queue
    // is full, or the window could not be created).
    [[nodiscard]] bool Post() const noexcept;

private:
    void *window_; // HWND
    std::function<void()> action_;
};
