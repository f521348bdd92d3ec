/* A 32-bit stand-in VELDRAN.dll that checks what only a 32-bit caller can
 * get wrong at the driver boundary: the cdecl convention. Each of the five
 * exports enters through a few instructions of assembly that hand the check
 * the caller's stack as it is on entry (the return address, then each
 * argument as pushed) and the flags, so that what is checked is the stack
 * itself, not what a C compiler reads of it. The check ends the process,
 * with "cdecl fault: ..." in the log, when
 * - an argument is not one the program can send (a card out of range, a
 *   reserved pointer not NULL, a null buffer, a name size of none, a scheme
 *   other than the two, a PPI count outside 1 to 3): arguments in registers
 *   or in another order arrive so;
 * - the direction flag is set;
 * - a thread calls from the same return address as its previous call and
 *   its stack pointer is not where that call left it: a caller that expects
 *   the driver to pop the arguments (stdcall) moves its stack by their size
 *   at each call, which the loops over the cards and the loop of waits show.
 * Otherwise it behaves as the logging stand-in (logging_driver.cpp) without
 * its pace: three cards, five events 100 ms apart after each scheme, then a
 * wait that only AbortRequest ends; each call is logged with its arguments
 * and thread to the file TEST_DRIVER_LOG names, in the same lines, so that
 * real_program.sh drives it as it does that one. */
#include "veldran.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if !defined(_WIN32) || defined(_WIN64)
#error "the cdecl stand-in is for 32-bit Windows"
#endif

enum { cards = 3, events_per_scheme = 5, max_threads = 64 };

/* An export: the stack pointer on entry and the flags, handed to
 * checked_NAME(stack, flags); its result returned as is. */
#define CDECL_ENTRY(name)                                                                          \
    __asm__(".text\n"                                                                              \
            ".globl _" #name "\n"                                                                  \
            "_" #name ":\n"                                                                        \
            "\tpushfl\n"                                                                           \
            "\tpopl %ecx\n"                                                                        \
            "\tmovl %esp, %eax\n"                                                                  \
            "\tpushl %ecx\n"                                                                       \
            "\tpushl %eax\n"                                                                       \
            "\tcall _checked_" #name "\n"                                                          \
            "\taddl $8, %esp\n"                                                                    \
            "\tret\n"                                                                              \
            ".section .drectve\n"                                                                  \
            "\t.ascii \" -export:" #name "\"\n"                                                    \
            ".text\n")

static CRITICAL_SECTION lock;
static CONDITION_VARIABLE aborted;
static int waiting, abort_requested, events_left;
static uint8_t counter;
static uint32_t scheme = VELDRAN_SCHEME_1_BYTE;

/* Each thread's previous call: its return address and stack pointer. */
static struct {
    DWORD thread;
    uint32_t return_address, stack;
} previous[max_threads];

static void log_line(const char *line)
{
    const char *const path = getenv("TEST_DRIVER_LOG");
    if (path == NULL)
        return;
    EnterCriticalSection(&lock);
    FILE *const file = fopen(path, "a");
    if (file != NULL) {
        fprintf(file, "%s thread %lu\n", line, (unsigned long)GetCurrentThreadId());
        fclose(file);
    }
    LeaveCriticalSection(&lock);
}

static void fault(const char *function, const char *what)
{
    char line[256];
    snprintf(line, sizeof line, "cdecl fault: %s: %s", function, what);
    log_line(line);
    fprintf(stderr, "%s\n", line);
    ExitProcess(70);
}

/* The checks every call shares: the flags, and the stack pointer against
 * the thread's previous call from the same place. */
static void check_stack(const char *function, const uint32_t *stack, uint32_t flags)
{
    if (flags & 0x400)
        fault(function, "the direction flag is set");
    const DWORD thread = GetCurrentThreadId();
    const uint32_t here = (uint32_t)(uintptr_t)stack;
    EnterCriticalSection(&lock);
    int slot = -1;
    for (int i = 0; i < max_threads && slot < 0; ++i)
        if (previous[i].thread == thread || previous[i].thread == 0)
            slot = i;
    int moved = 0;
    if (slot >= 0) {
        moved = previous[slot].thread == thread && previous[slot].return_address == stack[0]
                && previous[slot].stack != here;
        previous[slot].thread = thread;
        previous[slot].return_address = stack[0];
        previous[slot].stack = here;
    }
    LeaveCriticalSection(&lock);
    if (moved)
        fault(function, "the caller's stack pointer moved between two calls from one place "
                        "(the arguments left to the driver to pop)");
}

static int32_t card_of(const char *function, uint32_t value)
{
    if (value >= cards)
        fault(function, "a card out of range");
    return (int32_t)value;
}

