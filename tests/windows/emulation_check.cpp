// What a 32-bit Windows program needs of the emulated Wine (scripts/wine32.sh)
// before the program's own tests run there: threads, each on its own thread
// environment and C run-time data; an access violation that the program
// catches, with the address and the kind of access; a C++ throw and catch
// through the dw2 unwinder; a large allocation. Prints what it saw and ends
// with exit code 7.
#include <windows.h>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>

namespace {

LONG counted = 0;
std::jmp_buf recovery;
ULONG_PTR faultAddress = 0;
ULONG_PTR faultWrite = 0;
// An address of the first, never mapped page, out of the optimiser's sight.
volatile ULONG_PTR unmapped = 0x10;

DWORD WINAPI count(void *)
{
    for (int i = 0; i < 1000; ++i)
        InterlockedIncrement(&counted);
    // errno lives in the thread's own C run-time data
    errno = 0;
    Sleep(10);
    return errno == 0 ? 0 : 1;
}

LONG WINAPI onFault(EXCEPTION_POINTERS *exception)
{
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    faultWrite = exception->ExceptionRecord->ExceptionInformation[0];
    faultAddress = exception->ExceptionRecord->ExceptionInformation[1];
    std::longjmp(recovery, 1);
}

} // namespace

int main()
{
    HANDLE threads[8];
    for (HANDLE &thread : threads)
        thread = CreateThread(nullptr, 0, count, nullptr, 0, nullptr);
    WaitForMultipleObjects(8, threads, TRUE, INFINITE);
    DWORD failed = 0;
    for (HANDLE thread : threads) {
        DWORD code = 1;
        GetExitCodeThread(thread, &code);
        failed += code;
    }
    std::printf("8 threads: %ld increments%s\n", counted, failed ? ", errno shared" : "");

    AddVectoredExceptionHandler(1, onFault);
    if (setjmp(recovery) == 0)
        *reinterpret_cast<volatile int *>(unmapped) = 1;
    std::printf("caught: access violation %s 0x%lx\n", faultWrite == 1 ? "writing" : "reading",
                static_cast<unsigned long>(faultAddress));

    try {
        throw std::runtime_error("thrown");
    } catch (const std::runtime_error &error) {
        std::printf("caught: std::runtime_error %s\n", error.what());
    }

    const SIZE_T size = SIZE_T(512) << 20;
    auto *const block =
        static_cast<char *>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (block != nullptr) {
        for (SIZE_T offset = 0; offset < size; offset += SIZE_T(1) << 20)
            block[offset] = 1;
    }
    std::printf("512 MB %s\n", block != nullptr ? "committed and written" : "not committed");
    std::fflush(stdout);
    return 7;
}
