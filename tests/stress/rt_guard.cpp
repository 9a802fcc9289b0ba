// The real-time guard: a library loaded with LD_PRELOAD into the stress host. While a thread is
// inside a guarded call (the host marks process, flush, reset and start_processing), every
// allocation, free, lock, wait, sleep, file or stdio call it makes through the C library is a
// violation, and so is any system call at all, caught at the kernel boundary with syscall user
// dispatch where the kernel offers it. Violations are counted; the first is printed with a
// backtrace. The guard never changes what a call does: it reports, then forwards.
#include "tests/stress/rt_guard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#ifndef PR_SET_SYSCALL_USER_DISPATCH
// Fallback values, used only when the system headers predate syscall user dispatch.
#define PR_SET_SYSCALL_USER_DISPATCH 59
#define PR_SYS_DISPATCH_OFF 0
#define PR_SYS_DISPATCH_ON 1
#define SYSCALL_DISPATCH_FILTER_ALLOW 0
#define SYSCALL_DISPATCH_FILTER_BLOCK 1
#endif

// The guard's own system calls: a generic six-argument call and a signal restorer. Syscall user
// dispatch lets system calls from this code range through, so the SIGSYS handler can carry out
// the call it intercepted and return. The restorer has the exact bytes of the C library's, so
// unwinders recognise the signal frame and the backtrace reaches the plug-in.
asm(R"(
    .text
    .p2align 4
    .globl trvl_guard_region_start
    .hidden trvl_guard_region_start
trvl_guard_region_start:
    .globl trvl_guard_syscall6
    .hidden trvl_guard_syscall6
    .type trvl_guard_syscall6, @function
trvl_guard_syscall6:
    movq %rdi, %rax
    movq %rsi, %rdi
    movq %rdx, %rsi
    movq %rcx, %rdx
    movq %r8, %r10
    movq %r9, %r8
    movq 8(%rsp), %r9
    syscall
    ret
    .size trvl_guard_syscall6, .-trvl_guard_syscall6
    .globl trvl_guard_restore
    .hidden trvl_guard_restore
    .type trvl_guard_restore, @function
trvl_guard_restore:
    movq $15, %rax
    syscall
    hlt
    .size trvl_guard_restore, .-trvl_guard_restore
    .globl trvl_guard_region_end
    .hidden trvl_guard_region_end
trvl_guard_region_end:
)");

extern "C" {
// Implemented in the asm block above; the region symbols bracket both routines and give the code
// range handed to prctl.
long trvl_guard_syscall6(long nr, long a, long b, long c, long d, long e, long f);
void trvl_guard_restore();
extern char trvl_guard_region_start[];
extern char trvl_guard_region_end[];

// glibc's own allocator entry points: forwarding to them needs no dlsym, which itself allocates.
void* __libc_malloc(size_t);
// Like __libc_malloc above, these are called directly by the replacements below, so allocating
// never needs a symbol lookup.
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
void __libc_free(void*);
}