__attribute__((used)) int32_t checked_GetNumCards(const uint32_t *stack, uint32_t flags)
{
    check_stack("GetNumCards", stack, flags);
    log_line("GetNumCards");
    return cards;
}

__attribute__((used)) int32_t checked_QueryCardInfo(const uint32_t *stack, uint32_t flags)
{
    check_stack("QueryCardInfo", stack, flags);
    const int32_t card = card_of("QueryCardInfo", stack[1]);
    uint32_t *const device_id = (uint32_t *)(uintptr_t)stack[2];
    int32_t *const name_size = (int32_t *)(uintptr_t)stack[4];
    char *const name = (char *)(uintptr_t)stack[5];
    if (device_id == NULL || name_size == NULL || name == NULL)
        fault("QueryCardInfo", "a null pointer where the program passes its buffers");
    if (stack[3] != 0)
        fault("QueryCardInfo", "reserved is not NULL");
    static const char card_name[] = "CDECL";
    if (*name_size < (int32_t)sizeof card_name)
        fault("QueryCardInfo", "a name size too small for any name");
    char line[64];
    snprintf(line, sizeof line, "QueryCardInfo %d", (int)card);
    log_line(line);
    memcpy(name, card_name, sizeof card_name);
    *name_size = sizeof card_name;
    *device_id = 0x1060 + (uint32_t)card;
    return 1;
}

__attribute__((used)) int32_t checked_SetCOSScheme(const uint32_t *stack, uint32_t flags)
{
    check_stack("SetCOSScheme", stack, flags);
    const int32_t card = card_of("SetCOSScheme", stack[1]);
    if (stack[2] != VELDRAN_SCHEME_1_BYTE && stack[2] != VELDRAN_SCHEME_3_BYTES)
        fault("SetCOSScheme", "a scheme other than the two");
    char line[64];
    snprintf(line, sizeof line, "SetCOSScheme %d %lu", (int)card, (unsigned long)stack[2]);
    log_line(line);
    EnterCriticalSection(&lock);
    scheme = stack[2];
    events_left = events_per_scheme;
    LeaveCriticalSection(&lock);
    return 1;
}

__attribute__((used)) int32_t checked_COSWaitForIRQ(const uint32_t *stack, uint32_t flags)
{
    check_stack("COSWaitForIRQ", stack, flags);
    const int32_t card = card_of("COSWaitForIRQ", stack[1]);
    const int32_t ppis = (int32_t)stack[2];
    uint8_t *const data = (uint8_t *)(uintptr_t)stack[3];
    if (ppis < 1 || ppis > 3)
        fault("COSWaitForIRQ", "a PPI count outside 1 to 3");
    if (data == NULL)
        fault("COSWaitForIRQ", "a null data buffer");
    char line[64];
    snprintf(line, sizeof line, "COSWaitForIRQ %d %d", (int)card, (int)ppis);
    log_line(line);
    EnterCriticalSection(&lock);
    waiting = 1;
    abort_requested = 0;
    while (!abort_requested) {
        if (events_left > 0) {
            if (!SleepConditionVariableCS(&aborted, &lock, 100) && !abort_requested)
                break; /* 100 ms passed: an event */
        } else {
            SleepConditionVariableCS(&aborted, &lock, INFINITE);
        }
    }
    waiting = 0;
    const int ended = abort_requested;
    if (!ended) {
        --events_left;
        ++counter;
    }
    const uint8_t value = counter;
    const int bytes = ppis * (scheme == VELDRAN_SCHEME_3_BYTES ? 3 : 1);
    LeaveCriticalSection(&lock);
    if (ended) {
        SetLastError(VELDRAN_ERROR_ABORTED);
        return 0;
    }
    memset(data, value, (size_t)bytes);
    return 1;
}

__attribute__((used)) int32_t checked_AbortRequest(const uint32_t *stack, uint32_t flags)
{
    check_stack("AbortRequest", stack, flags);
    const int32_t card = card_of("AbortRequest", stack[1]);
    char line[64];
    snprintf(line, sizeof line, "AbortRequest %d", (int)card);
    log_line(line);
    EnterCriticalSection(&lock);
    if (waiting)
        abort_requested = 1;
    LeaveCriticalSection(&lock);
    WakeAllConditionVariable(&aborted);
    return 1;
}

CDECL_ENTRY(GetNumCards);
CDECL_ENTRY(QueryCardInfo);
CDECL_ENTRY(SetCOSScheme);
CDECL_ENTRY(COSWaitForIRQ);
CDECL_ENTRY(AbortRequest);

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&lock);
        InitializeConditionVariable(&aborted);
    }
    return TRUE;
}
