/*
 * Runs a stored action on the thread that made the window. Post queues a private message, that
 * thread's message loop hands it to the window procedure, and the procedure finds the action
 * through a pointer kept in the window's user data.
 */
#include "MessageWindow.h"

#include <windows.h>

#include <utility>

namespace {

constexpr UINT actionMessage = WM_APP;
constexpr wchar_t className[] = L"CosTesterMessageWindow";

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == actionMessage) {
        const auto *const action = reinterpret_cast<const std::function<void()> *>(
            GetWindowLongPtrW(window, GWLP_USERDATA));
        if (action != nullptr)
            (*action)();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window class, registered once for the process.
bool registerClass()
{
    // The result is kept, so a failed registration is not tried again and later windows are not
    // created either.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        return RegisterClassExW(&windowClass) != 0;
    }();
    return registered;
}

} // namespace

MessageWindow::MessageWindow(std::function<void()> action)
    : window_(registerClass() ? CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                nullptr, GetModuleHandleW(nullptr), nullptr)
                              : nullptr),
      action_(std::move(action))
{
    // The window holds the address of the member, not a copy, so the object must stay where it is
    // while the window exists. It is stored here, once action_ is constructed, since window_ is
    // initialised before it.
    if (window_ != nullptr)
        SetWindowLongPtrW(static_cast<HWND>(window_), GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(&action_));
}

MessageWindow::~MessageWindow()
{
    // A message still posted to the window goes with it.
    if (window_ != nullptr)
        DestroyWindow(static_cast<HWND>(window_));
}

bool MessageWindow::Post() const noexcept
{
    return window_ != nullptr && PostMessageW(static_cast<HWND>(window_), actionMessage, 0, 0) != 0;
}
