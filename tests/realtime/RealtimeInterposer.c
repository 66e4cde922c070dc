// Replacements for the C library calls an audio thread must never make:
// heap allocation and release, mutex and condition-variable waits, and the
// system calls that can block. Linked into the test executable, which exports
// them (ENABLE_EXPORTS), so they take the place of the C library's functions
// for every shared object in the process, the plug-in module included.
//
// Each replacement forwards to the C library. A call made on a thread while
// it is inside a marked audio region (see RealtimeCheck.h) is counted and
// the first few are recorded with a backtrace.
//
// Out of reach: calls the C library makes to itself (fopen's open, usleep's
// nanosleep, the futex inside pthread_mutex_lock) never pass through these
// symbols, and neither do raw system-call instructions; only the public entry
// points are seen. A futex wait made through syscall() is caught.
#undef _FORTIFY_SOURCE
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "RealtimeInterposer.h"

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The C library's allocator under its own names: the replacements forward to
// these without a symbol lookup, so nothing allocates before it can allocate.
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void __libc_free(void* pointer);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void* __libc_valloc(size_t size);
extern void* __libc_pvalloc(size_t size);

static _Thread_local int inAudioRegion;
static _Thread_local int inHook;

static atomic_ullong counts[tarn6_rt_kind_count];
static atomic_int recordedViolations;
static atomic_flag recording = ATOMIC_FLAG_INIT;
static tarn6_rt_violation violations[TARN6_RT_MAX_RECORDED];

void tarn6_rt_enter_audio_region(void)
{
    inAudioRegion = 1;
}

void tarn6_rt_leave_audio_region(void)
{
    inAudioRegion = 0;
}

int tarn6_rt_in_audio_region(void)
{
    return inAudioRegion;
}

void tarn6_rt_note(tarn6_rt_kind kind, const char* function)
{
    if (!inAudioRegion || inHook)
        return;
    inHook = 1;
    atomic_fetch_add(&counts[kind], 1);

    // One record per distinct call site: the same call made on every block is
    // one record with its number of occurrences.
    // backtrace() was warmed up at start, so it does not load anything here.
    void* frames[TARN6_RT_MAX_FRAMES];
    const int depth = backtrace(frames, TARN6_RT_MAX_FRAMES);
    while (atomic_flag_test_and_set_explicit(&recording, memory_order_acquire))
    {
    }
    const int n = atomic_load(&recordedViolations);
    int found = 0;
    for (int i = 0; i < n && !found; ++i)
        if (violations[i].kind == kind && violations[i].depth == depth
            && memcmp(violations[i].frames, frames, sizeof(void*) * (size_t) depth) == 0)
        {
            ++violations[i].occurrences;
            found = 1;
        }
    if (!found && n < TARN6_RT_MAX_RECORDED)
    {
        tarn6_rt_violation* v = &violations[n];
        v->kind = kind;
        v->function = function;
        v->depth = depth;
        v->occurrences = 1;
        memcpy(v->frames, frames, sizeof(void*) * (size_t) depth);
        atomic_store(&recordedViolations, n + 1);
    }
    atomic_flag_clear_explicit(&recording, memory_order_release);
    inHook = 0;
}

unsigned long long tarn6_rt_count(tarn6_rt_kind kind)
{
    return atomic_load(&counts[kind]);
}

int tarn6_rt_recorded(const tarn6_rt_violation** first)
{
    *first = violations;
    return atomic_load(&recordedViolations);
}

void tarn6_rt_reset(void)
{
    for (int k = 0; k < tarn6_rt_kind_count; ++k)
        atomic_store(&counts[k], 0);
    atomic_store(&recordedViolations, 0);
}

// The first call of backtrace() loads the unwinder, which allocates.
__attribute__((constructor)) static void warmUpBacktrace(void)
{
    void* frames[4];
    backtrace(frames, 4);
}

// ---- Heap -------------------------------------------------------------------

void* malloc(size_t size)
{
    tarn6_rt_note(tarn6_rt_allocation, "malloc");
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    tarn6_rt_note(tarn6_rt_allocation, "calloc");
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    tarn6_rt_note(tarn6_rt_allocation, "realloc");
    return __libc_realloc(pointer, size);
}

