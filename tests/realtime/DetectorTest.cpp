// The checker itself: every kind of forbidden call, made from a shared
// library as plug-in code would make it, is counted inside the audio region
// and only there.
#include "ForbiddenCalls.h"
#include "RealtimeCheck.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{
using forbidden::State;
using realtime::Kind;

// One row of the table: a call, the kind it must be counted as, and the setup it needs beforehand.
struct ForbiddenCall
{
    const char* name;
    Kind kind;
    // Often differs from the name, because library code ends in a lower-level function:
    // std::mutex::lock must show up as pthread_mutex_lock.
    const char* recordedAs; // the replacement that must have seen it
    void (*call)(State&);
    // Left null when the call needs nothing. Otherwise it runs outside the region and puts into
    // the State what the call will use up, such as the block that free releases.
    void (*prepare)(State&) = nullptr;
};

const std::vector<ForbiddenCall>& forbiddenCalls()
{
    using namespace forbidden;
    // Built once, on first use, and shared by the tests. Plain delete and sized delete expect the
    // same record, because the compiler passes the size along when it deletes an int. A realloc is
    // listed as an allocation.
    static const std::vector<ForbiddenCall> table {
        { "malloc", Kind::allocation, "malloc", callMalloc },
        { "calloc", Kind::allocation, "calloc", callCalloc },
        { "realloc", Kind::allocation, "realloc", callRealloc, allocateBlock },
        { "aligned_alloc", Kind::allocation, "aligned_alloc", callAlignedAlloc },
        { "posix_memalign", Kind::allocation, "posix_memalign", callPosixMemalign },
        { "memalign", Kind::allocation, "memalign", callMemalign },
        { "new", Kind::allocation, "operator new", callNew },
        { "new[]", Kind::allocation, "operator new[]", callNewArray },
        { "new(nothrow)", Kind::allocation, "operator new(nothrow)", callNewNothrow },
        { "new of an over-aligned type", Kind::allocation, "operator new(align)", callNewAligned },
        { "std::string growing inside the C++ runtime", Kind::allocation, "operator new", growStdString },
        { "std::vector::push_back", Kind::allocation, "operator new", growStdVector },
        { "free", Kind::deallocation, "free", callFree, allocateBlock },
        { "delete", Kind::deallocation, "operator delete(sized)", callDelete, allocateObject },
        { "delete[]", Kind::deallocation, "operator delete[]", callDeleteArray, allocateArray },
        { "sized delete", Kind::deallocation, "operator delete(sized)", callSizedDelete, allocateObject },
        { "aligned delete", Kind::deallocation, "operator delete(align)", callAlignedDelete, allocateAligned },
        { "std::mutex::lock", Kind::lock, "pthread_mutex_lock", lockStdMutex },
        { "pthread_mutex_trylock", Kind::lock, "pthread_mutex_trylock", tryLockMutex },
        { "pthread_mutex_timedlock", Kind::lock, "pthread_mutex_timedlock", timedLockMutex },
        { "std::shared_mutex::lock_shared", Kind::lock, "pthread_rwlock_rdlock", lockSharedMutex },
        { "pthread_cond_wait", Kind::lock, "pthread_cond_wait", waitOnCondition },
        { "pthread_cond_timedwait", Kind::lock, "pthread_cond_timedwait", timedWaitOnCondition },
        { "std::condition_variable::wait_for", Kind::lock, "pthread_cond_clockwait", waitForOnStdCondition },
        { "futex wait through syscall()", Kind::lock, "syscall(SYS_futex)", waitOnFutex },
        { "write", Kind::blockingCall, "write", callWrite, openDevNull },
        { "read", Kind::blockingCall, "read", callRead, openDevZero },
        { "open", Kind::blockingCall, "open", callOpen },
        { "openat", Kind::blockingCall, "openat", callOpenat },
        { "usleep", Kind::blockingCall, "usleep", callUsleep },
        { "nanosleep", Kind::blockingCall, "nanosleep", callNanosleep },
        { "clock_nanosleep", Kind::blockingCall, "clock_nanosleep", callClockNanosleep },
        { "std::this_thread::sleep_for", Kind::blockingCall, "nanosleep", callThisThreadSleepFor },
        { "poll", Kind::blockingCall, "poll", callPoll },
    };
    return table;
}

// Makes one call with a fresh State, inside an AudioRegion if marked is true and outside it
// otherwise, and returns the tally. The records themselves stay in place until the next reset, so
// a caller can still ask for recorded() or describeViolations() about this call.
realtime::Tally runOnce(const ForbiddenCall& c, bool marked)
{
    State s;
    if (c.prepare != nullptr)
        c.prepare(s);
    // Comes after the setup and directly before the call, so nothing left over from the previous
    // row can be mistaken for this one.
    realtime::reset();
    if (marked)
    {
        // Opened as late as possible and closed right after the call, which keeps the setup and
        // the release out of the count.
        realtime::AudioRegion region;
        c.call(s);
    }
    else
    {
        c.call(s);
    }
    // Taken before releaseAll, so the tally describes the call alone.
    const auto t = realtime::tally();
    forbidden::releaseAll(s);
    return t;
}

TEST(AudioThreadCheck, CountsEachForbiddenCallInsideTheRegion)
{
    for (const auto& c : forbiddenCalls())
    {
        SCOPED_TRACE(c.name);
        const auto t = runOnce(c, true);
        // At least one rather than exactly one, because some rows do more than their name says:
        // waiting on a condition also locks the mutex, for instance.
        EXPECT_GE(t[c.kind], 1u) << "not counted as " << realtime::kindName(c.kind);
        // The kind alone would not show which replacement caught the call. An operator new that
        // was only noticed as a malloc would pass the check above and fail here.
        EXPECT_TRUE(realtime::recorded(c.recordedAs)) << "expected a record of " << c.recordedAs << ", got:\n"
                                                      << realtime::describeViolations();
    }
}

