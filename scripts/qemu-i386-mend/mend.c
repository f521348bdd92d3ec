/* Preloaded into the 32-bit Wine that qemu-i386-static (7.2) runs on these
 * machines, which refuse 32-bit code: it mends three gaps of qemu's
 * user-mode emulation from inside the emulated process. Freestanding (no
 * libc headers for i386 here): the few libc functions it calls are declared
 * below and bound at load time from the process's own libc.
 *
 * 1. MAP_FIXED_NOREPLACE. qemu passes the flag to the host beside its own
 *    placement instead of honouring it, so each try fails and leaves
 *    qemu's reservation behind; Wine's reservation of the address space then
 *    loses its way and the shared user data page 0x7ffe0000 ends up taken.
 *    Emulated here: the address as a hint, anything else unmapped again and
 *    refused with EEXIST, as the kernel does.
 * 2. trapno. qemu leaves it -1 in the signal context, and Wine reads every
 *    fault as an illegal instruction (no access violation for a program to
 *    catch, no guard pages, no write watches). The fault signals' handlers
 *    are wrapped and trapno set from the signal and its si_code.
 * 3. One GDT for all threads. qemu keeps a single table, so a thread's TLS
 *    entry written by set_thread_area is every thread's: Wine's TEB in %fs
 *    and glibc's TLS in %gs would follow the newest thread at their next
 *    reload. Wine is told set_thread_area does not exist (it then gives each
 *    thread an LDT entry of its own for %fs), and each thread's %gs is moved
 *    to an LDT entry of its own. Creating a thread needs the GDT entry for a
 *    moment: glibc passes the parent's %gs entry to clone, and qemu loads
 *    the child's %gs from the parent's selector. So pthread_create runs one
 *    at a time, with the parent's signals blocked, on the GDT entry, and the
 *    child moves to its own LDT entry before the next creation starts. */

typedef unsigned int u32;
typedef __SIZE_TYPE__ size_t;

/* libc, bound at load time */
extern void *dlsym(void *handle, const char *name);
extern int *__errno_location(void);
extern int munmap(void *addr, size_t length);
extern int sched_yield(void);
extern int pthread_key_create(u32 *key, void (*destructor)(void *));
extern int pthread_setspecific(u32 key, const void *value);
extern int unsetenv(const char *name);
#define RTLD_NEXT ((void *)-1l)

#define EEXIST 17
#define ENOSYS 38
#define MAP_FIXED_NOREPLACE 0x100000
#define MAP_FAILED ((void *)-1)
#define SYS_modify_ldt 123
#define SYS_rt_sigprocmask 175
#define SYS_set_thread_area 243
#define SIG_BLOCK 0
#define SIG_SETMASK 2
#define SA_SIGINFO 4

#define SIGILL 4
#define SIGTRAP 5
#define SIGBUS 7
#define SIGFPE 8
#define SIGSEGV 11
#define SI_KERNEL 0x80
#define FPE_INTDIV 1
#define FPE_INTOVF 2
#define TRAP_TRACE 2

/* The x86 trap numbers the kernel would have put in trapno. */
enum {
    trap_divide = 0,
    trap_debug = 1,
    trap_breakpoint = 3,
    trap_overflow = 4,
    trap_invalid_op = 6,
    trap_protection = 13,
    trap_page_fault = 14,
    trap_fpu = 16
};

typedef struct {
    u32 bits[32];
} sigset;

struct sigaction_abi { /* glibc's struct sigaction on i386 */
    void (*handler)(int, void *, void *);
    sigset mask;
    int flags;
    void (*restorer)(void);
};

struct siginfo_head {
    int signo, error, code;
};

/* ucontext_t on i386: flags, link, a 12-byte stack_t, then the general
 * registers, of which trapno is the thirteenth. */
enum { context_gregs = 5, greg_trapno = 12 };

struct user_desc {
    u32 entry_number;
    u32 base_addr;
    u32 limit;
    u32 seg_32bit : 1, contents : 2, read_exec_only : 1, limit_in_pages : 1, seg_not_present : 1,
        useable : 1;
};

typedef void *(*start_routine)(void *);

static void *(*real_mmap)(void *, size_t, int, int, int, long);
static void *(*real_mmap64)(void *, size_t, int, int, int, long long);
static long (*real_syscall)(long, long, long, long, long, long, long);
static int (*real_sigaction)(int, const struct sigaction_abi *, struct sigaction_abi *);
static int (*real_pthread_create)(void *, const void *, start_routine, void *);