void* reallocarray(void* pointer, size_t count, size_t size)
{
    tarn6_rt_note(tarn6_rt_allocation, "reallocarray");
    size_t total;
    if (__builtin_mul_overflow(count, size, &total))
    {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(pointer, total);
}

void free(void* pointer)
{
    // free(NULL) does nothing and is safe anywhere.
    if (pointer != NULL)
        tarn6_rt_note(tarn6_rt_deallocation, "free");
    __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size)
{
    tarn6_rt_note(tarn6_rt_allocation, "memalign");
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    tarn6_rt_note(tarn6_rt_allocation, "aligned_alloc");
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    tarn6_rt_note(tarn6_rt_allocation, "posix_memalign");
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == NULL)
        return ENOMEM;
    *result = p;
    return 0;
}

void* valloc(size_t size)
{
    tarn6_rt_note(tarn6_rt_allocation, "valloc");
    return __libc_valloc(size);
}

void* pvalloc(size_t size)
{
    tarn6_rt_note(tarn6_rt_allocation, "pvalloc");
    return __libc_pvalloc(size);
}

void* tarn6_rt_libc_malloc(size_t size)
{
    return __libc_malloc(size);
}

void* tarn6_rt_libc_memalign(size_t alignment, size_t size)
{
    return __libc_memalign(alignment, size);
}

void tarn6_rt_libc_free(void* pointer)
{
    __libc_free(pointer);
}

// ---- Forwarding through the dynamic linker -----------------------------------

// The next definition of each symbol after this executable's. All are looked
// up at start, before any thread is marked, so that the dynamic linker never
// runs inside an audio region on the checker's behalf. The condition-variable
// calls exist in two versions; an unversioned lookup may give the old one, so
// those name the current version.
enum Next
{
    next_pthread_mutex_lock,
    next_pthread_mutex_trylock,
    next_pthread_mutex_timedlock,
    next_pthread_mutex_clocklock,
    next_pthread_rwlock_rdlock,
    next_pthread_rwlock_wrlock,
    next_pthread_cond_wait,
    next_pthread_cond_timedwait,
    next_pthread_cond_clockwait,
    next_read,
    next_write,
    next_open,
    next_open64,
    next_openat,
    next_openat64,
    next_usleep,
    next_sleep,
    next_nanosleep,
    next_clock_nanosleep,
    next_poll,
    next_syscall,
    next_count
};

static const struct
{
    const char* name;
    const char* version;
} nextNames[next_count] = {
    { "pthread_mutex_lock", NULL },
    { "pthread_mutex_trylock", NULL },
    { "pthread_mutex_timedlock", NULL },
    { "pthread_mutex_clocklock", NULL },
    { "pthread_rwlock_rdlock", NULL },
    { "pthread_rwlock_wrlock", NULL },
    { "pthread_cond_wait", "GLIBC_2.3.2" },
    { "pthread_cond_timedwait", "GLIBC_2.3.2" },
    { "pthread_cond_clockwait", NULL },
    { "read", NULL },
    { "write", NULL },
    { "open", NULL },
    { "open64", NULL },
    { "openat", NULL },
    { "openat64", NULL },
    { "usleep", NULL },
    { "sleep", NULL },
    { "nanosleep", NULL },
    { "clock_nanosleep", NULL },
    { "poll", NULL },
    { "syscall", NULL },
};

static void* _Atomic nextFunctions[next_count];

static void* nextSymbol(enum Next which)
{
    void* f = atomic_load_explicit(&nextFunctions[which], memory_order_acquire);
    if (f == NULL)
    {
        // Only a call made before the constructor below ran gets here.
        const int wasInHook = inHook;
        inHook = 1;
        f = nextNames[which].version != NULL ? dlvsym(RTLD_NEXT, nextNames[which].name, nextNames[which].version)
                                             : dlsym(RTLD_NEXT, nextNames[which].name);
        inHook = wasInHook;
        if (f == NULL)
            abort();
        atomic_store_explicit(&nextFunctions[which], f, memory_order_release);
    }
    return f;
}

__attribute__((constructor)) static void lookUpNextSymbols(void)
{
    for (int i = 0; i < next_count; ++i)
        nextSymbol((enum Next) i);
}

#define NEXT(name) __typeof__(&name) const next = (__typeof__(&name)) nextSymbol(next_##name)

