/* Starts a program as Windows starts a GUI program from a console: without
 * standard handles of its own (none handed over), while this console
 * program's console is there to be attached to. Waits for it and exits with
 * its status.
 *   start-without-streams.exe PROGRAM [ARGUMENTS...]   (one command line) */
#include "command_line.h"

#include <windows.h>

#include <stdio.h>
#include <wchar.h>

int wmain(void)
{
    const wchar_t *const line = after_words(1);
    wchar_t command[32768];
    if (wcslen(line) >= sizeof command / sizeof command[0]) {
        fputs("start-without-streams: command line too long\n", stderr);
        return 2;
    }
    wcscpy(command, line);
    STARTUPINFOW startup = {0};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES; /* and all three handles none */
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "start-without-streams: cannot start it (%lu)\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    return (int)status;
}
