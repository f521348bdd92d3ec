/*
 * Gets a text to whoever started the program and turns a vanished pipe reader into a write error.
 * On Windows the standard stream, the parent's console and a message box are tried in that order,
 * and the first one available takes the text. Elsewhere the stream is the only route.
 */
#include "StandardStreams.h"

#include <cstdio>

#ifdef _WIN32

#include <windows.h>

#include <string>

// Writes report a gone reader as an error.
void IgnoreBrokenPipes() noexcept {}

void TellUser(const QString &program, const QString &text, bool error)
{
    const HANDLE handle = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        std::FILE *const stream = error ? stderr : stdout;
        std::fputs(qPrintable(text), stream);
        std::fflush(stream);
        return;
    }
    // ERROR_ACCESS_DENIED: attached already, by an earlier text.
    const bool attached =
        AttachConsole(ATTACH_PARENT_PROCESS) != 0 || GetLastError() == ERROR_ACCESS_DENIED;
    const HANDLE console = attached ? CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, 0, nullptr)
                                    : INVALID_HANDLE_VALUE;
    // Reached both when no console could be attached and when opening its output failed.
    if (console == INVALID_HANDLE_VALUE) {
        const std::wstring title = program.toStdWString();
        const std::wstring message = text.trimmed().toStdWString();
        MessageBoxW(nullptr, message.c_str(), title.c_str(),
                    MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
        return;
    }
    // The console's own line ends; its text in UTF-16, whatever the code page.
    const std::wstring lines =
        QString(text).replace(QLatin1Char('\n'), QLatin1String("\r\n")).toStdWString();
    DWORD written = 0;
    // The length counts UTF-16 units without the terminator: "a\nb" has become 4 units.
    WriteConsoleW(console, lines.c_str(), static_cast<DWORD>(lines.size()), &written, nullptr);
    // Only the handle goes; the process stays attached, which a later call meets as
    // ERROR_ACCESS_DENIED.
    CloseHandle(console);
}

#else

#include <signal.h>

// The setting is process-wide, and an ignored signal stays ignored across exec, so child programs
// can inherit it.
void IgnoreBrokenPipes() noexcept
{
    ::signal(SIGPIPE, SIG_IGN);
}

void TellUser(const QString &, const QString &text, bool error)
{
    std::FILE *const stream = error ? stderr : stdout;
    std::fputs(qPrintable(text), stream);
    std::fflush(stream);
}

#endif