/* ---- 1. MAP_FIXED_NOREPLACE ---- */

static void *refuse_elsewhere(void *wanted, void *got, size_t length)
{
    if (got == MAP_FAILED || got == wanted)
        return got;
    munmap(got, length);
    *__errno_location() = EEXIST;
    return MAP_FAILED;
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, long offset)
{
    if (!(flags & MAP_FIXED_NOREPLACE))
        return real_mmap(addr, length, prot, flags, fd, offset);
    return refuse_elsewhere(
        addr, real_mmap(addr, length, prot, flags & ~MAP_FIXED_NOREPLACE, fd, offset), length);
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, long long offset)
{
    if (!(flags & MAP_FIXED_NOREPLACE))
        return real_mmap64(addr, length, prot, flags, fd, offset);
    return refuse_elsewhere(
        addr, real_mmap64(addr, length, prot, flags & ~MAP_FIXED_NOREPLACE, fd, offset), length);
}

/* ---- 2. trapno ---- */

static void (*volatile fault_handlers[32])(int, void *, void *);

static int is_fault(int sig)
{
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

static int trap_of(int sig, int code)
{
    switch (sig) {
    case SIGSEGV:
        /* The kernel's own SIGSEGV for a general protection fault, else a page fault. */
        return code == SI_KERNEL ? trap_protection : trap_page_fault;
    case SIGBUS:
        return trap_page_fault;
    case SIGILL:
        return trap_invalid_op;
    case SIGFPE:
        return code == FPE_INTDIV ? trap_divide : code == FPE_INTOVF ? trap_overflow : trap_fpu;
    default: /* SIGTRAP */
        return code == TRAP_TRACE ? trap_debug : trap_breakpoint;
    }
}

static void mend_trapno(int sig, void *info, void *context)
{
    int *trapno = (int *)context + context_gregs + greg_trapno;
    if (*trapno == -1)
        *trapno = trap_of(sig, ((struct siginfo_head *)info)->code);
    fault_handlers[sig](sig, info, context);
}

int sigaction(int sig, const struct sigaction_abi *act, struct sigaction_abi *old)
{
    if (sig <= 0 || sig >= 32 || !is_fault(sig))
        return real_sigaction(sig, act, old);
    void (*previous)(int, void *, void *) = fault_handlers[sig];
    int result;
    if (act && (act->flags & SA_SIGINFO)) {
        struct sigaction_abi wrapped = *act;
        fault_handlers[sig] = act->handler;
        wrapped.handler = mend_trapno;
        result = real_sigaction(sig, &wrapped, old);
    } else {
        result = real_sigaction(sig, act, old);
    }
    if (old && old->handler == mend_trapno)
        old->handler = previous;
    return result;
}

/* ---- 3. a TLS entry of each thread's own ---- */

static u32 read_gs(void)
{
    u32 selector;
    __asm__ volatile("movl %%gs, %0" : "=r"(selector));
    return selector & 0xffff;
}

static void load_gs(u32 selector)
{
    __asm__ volatile("movl %0, %%gs" ::"r"(selector) : "memory");
}

static u32 thread_pointer(void)
{ /* glibc's TCB starts with a pointer to itself */
    u32 self;
    __asm__ volatile("movl %%gs:0, %0" : "=r"(self));
    return self;
}

/* LDT entries 1 to 511 for glibc's TLS: Wine keeps its own from 512 on
 * when it finds %gs in the LDT. Handed out round, so a freed entry is
 * taken again only after all the others. */
enum { first_tls_entry = 1, tls_entries = 511 };
static volatile u32 entry_used[(first_tls_entry + tls_entries + 31) / 32];
static volatile u32 next_entry = first_tls_entry;
static u32 gdt_tls_selector;
static u32 entry_key;
static int mended_threads;

static int take_entry(void)
{
    for (int tries = 0; tries < tls_entries; ++tries) {
        u32 entry = __atomic_fetch_add(&next_entry, 1, __ATOMIC_RELAXED);
        entry = first_tls_entry + (entry - first_tls_entry) % tls_entries;
        u32 bit = 1u << (entry % 32);
        if (!(__atomic_fetch_or(&entry_used[entry / 32], bit, __ATOMIC_ACQ_REL) & bit))
            return (int)entry;
    }
    return -1;
}

static void give_back_entry(void *value)
{
    u32 entry = (u32)value - 1;
    __atomic_fetch_and(&entry_used[entry / 32], ~(1u << (entry % 32)), __ATOMIC_RELEASE);
}

static struct user_desc tls_descriptor(u32 entry, u32 base)
{
    struct user_desc desc = {0};
    desc.entry_number = entry;
    desc.base_addr = base;
    desc.limit = 0xfffff;
    desc.seg_32bit = 1;
    desc.limit_in_pages = 1;
    desc.useable = 1;
    return desc;
}

/* Moves the calling thread's %gs to an LDT entry of its own; 0 when done. */
static int move_tls_to_ldt(void)
{
    int entry = take_entry();
    if (entry < 0)
        return -1;
    struct user_desc desc = tls_descriptor((u32)entry, thread_pointer());
    if (real_syscall(SYS_modify_ldt, 0x11, (long)&desc, sizeof desc, 0, 0, 0) != 0) {
        give_back_entry((void *)(entry + 1));
        return -1;
    }
    load_gs(((u32)entry << 3) | 7);
    pthread_setspecific(entry_key, (void *)(entry + 1));
    return 0;
}

static volatile int creating;
static struct {
    start_routine routine;
    void *argument;
    sigset mask;
} handed;

static void end_creation(void)
{
    __atomic_store_n(&creating, 0, __ATOMIC_RELEASE);
}

static void *start_mended(void *unused)
{
    (void)unused;
    start_routine routine = handed.routine;
    void *argument = handed.argument;
    sigset mask = handed.mask;
    move_tls_to_ldt();
    end_creation();
    real_syscall(SYS_rt_sigprocmask, SIG_SETMASK, (long)&mask, 0, 8, 0, 0);
    return routine(argument);
}

int pthread_create(void *thread, const void *attr, start_routine routine, void *argument)
{
    if (!mended_threads)
        return real_pthread_create(thread, attr, routine, argument);
    sigset all, mask;
    for (int i = 0; i < 32; ++i)
        all.bits[i] = ~0u;
    while (__atomic_exchange_n(&creating, 1, __ATOMIC_ACQUIRE))
        sched_yield();
    real_syscall(SYS_rt_sigprocmask, SIG_BLOCK, (long)&all, (long)&mask, 8, 0, 0);
    handed.routine = routine;
    handed.argument = argument;
    handed.mask = mask;
    u32 own = read_gs();
    struct user_desc desc = tls_descriptor(gdt_tls_selector >> 3, thread_pointer());
    real_syscall(SYS_set_thread_area, (long)&desc, 0, 0, 0, 0, 0);
    load_gs(gdt_tls_selector);
    int result = real_pthread_create(thread, attr, start_mended, 0);
    load_gs(own);
    if (result != 0)
        end_creation();
    real_syscall(SYS_rt_sigprocmask, SIG_SETMASK, (long)&mask, 0, 8, 0, 0);
    return result;
}

/* Wine's probe for a GDT entry of its own for %fs. */
long syscall(long number, long a, long b, long c, long d, long e, long f)
{
    if (number == SYS_set_thread_area) {
        *__errno_location() = ENOSYS;
        return -1;
    }
    return real_syscall(number, a, b, c, d, e, f);
}

__attribute__((constructor)) static void mend_init(void)
{
    /* qemu sets it again for each emulated child (QEMU_SET_ENV); a native
     * child, such as the wineserver, would only complain of its class. */
    unsetenv("LD_PRELOAD");
    real_mmap = dlsym(RTLD_NEXT, "mmap");
    real_mmap64 = dlsym(RTLD_NEXT, "mmap64");
    real_syscall = dlsym(RTLD_NEXT, "syscall");
    real_sigaction = dlsym(RTLD_NEXT, "sigaction");
    real_pthread_create = dlsym(RTLD_NEXT, "pthread_create");
    u32 gs = read_gs();
    /* A GDT TLS entry (glibc's, set up before any other thread), else nothing to mend. */
    if (!(gs & 4) && (gs >> 3) != 0 && pthread_key_create(&entry_key, give_back_entry) == 0) {
        gdt_tls_selector = gs;
        mended_threads = move_tls_to_ldt() == 0;
    }
}