namespace {

// Initial-exec: reading these never allocates, whatever thread asks.
__attribute__((tls_model("initial-exec"))) thread_local const char* tInside = nullptr;
// Set while report runs, so the calls report itself makes pass check without being counted again.
__attribute__((tls_model("initial-exec"))) thread_local int tReporting = 0;
// The byte the kernel reads on every system call once dispatch is on for this thread: BLOCK raises
// SIGSYS, ALLOW lets the call through. Its address goes to prctl, so each thread needs its own.
__attribute__((tls_model("initial-exec"))) thread_local char tSelector = SYSCALL_DISPATCH_FILTER_ALLOW;
// Dispatch is switched on per thread, so each thread records whether its own prctl succeeded.
__attribute__((tls_model("initial-exec"))) thread_local bool tDispatchOn = false;

// Shared by all threads, so increments are atomic.
std::atomic<long> gViolations{0};
// Written once by Startup during library load, then only read.
bool gDispatch = false;

// Violations past this count are still counted but not printed.
constexpr long kPrintedViolations = 20;

// Writes to descriptor 2 through the stub inside the allowed region, so it neither traps nor
// reaches the interposed write.
void say(const char* text) {
    // Straight to the kernel: the guard's output must not pass through what it watches.
    trvl_guard_syscall6(SYS_write, 2, reinterpret_cast<long>(text), static_cast<long>(std::strlen(text)), 0,
                        0, 0);
}

const char* syscallName(long nr) {
    // Names only the calls listed; any other number prints as a generic phrase next to its number.
    switch (nr) {
    case SYS_read:
        return "read";
    case SYS_write:
        return "write";
    case SYS_open:
        return "open";
    case SYS_openat:
        return "openat";
    case SYS_close:
        return "close";
    case SYS_mmap:
        return "mmap";
    case SYS_munmap:
        return "munmap";
    case SYS_mprotect:
        return "mprotect";
    case SYS_madvise:
        return "madvise";
    case SYS_brk:
        return "brk";
    case SYS_futex:
        return "futex";
    case SYS_nanosleep:
        return "nanosleep";
    case SYS_clock_nanosleep:
        return "clock_nanosleep";
    case SYS_sched_yield:
        return "sched_yield";
    case SYS_getpid:
        return "getpid";
    case SYS_getppid:
        return "getppid";
    case SYS_gettid:
        return "gettid";
    case SYS_ioctl:
        return "ioctl";
    case SYS_clock_gettime:
        return "clock_gettime";
    default:
        return "a system call";
    }
}

void report(const char* what, long syscallNumber) {
    // The reentry flag and selector ALLOW come first: snprintf and backtrace may allocate, write
    // or make system calls, and those must neither recount nor raise SIGSYS.
    tReporting = 1;
    const char selector = tSelector;
    tSelector = SYSCALL_DISPATCH_FILTER_ALLOW;
    // fetch_add returns the count before this one, so +1 is this violation's number: the third
    // violation sees n == 3 and is printed, the twenty-first is only counted.
    const long n = gViolations.fetch_add(1) + 1;
    if (n <= kPrintedViolations) {
        char line[256];
        // check passes -1, so a negative number marks an interposed library call and a
        // non-negative one a trapped system call.
        if (syscallNumber >= 0)
            std::snprintf(line, sizeof line, "rt-guard: system call %ld (%s) inside %s\n", syscallNumber,
                          what, tInside);
        else
            std::snprintf(line, sizeof line, "rt-guard: %s inside %s\n", what, tInside);
        say(line);
        // Only the very first violation gets a backtrace, written straight to descriptor 2.
        if (n == 1) {
            void* frames[64];
            const int depth = backtrace(frames, 64);
            backtrace_symbols_fd(frames, depth, 2);
        }
    }
    // Restoring the caller's selector keeps a trapped thread blocking further system calls after
    // the report.
    tSelector = selector;
    tReporting = 0;
}

inline void check(const char* what) {
    // Outside a guarded call tInside is null and nothing is checked; during a report the reentry
    // flag skips it.
    if (tInside && !tReporting) report(what, -1);
}

// The system call that syscall user dispatch stopped: report it, carry it out, hand back its result.
void onSigsys(int, siginfo_t* info, void* context) {
    // While the handler runs, its own calls must pass; the saved value is put back at the end so
    // the guarded code stays trapped.
    const char selector = tSelector;
    tSelector = SYSCALL_DISPATCH_FILTER_ALLOW;
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t* r = uc->uc_mcontext.gregs;
    // si_syscall holds the number of the call the kernel stopped.
    const long nr = info->si_syscall;
    if (tInside && !tReporting) report(syscallName(nr), nr);
    // Carries the call out with the interrupted code's arguments in the kernel's register order
    // rdi, rsi, rdx, r10, r8, r9, and stores the result in the saved rax, so after the handler
    // returns the code sees an ordinary system call result.
    r[REG_RAX] =
        trvl_guard_syscall6(nr, r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8], r[REG_R9]);
    tSelector = selector;
}

// The layout the rt_sigaction system call expects, which differs from the C library's struct
// sigaction; the mask is one 64-bit word.
struct KernelSigaction {
    void (*handler)(int, siginfo_t*, void*);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};

void installSigsysHandler() {
    // Not through sigaction(): the C library would put its own restorer, outside the region
    // that may make system calls, on the way back.
    KernelSigaction action{};
    action.handler = onSigsys;
    // With the restorer flag the kernel returns from the handler through action.restorer, the
    // routine inside the allowed region.
    action.flags = SA_SIGINFO | 0x04000000 /* SA_RESTORER */;
    action.restorer = trvl_guard_restore;
    action.mask = 0;
    // Dispatch counts as available only if the handler went in and a prctl turning dispatch off
    // succeeded, which tests kernel support without switching it on. The 8 passed to rt_sigaction
    // is the byte size of the mask field.
    gDispatch =
        trvl_guard_syscall6(SYS_rt_sigaction, SIGSYS, reinterpret_cast<long>(&action), 0, 8, 0, 0) == 0 &&
        prctl(PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_OFF, 0, 0, 0) == 0;
}