TEST(AudioThreadCheck, CountsNothingOutsideTheRegion)
{
    for (const auto& c : forbiddenCalls())
    {
        SCOPED_TRACE(c.name);
        // The same calls with the same setup, so the region is the only difference from the test
        // before.
        EXPECT_EQ(runOnce(c, false).total(), 0u) << realtime::describeViolations();
    }
}

TEST(AudioThreadCheck, CountsNothingOtherThreadsDoWhileTheAudioThreadIsInside)
{
    // Two flags make the order certain: the calls start after the region is open and end before it
    // closes.
    std::atomic<bool> inside { false };
    std::atomic<bool> done { false };
    std::thread audio([&] {
        realtime::AudioRegion region;
        inside = true;
        // An empty spin on purpose. A sleep in here would be counted, because this thread is
        // inside the region.
        while (!done)
        {
        }
    });
    // Without this wait the calls below could be over before the region had opened, and the test
    // would prove nothing.
    while (!inside)
        std::this_thread::yield();

    // Clears what was recorded up to now, so the tally holds only what happens while both threads
    // are busy.
    realtime::reset();
    for (const auto& c : forbiddenCalls())
    {
        State s;
        if (c.prepare != nullptr)
            c.prepare(s);
        c.call(s);
        forbidden::releaseAll(s);
    }
    // Read while the audio thread is still spinning inside its region. Setting done first would
    // let the region close before the count was taken.
    const auto t = realtime::tally();
    done = true;
    audio.join();
    EXPECT_EQ(t.total(), 0u) << realtime::describeViolations();
}

TEST(AudioThreadCheck, RecordsWhereTheCallWasMade)
{
    State s;
    realtime::reset();
    {
        realtime::AudioRegion region;
        forbidden::callMalloc(s);
    }
    // Frees the block outside the region. It does not touch the records, so the text can be read
    // afterwards.
    forbidden::releaseAll(s);
    const auto text = realtime::describeViolations();
    EXPECT_NE(text.find("allocation: malloc"), std::string::npos) << text;
    // The record has to name the calling function as well, although that function sits in a shared
    // library and not in the test program.
    EXPECT_NE(text.find("forbidden::callMalloc"), std::string::npos) << text;
}

// Every replacement must be what the dynamic linker hands out for its name, or
// a module loaded later (a plug-in) would reach the C library's own function.
TEST(AudioThreadCheck, TheExecutableExportsEveryReplacement)
{
    // The C functions stand under their plain names. The entries starting with _Z are the C++
    // operators new and delete under their mangled names, the form in which dlsym looks symbols
    // up; the m in them is a 64-bit size_t.
    static const char* const names[] = { "malloc",
                                         "calloc",
                                         "realloc",
                                         "reallocarray",
                                         "free",
                                         "memalign",
                                         "aligned_alloc",
                                         "posix_memalign",
                                         "valloc",
                                         "pvalloc",
                                         "_Znwm",
                                         "_Znam",
                                         "_ZnwmRKSt9nothrow_t",
                                         "_ZnamRKSt9nothrow_t",
                                         "_ZnwmSt11align_val_t",
                                         "_ZnamSt11align_val_t",
                                         "_ZnwmSt11align_val_tRKSt9nothrow_t",
                                         "_ZnamSt11align_val_tRKSt9nothrow_t",
                                         "_ZdlPv",
                                         "_ZdaPv",
                                         "_ZdlPvm",
                                         "_ZdaPvm",
                                         "_ZdlPvRKSt9nothrow_t",
                                         "_ZdaPvRKSt9nothrow_t",
                                         "_ZdlPvSt11align_val_t",
                                         "_ZdaPvSt11align_val_t",
                                         "_ZdlPvmSt11align_val_t",
                                         "_ZdaPvmSt11align_val_t",
                                         "_ZdlPvSt11align_val_tRKSt9nothrow_t",
                                         "_ZdaPvSt11align_val_tRKSt9nothrow_t",
                                         "pthread_mutex_lock",
                                         "pthread_mutex_trylock",
                                         "pthread_mutex_timedlock",
                                         "pthread_mutex_clocklock",
                                         "pthread_rwlock_rdlock",
                                         "pthread_rwlock_wrlock",
                                         "pthread_cond_wait",
                                         "pthread_cond_timedwait",
                                         "pthread_cond_clockwait",
                                         "read",
                                         "write",
                                         "open",
                                         "open64",
                                         "openat",
                                         "openat64",
                                         "usleep",
                                         "sleep",
                                         "nanosleep",
                                         "clock_nanosleep",
                                         "poll",
                                         "syscall" };

    // Finds the module that holds tarn6_rt_note, which serves as the reference for the loop.
    // dladdr returns 0 when it cannot match an address.
    Dl_info self {};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&tarn6_rt_note), &self), 0);
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        // RTLD_DEFAULT searches in the default order, so this returns the first definition of the
        // name that the search meets.
        void* found = dlsym(RTLD_DEFAULT, name);
        // Stops the test at a missing name, as there would be no address to pass to dladdr.
        ASSERT_NE(found, nullptr);
        Dl_info where {};
        ASSERT_NE(dladdr(found, &where), 0);
        // Equal base addresses mean the same loaded module. If the executable did not export a
        // replacement, the search would go on to a library such as libc and the bases would
        // differ.
        EXPECT_EQ(where.dli_fbase, self.dli_fbase) << "resolves to " << where.dli_fname;
    }
}
} // namespace