// ---- Locks and waits -----------------------------------------------------------

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    NEXT(pthread_mutex_lock);
    tarn6_rt_note(tarn6_rt_lock, "pthread_mutex_lock");
    return next(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    NEXT(pthread_mutex_trylock);
    tarn6_rt_note(tarn6_rt_lock, "pthread_mutex_trylock");
    return next(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* deadline)
{
    NEXT(pthread_mutex_timedlock);
    tarn6_rt_note(tarn6_rt_lock, "pthread_mutex_timedlock");
    return next(mutex, deadline);
}

int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline)
{
    NEXT(pthread_mutex_clocklock);
    tarn6_rt_note(tarn6_rt_lock, "pthread_mutex_clocklock");
    return next(mutex, clock, deadline);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    NEXT(pthread_rwlock_rdlock);
    tarn6_rt_note(tarn6_rt_lock, "pthread_rwlock_rdlock");
    return next(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    NEXT(pthread_rwlock_wrlock);
    tarn6_rt_note(tarn6_rt_lock, "pthread_rwlock_wrlock");
    return next(lock);
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    NEXT(pthread_cond_wait);
    tarn6_rt_note(tarn6_rt_lock, "pthread_cond_wait");
    return next(condition, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* deadline)
{
    NEXT(pthread_cond_timedwait);
    tarn6_rt_note(tarn6_rt_lock, "pthread_cond_timedwait");
    return next(condition, mutex, deadline);
}

int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* deadline)
{
    NEXT(pthread_cond_clockwait);
    tarn6_rt_note(tarn6_rt_lock, "pthread_cond_clockwait");
    return next(condition, mutex, clock, deadline);
}

// ---- System calls that can block -------------------------------------------------

ssize_t read(int fd, void* buffer, size_t count)
{
    NEXT(read);
    tarn6_rt_note(tarn6_rt_blocking_call, "read");
    return next(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    NEXT(write);
    tarn6_rt_note(tarn6_rt_blocking_call, "write");
    return next(fd, buffer, count);
}

// open's mode argument is there only when a file may be created.
static mode_t modeArgument(int flags, va_list args)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t) va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...)
{
    NEXT(open);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    tarn6_rt_note(tarn6_rt_blocking_call, "open");
    return next(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    NEXT(open64);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    tarn6_rt_note(tarn6_rt_blocking_call, "open64");
    return next(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...)
{
    NEXT(openat);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    tarn6_rt_note(tarn6_rt_blocking_call, "openat");
    return next(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...)
{
    NEXT(openat64);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    tarn6_rt_note(tarn6_rt_blocking_call, "openat64");
    return next(directory, path, flags, mode);
}

int usleep(useconds_t microseconds)
{
    NEXT(usleep);
    tarn6_rt_note(tarn6_rt_blocking_call, "usleep");
    return next(microseconds);
}

unsigned int sleep(unsigned int seconds)
{
    NEXT(sleep);
    tarn6_rt_note(tarn6_rt_blocking_call, "sleep");
    return next(seconds);
}

int nanosleep(const struct timespec* duration, struct timespec* remaining)
{
    NEXT(nanosleep);
    tarn6_rt_note(tarn6_rt_blocking_call, "nanosleep");
    return next(duration, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining)
{
    NEXT(clock_nanosleep);
    tarn6_rt_note(tarn6_rt_blocking_call, "clock_nanosleep");
    return next(clock, flags, duration, remaining);
}

int poll(struct pollfd* fds, nfds_t count, int timeoutMs)
{
    NEXT(poll);
    tarn6_rt_note(tarn6_rt_blocking_call, "poll");
    return next(fds, count, timeoutMs);
}

// syscall() passes up to six arguments on; a futex wait through it (as
// std::atomic::wait and libstdc++'s semaphores make) counts as a lock.
long syscall(long number, ...)
{
    NEXT(syscall);
    va_list args;
    va_start(args, number);
    long a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg(args, long);
    va_end(args);
    if (number == SYS_futex)
    {
        const int op = (int) a[1] & FUTEX_CMD_MASK;
        if (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET || op == FUTEX_LOCK_PI
#ifdef FUTEX_LOCK_PI2
            || op == FUTEX_LOCK_PI2
#endif
        )
            tarn6_rt_note(tarn6_rt_lock, "syscall(SYS_futex)");
    }
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