// RTLD_NEXT finds the next definition after this library in lookup order, which is the one each
// replacement forwards to.
template <typename F> F next(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

// Everything forwarded is looked up before main, never inside a guarded call; a call that
// comes before this library's own start-up looks its target up then.
#define TRVL_NEXT(name) decltype(&::name) next_##name = next<decltype(&::name)>(#name)
// Fills an empty slot on first use, for calls that arrive before this library's namespace-scope
// initializers have run.
template <typename F> F resolved(F& slot, const char* name) {
    if (!slot) slot = next<F>(name);
    return slot;
}
#define FWD(name) resolved(next_##name, #name)
// Each line defines next_<name>, typed like the C library function and resolved during static
// initialization.
TRVL_NEXT(pthread_mutex_lock);
TRVL_NEXT(pthread_mutex_trylock);
TRVL_NEXT(pthread_mutex_timedlock);
TRVL_NEXT(pthread_rwlock_rdlock);
TRVL_NEXT(pthread_rwlock_wrlock);
TRVL_NEXT(pthread_rwlock_tryrdlock);
TRVL_NEXT(pthread_rwlock_trywrlock);
TRVL_NEXT(pthread_spin_lock);
TRVL_NEXT(pthread_cond_wait);
TRVL_NEXT(pthread_cond_timedwait);
TRVL_NEXT(pthread_cond_signal);
TRVL_NEXT(pthread_cond_broadcast);
TRVL_NEXT(pthread_join);
TRVL_NEXT(sem_wait);
TRVL_NEXT(sem_timedwait);
TRVL_NEXT(sem_post);
TRVL_NEXT(sleep);
TRVL_NEXT(usleep);
TRVL_NEXT(nanosleep);
TRVL_NEXT(clock_nanosleep);
TRVL_NEXT(sched_yield);
TRVL_NEXT(read);
TRVL_NEXT(write);
TRVL_NEXT(pread);
TRVL_NEXT(pwrite);
TRVL_NEXT(readv);
TRVL_NEXT(writev);
TRVL_NEXT(close);
TRVL_NEXT(lseek);
TRVL_NEXT(fstat);
TRVL_NEXT(stat);
TRVL_NEXT(mmap);
TRVL_NEXT(munmap);
TRVL_NEXT(mprotect);
TRVL_NEXT(madvise);
TRVL_NEXT(fopen);
TRVL_NEXT(fclose);
TRVL_NEXT(fread);
TRVL_NEXT(fwrite);
TRVL_NEXT(fputs);
TRVL_NEXT(fputc);
TRVL_NEXT(puts);
TRVL_NEXT(fflush);
TRVL_NEXT(vfprintf);
using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using SyscallFn = long (*)(long, ...);
// open, openat and syscall are variadic, so their pointer types are spelled out by hand.
OpenFn next_open = next<OpenFn>("open");
OpenFn next_open64 = next<OpenFn>("open64");
OpenatFn next_openat = next<OpenatFn>("openat");
SyscallFn next_syscall = next<SyscallFn>("syscall");

struct Startup {
    Startup() {
        // backtrace loads its unwinder on first use, which allocates: do that now.
        void* frames[4];
        backtrace(frames, 4);
        // Runs during library load, so gDispatch is settled before main starts.
        installSigsysHandler();
    }
} startup;

} // namespace

