/* Runs a console program in this program's console, its standard output a
 * Windows pipe that this program reads and copies to the file OUT, its
 * standard error the file ERR, and acts on it as a person or a pipeline
 * would:
 *   console-run.exe interrupt N OUT ERR PROGRAM [ARGUMENTS...]
 *       after N lines, a Ctrl+C for the console (GenerateConsoleCtrlEvent),
 *       then the rest of the output read to its end;
 *   console-run.exe break N PROGRAM ...      the same with Ctrl+Break;
 *   console-run.exe close N PROGRAM ...      after N lines, the pipe's
 *       reading end closed, as a reader that has seen enough does;
 *   console-run.exe stall MS PROGRAM ...     nothing read for MS
 *       milliseconds, then a Ctrl+C, nothing read after it either: a
 *       reader that never reads must not hold up the end.
 * Appends "exit STATUS after MS ms" (the program's exit status, the time
 * from the event or the close to its end) to ERR and exits 0; 2 when it
 * cannot run the program. It needs a console (under Wine: started from a
 * terminal, say through script(1)); it tries to create one when it has
 * none. */
#include "command_line.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static BOOL WINAPI ignore(DWORD event)
{
    (void)event;
    return TRUE; /* the event is for the program run, not for this one */
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 6) {
        fputs(
            "usage: console-run.exe interrupt|break|close|stall N OUT ERR PROGRAM [ARGUMENTS...]\n",
            stderr);
        return 2;
    }
    const wchar_t *const mode = argv[1];
    const long count = wcstol(argv[2], NULL, 10);
    if (GetConsoleWindow() == NULL && GetConsoleCP() == 0 && !AllocConsole()) {
        fprintf(stderr, "console-run: no console (%lu)\n", GetLastError());
        return 2;
    }
    SetConsoleCtrlHandler(ignore, TRUE);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    HANDLE reading = NULL, writing = NULL;
    if (!CreatePipe(&reading, &writing, &inherited, 0)
        || !SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0)) {
        fprintf(stderr, "console-run: no pipe (%lu)\n", GetLastError());
        return 2;
    }
    const HANDLE out =
        CreateFileW(argv[3], GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, 0, NULL);
    const HANDLE err =
        CreateFileW(argv[4], GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, NULL);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "console-run: cannot create the output files (%lu)\n", GetLastError());
        return 2;
    }
    static wchar_t command[32768];
    wcsncpy(command, after_words(5), sizeof command / sizeof command[0] - 1);
    STARTUPINFOW startup = {0};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writing;
    startup.hStdError = err;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "console-run: cannot start it (%lu)\n", GetLastError());
        return 2;
    }
    CloseHandle(writing);
    const int stall = wcscmp(mode, L"stall") == 0;
    long lines = 0;
    ULONGLONG acted = 0;
    char buffer[4096];
    DWORD got = 0, put = 0;
    if (stall) {
        Sleep((DWORD)count);
        acted = GetTickCount64();
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    }
    while (!stall && ReadFile(reading, buffer, sizeof buffer, &got, NULL) && got > 0) {
        WriteFile(out, buffer, got, &put, NULL);
        if (acted != 0)
            continue;
        for (DWORD i = 0; i < got; ++i)
            lines += buffer[i] == '\n';
        if (lines < count)
            continue;
        acted = GetTickCount64();
        if (wcscmp(mode, L"close") == 0) {
            CloseHandle(reading);
            reading = NULL;
            break;
        }
        GenerateConsoleCtrlEvent(wcscmp(mode, L"break") == 0 ? CTRL_BREAK_EVENT : CTRL_C_EVENT, 0);
    }
    /* A program that never ends fails its test; 60 s is far above any end. */
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    char result[64];
    if (waited == WAIT_OBJECT_0)
        snprintf(result, sizeof result, "exit %lu after %llu ms\n", status,
                 acted == 0 ? 0ULL : GetTickCount64() - acted);
    else
        snprintf(result, sizeof result, "exit none\n");
    SetFilePointer(err, 0, NULL, FILE_END);
    WriteFile(err, result, (DWORD)strlen(result), &put, NULL);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    return 0;
}
