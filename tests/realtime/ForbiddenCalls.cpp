/*
 * Makes one forbidden call per function, each as small as possible and built to return almost at
 * once. Everything passes through a State: a setup function stores a pointer or descriptor in it,
 * the call uses or replaces it, and releaseAll frees what is left. Calls that release something
 * therefore clear their field, so that nothing is freed twice. Locks and conditions are
 * function-local statics and need no setup.
 */
#include "ForbiddenCalls.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace forbidden
{
namespace
{
// Keeps the compiler from dropping an allocation whose result is unused.
void* volatile sink;

// Zero on the realtime clock is the start of 1970, so a timed wait with this deadline has already
// expired.
timespec pastDeadline()
{
    return timespec { 0, 0 };
}
} // namespace

void allocateBlock(State& s)
{
    s.block = std::malloc(64);
}

void allocateObject(State& s)
{
    s.object = new int(1);
}

void allocateArray(State& s)
{
    s.array = new int[16];
}

void allocateAligned(State& s)
{
    // Memory from the aligned operator new has to go back through the matching aligned delete.
    // Only callAlignedDelete does that, so this setup belongs to that call.
    s.block = ::operator new(256, std::align_val_t(64));
}

void openDevNull(State& s)
{
    s.fd = ::open("/dev/null", O_WRONLY);
}

void openDevZero(State& s)
{
    s.fd = ::open("/dev/zero", O_RDONLY);
}

// Works for any mix of filled and empty fields, because free and delete accept null. Resetting the
// State makes a second call harmless.
void releaseAll(State& s)
{
    std::free(s.block);
    delete s.object;
    delete[] s.array;
    // Descriptor 0 is valid, so -1 stands for none.
    if (s.fd >= 0)
        ::close(s.fd);
    s = State {};
}

void callMalloc(State& s)
{
    s.block = std::malloc(64);
}

void callCalloc(State& s)
{
    s.block = std::calloc(8, 8);
}

void callRealloc(State& s)
{
    // Growing from 64 to 4096 bytes; the old pointer is replaced because the block may have moved.
    s.block = std::realloc(s.block, 4096);
}

void callAlignedAlloc(State& s)
{
    s.block = std::aligned_alloc(64, 256);
}

void callPosixMemalign(State& s)
{
    // After a failure the pointer's value cannot be relied on, so it is set to null before
    // releaseAll gets to free it.
    if (posix_memalign(&s.block, 64, 256) != 0)
        s.block = nullptr;
}

void callMemalign(State& s)
{
    s.block = memalign(64, 256);
}

void callNew(State& s)
{
    s.object = new int(2);
}

void callNewArray(State& s)
{
    s.array = new int[32];
}

void callNewNothrow(State& s)
{
    s.object = new (std::nothrow) int(3);
}

void callNewAligned(State&)
{
    // 128 bytes is beyond the alignment plain operator new provides, so the compiler picks the
    // overload that takes an alignment.
    struct alignas(128) Wide
    {
        float lanes[32];
    };
    auto* w = new Wide();
    sink = w;
    // The release is checked by its own case.
    ::operator delete(w, std::align_val_t(128));
}

void growStdString(State&)
{
    // The growth happens inside the C++ runtime's own code.
    std::string text("audio");
    // 5 plus 200 characters no longer fit the string's internal buffer, so the append has to
    // allocate.
    text.append(200, 'x');
    sink = text.data();
}

void growStdVector(State&)
{
    std::vector<float> v;
    // An empty vector has no capacity, so the first element already allocates.
    v.push_back(1.0f);
    sink = v.data();
}

void callFree(State& s)
{
    std::free(s.block);
    s.block = nullptr;
}

void callDelete(State& s)
{
    delete s.object;
    s.object = nullptr;
}

void callDeleteArray(State& s)
{
    delete[] s.array;
    s.array = nullptr;
}

void callSizedDelete(State& s)
{
    ::operator delete(s.object, sizeof(int));
    s.object = nullptr;
}

void callAlignedDelete(State& s)
{
    ::operator delete(s.block, std::align_val_t(64));
    s.block = nullptr;
}

void lockStdMutex(State&)
{
    static std::mutex m;
    // Nobody else holds the mutex, so this returns at once; the call is counted even without
    // contention.
    m.lock();
    m.unlock();
}

void tryLockMutex(State&)
{
    static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    if (pthread_mutex_trylock(&m) == 0)
        pthread_mutex_unlock(&m);
}

void timedLockMutex(State&)
{
    static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    const auto deadline = pastDeadline();
    // The mutex is free, so it is acquired although the deadline has passed, and then has to be
    // unlocked.
    if (pthread_mutex_timedlock(&m, &deadline) == 0)
        pthread_mutex_unlock(&m);
}

void lockSharedMutex(State&)
{
    static std::shared_mutex m;
    m.lock_shared();
    m.unlock_shared();
}

void waitOnCondition(State&)
{
    // A real wait: another thread keeps signalling until this one has woken.
    static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    static pthread_cond_t c = PTHREAD_COND_INITIALIZER;
    std::atomic<bool> woken { false };
    // Locked before the signaller starts, so its first signal cannot come before the wait below,
    // which gives the mutex up.
    pthread_mutex_lock(&m);
    std::thread signaller([&] {
        while (!woken)
        {
            pthread_mutex_lock(&m);
            pthread_cond_signal(&c);
            pthread_mutex_unlock(&m);
            std::this_thread::yield();
        }
    });
    pthread_cond_wait(&c, &m);
    woken = true;
    // Must come before the join: the signaller may be waiting for this mutex and would never
    // finish.
    pthread_mutex_unlock(&m);
    signaller.join();
}

void timedWaitOnCondition(State&)
{
    static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    static pthread_cond_t c = PTHREAD_COND_INITIALIZER;
    const auto deadline = pastDeadline();
    pthread_mutex_lock(&m);
    // Times out, yet returns with the mutex held again, so the unlock is needed either way.
    pthread_cond_timedwait(&c, &m, &deadline);
    pthread_mutex_unlock(&m);
}

void waitForOnStdCondition(State&)
{
    static std::mutex m;
    static std::condition_variable c;
    std::unique_lock<std::mutex> lock(m);
    c.wait_for(lock, std::chrono::microseconds(1));
}

void waitOnFutex(State&)
{
    // The word differs from the expected value, so the wait returns at once.
    static int word = 0;
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);
}

void callWrite(State& s)
{
    const char byte = 0;
    if (::write(s.fd, &byte, 1) < 0)
        sink = nullptr;
}

void callRead(State& s)
{
    char byte = 0;
    if (::read(s.fd, &byte, 1) < 0)
        sink = nullptr;
}

void callOpen(State& s)
{
    s.fd = ::open("/dev/null", O_RDONLY);
}

void callOpenat(State& s)
{
    // The path is absolute, so AT_FDCWD has no influence on it.
    s.fd = ::openat(AT_FDCWD, "/dev/null", O_RDONLY);
}

void callUsleep(State&)
{
    ::usleep(1);
}

void callNanosleep(State&)
{
    // 1000 ns, one microsecond.
    const timespec shortWhile { 0, 1000 };
    ::nanosleep(&shortWhile, nullptr);
}

void callClockNanosleep(State&)
{
    const timespec shortWhile { 0, 1000 };
    ::clock_nanosleep(CLOCK_MONOTONIC, 0, &shortWhile, nullptr);
}

void callThisThreadSleepFor(State&)
{
    std::this_thread::sleep_for(std::chrono::microseconds(1));
}

void callPoll(State&)
{
    ::poll(nullptr, 0, 0);
}
} // namespace forbidden