extern "C" {

__attribute__((visibility("default"))) void trvl_rt_guard_enter(const char* where) {
    // The first entry on each thread with dispatch available turns it on for that thread, giving
    // the allowed code range and the address of tSelector; later entries skip the prctl.
    if (gDispatch && !tDispatchOn) {
        const auto start = reinterpret_cast<unsigned long>(trvl_guard_region_start);
        const auto length = static_cast<unsigned long>(trvl_guard_region_end - trvl_guard_region_start);
        tDispatchOn = prctl(PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_ON, start, length, &tSelector) == 0;
    }
    tInside = where;
    // Setting tInside before BLOCK means any trapped call is reported with the guarded call's
    // name; without dispatch only the interposed library functions catch violations.
    if (tDispatchOn) tSelector = SYSCALL_DISPATCH_FILTER_BLOCK;
}

__attribute__((visibility("default"))) void trvl_rt_guard_leave() {
    // Dispatch stays on for the thread; ALLOW is what lets its calls through until the next
    // guarded call.
    tSelector = SYSCALL_DISPATCH_FILTER_ALLOW;
    tInside = nullptr;
}

// The total over all threads, including violations past the printed limit.
__attribute__((visibility("default"))) long trvl_rt_guard_violations() { return gViolations.load(); }

__attribute__((visibility("default"))) int trvl_rt_guard_catches_syscalls() { return gDispatch ? 1 : 0; }

// ---- allocation ----

void* malloc(size_t n) {
    // Forwarding to __libc_malloc rather than a looked-up pointer keeps malloc usable before
    // start-up and inside dlsym.
    check("malloc");
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    check("calloc");
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    check("realloc");
    return __libc_realloc(p, n);
}
void* reallocarray(void* p, size_t n, size_t size) {
    check("reallocarray");
    size_t bytes = 0;
    // Refuses products that overflow: n = 2^63 with size 2 gives ENOMEM and null instead of a
    // small block.
    if (__builtin_mul_overflow(n, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, bytes);
}
void free(void* p) {
    check("free");
    __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
    check("memalign");
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    check("aligned_alloc");
    // aligned_alloc goes to the same glibc memalign entry point.
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    check("posix_memalign");
    // Alignment must be a power of two and a multiple of the pointer size: with 8-byte pointers,
    // 24 and 4 both give EINVAL and out is left unchanged.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, n);
    // A null result for a zero size is success and is stored in out.
    if (!p && n) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t n) {
    check("valloc");
    return __libc_valloc(n);
}
void* pvalloc(size_t n) {
    check("pvalloc");
    return __libc_pvalloc(n);
}

// ---- locks and waits ----

int pthread_mutex_lock(pthread_mutex_t* m) {
    check("pthread_mutex_lock");
    // Each replacement below follows this pattern: count the call if guarded, then forward with
    // the same arguments and return the real result.
    return FWD(pthread_mutex_lock)(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    // Try-locks count too, though they never block.
    check("pthread_mutex_trylock");
    return FWD(pthread_mutex_trylock)(m);
}
int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t) {
    check("pthread_mutex_timedlock");
    return FWD(pthread_mutex_timedlock)(m, t);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    check("pthread_rwlock_rdlock");
    return FWD(pthread_rwlock_rdlock)(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    check("pthread_rwlock_wrlock");
    return FWD(pthread_rwlock_wrlock)(l);
}
int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) {
    check("pthread_rwlock_tryrdlock");
    return FWD(pthread_rwlock_tryrdlock)(l);
}
int pthread_rwlock_trywrlock(pthread_rwlock_t* l) {
    check("pthread_rwlock_trywrlock");
    return FWD(pthread_rwlock_trywrlock)(l);
}
int pthread_spin_lock(pthread_spinlock_t* l) {
    check("pthread_spin_lock");
    return FWD(pthread_spin_lock)(l);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    check("pthread_cond_wait");
    return FWD(pthread_cond_wait)(c, m);
}
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t) {
    check("pthread_cond_timedwait");
    return FWD(pthread_cond_timedwait)(c, m, t);
}
int pthread_cond_signal(pthread_cond_t* c) {
    // Waking calls count as violations as well as waiting ones.
    check("pthread_cond_signal");
    return FWD(pthread_cond_signal)(c);
}
int pthread_cond_broadcast(pthread_cond_t* c) {
    check("pthread_cond_broadcast");
    return FWD(pthread_cond_broadcast)(c);
}
int pthread_join(pthread_t t, void** result) {
    check("pthread_join");
    return FWD(pthread_join)(t, result);
}
int sem_wait(sem_t* s) {
    check("sem_wait");
    return FWD(sem_wait)(s);
}
int sem_timedwait(sem_t* s, const struct timespec* t) {
    check("sem_timedwait");
    return FWD(sem_timedwait)(s, t);
}
int sem_post(sem_t* s) {
    check("sem_post");
    return FWD(sem_post)(s);
}

// ---- sleeping ----

unsigned int sleep(unsigned int s) {
    check("sleep");
    // Sleeping counts whatever the duration, zero included.
    return FWD(sleep)(s);
}
int usleep(useconds_t us) {
    check("usleep");
    return FWD(usleep)(us);
}
int nanosleep(const struct timespec* t, struct timespec* rest) {
    check("nanosleep");
    return FWD(nanosleep)(t, rest);
}
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* t, struct timespec* rest) {
    check("clock_nanosleep");
    return FWD(clock_nanosleep)(clock, flags, t, rest);
}
int sched_yield() {
    check("sched_yield");
    return FWD(sched_yield)();
}

// ---- files, stdio and other system calls ----

