// What a 32-bit Windows program needs of the emulated Wine (scripts/wine32.sh)
// before the program's own tests run there: threads, each on its own thread
// environment and C run-time data; an access violation that the program
// catches, with the address and the kind of access; a C++ throw and catch
// through the dw2 unwinder; a large allocation; the masked vector loads that
// the processor offers (Qt draws with them) reading nothing beyond their mask.
// Prints what it saw and ends with exit code 7.
#include <windows.h>

#include <immintrin.h>

#include <bit>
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

// A load of the 8 ints at ints, of which the mask leaves out the first two,
// as Qt's AVX2 drawing loads a line's last pixels.
__attribute__((target("avx"))) int maskedLoadAvx(const int *ints)
{
    float loaded[8];
    _mm256_storeu_ps(loaded, _mm256_maskload_ps(reinterpret_cast<const float *>(ints),
                                                _mm256_setr_epi32(0, 0, -1, -1, -1, -1, -1, -1)));
    return std::bit_cast<int>(loaded[2]);
}
__attribute__((target("avx2"))) int maskedLoadAvx2(const int *ints)
{
    const __m256i loaded =
        _mm256_maskload_epi32(ints, _mm256_setr_epi32(0, 0, -1, -1, -1, -1, -1, -1));
    return _mm256_extract_epi32(loaded, 2);
}

// The masked loads of AVX and AVX2, where the processor offers them, whose
// left-out elements lie on a no-access page: on a processor those elements
// are not read. qemu-i386 7.2 reads them all, and so faults, unless told to
// offer neither (QEMU_CPU, scripts/wine32.sh).
bool maskedLoadsRight()
{
    auto *const pages =
        static_cast<char *>(VirtualAlloc(nullptr, 8192, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD previous = 0;
    if (pages == nullptr || !VirtualProtect(pages, 4096, PAGE_NOACCESS, &previous))
        return false;
    auto *const ints = reinterpret_cast<int *>(pages + 4096) - 2;
    ints[2] = 42;
    __builtin_cpu_init();
    return (!__builtin_cpu_supports("avx") || maskedLoadAvx(ints) == 42)
           && (!__builtin_cpu_supports("avx2") || maskedLoadAvx2(ints) == 42);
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

    faultAddress = 0;
    volatile bool masked = false;
    if (setjmp(recovery) == 0)
        masked = maskedLoadsRight();
    if (faultAddress != 0)
        std::printf("masked loads: access violation reading 0x%lx\n",
                    static_cast<unsigned long>(faultAddress));
    else
        std::printf("masked loads: %s\n",
                    masked ? "nothing read beyond their masks" : "wrong values");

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