int open(const char* path, int flags, ...) {
    // Any file open inside a guarded call counts, whatever its flags.
    check("open");
    va_list a;
    va_start(a, flags);
    const auto mode = static_cast<mode_t>(va_arg(a, unsigned int));
    va_end(a);
    return FWD(open)(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    check("open64");
    va_list a;
    va_start(a, flags);
    const auto mode = static_cast<mode_t>(va_arg(a, unsigned int));
    va_end(a);
    return FWD(open64)(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    check("openat");
    va_list a;
    va_start(a, flags);
    const auto mode = static_cast<mode_t>(va_arg(a, unsigned int));
    va_end(a);
    return FWD(openat)(dir, path, flags, mode);
}
ssize_t read(int fd, void* buffer, size_t n) {
    check("read");
    return FWD(read)(fd, buffer, n);
}
ssize_t write(int fd, const void* buffer, size_t n) {
    check("write");
    return FWD(write)(fd, buffer, n);
}
ssize_t pread(int fd, void* buffer, size_t n, off_t at) {
    check("pread");
    return FWD(pread)(fd, buffer, n, at);
}
ssize_t pwrite(int fd, const void* buffer, size_t n, off_t at) {
    check("pwrite");
    return FWD(pwrite)(fd, buffer, n, at);
}
ssize_t readv(int fd, const struct iovec* v, int n) {
    check("readv");
    return FWD(readv)(fd, v, n);
}
ssize_t writev(int fd, const struct iovec* v, int n) {
    check("writev");
    return FWD(writev)(fd, v, n);
}
int close(int fd) {
    check("close");
    return FWD(close)(fd);
}
off_t lseek(int fd, off_t at, int whence) {
    check("lseek");
    return FWD(lseek)(fd, at, whence);
}
int fstat(int fd, struct stat* s) {
    check("fstat");
    return FWD(fstat)(fd, s);
}
int stat(const char* path, struct stat* s) {
    check("stat");
    return FWD(stat)(path, s);
}
void* mmap(void* at, size_t n, int prot, int flags, int fd, off_t offset) {
    check("mmap");
    return FWD(mmap)(at, n, prot, flags, fd, offset);
}
int munmap(void* at, size_t n) {
    check("munmap");
    return FWD(munmap)(at, n);
}
int mprotect(void* at, size_t n, int prot) {
    check("mprotect");
    return FWD(mprotect)(at, n, prot);
}
int madvise(void* at, size_t n, int advice) {
    check("madvise");
    return FWD(madvise)(at, n, advice);
}
long syscall(long nr, ...) {
    check("syscall");
    va_list a;
    va_start(a, nr);
    long x[6];
    // The variadic list carries no count, so six long arguments are taken and passed on for every
    // call.
    for (long& v : x) v = va_arg(a, long);
    va_end(a);
    return FWD(syscall)(nr, x[0], x[1], x[2], x[3], x[4], x[5]);
}
FILE* fopen(const char* path, const char* mode) {
    check("fopen");
    return FWD(fopen)(path, mode);
}
int fclose(FILE* f) {
    check("fclose");
    return FWD(fclose)(f);
}
size_t fread(void* buffer, size_t size, size_t n, FILE* f) {
    check("fread");
    return FWD(fread)(buffer, size, n, f);
}
size_t fwrite(const void* buffer, size_t size, size_t n, FILE* f) {
    check("fwrite");
    return FWD(fwrite)(buffer, size, n, f);
}
int fputs(const char* s, FILE* f) {
    check("fputs");
    return FWD(fputs)(s, f);
}
int fputc(int c, FILE* f) {
    check("fputc");
    return FWD(fputc)(c, f);
}
int puts(const char* s) {
    check("puts");
    return FWD(puts)(s);
}
int fflush(FILE* f) {
    check("fflush");
    return FWD(fflush)(f);
}
int vfprintf(FILE* f, const char* format, va_list a) {
    check("vfprintf");
    return FWD(vfprintf)(f, format, a);
}
int fprintf(FILE* f, const char* format, ...) {
    check("fprintf");
    va_list a;
    va_start(a, format);
    // Forwards to the C library's vfprintf through the slot, not to the replacement above, so one
    // fprintf counts once.
    const int n = FWD(vfprintf)(f, format, a);
    va_end(a);
    return n;
}
int printf(const char* format, ...) {
    check("printf");
    va_list a;
    va_start(a, format);
    // printf goes to stdout through the same path, again counted once.
    const int n = FWD(vfprintf)(stdout, format, a);
    va_end(a);
    return n;
}

} // extern "C"
