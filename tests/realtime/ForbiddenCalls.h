#pragma once

// Calls an audio thread must never make, one of each, compiled into a shared
// library of their own: the test program's replacements have to catch them
// there just as in a plug-in module or in the C++ runtime.
namespace forbidden
{
struct State
{
    void* block = nullptr;
    int* object = nullptr;
    int* array = nullptr;
    int fd = -1;
};

// Setting up and tearing down around a call, outside the checked region.
void allocateBlock(State& s);
void allocateObject(State& s);
void allocateArray(State& s);
void allocateAligned(State& s);
void openDevNull(State& s);
void openDevZero(State& s);
void releaseAll(State& s);

// The calls themselves.
void callMalloc(State& s);
void callCalloc(State& s);
void callRealloc(State& s);
void callAlignedAlloc(State& s);
void callPosixMemalign(State& s);
void callMemalign(State& s);
void callNew(State& s);
void callNewArray(State& s);
void callNewNothrow(State& s);
void callNewAligned(State& s);
void growStdString(State& s);
void growStdVector(State& s);

void callFree(State& s);
void callDelete(State& s);
void callDeleteArray(State& s);
void callSizedDelete(State& s);
void callAlignedDelete(State& s);

void lockStdMutex(State& s);
void tryLockMutex(State& s);
void timedLockMutex(State& s);
void lockSharedMutex(State& s);
void waitOnCondition(State& s);
void timedWaitOnCondition(State& s);
void waitForOnStdCondition(State& s);
void waitOnFutex(State& s);

void callWrite(State& s);
void callRead(State& s);
void callOpen(State& s);
void callOpenat(State& s);
void callUsleep(State& s);
void callNanosleep(State& s);
void callClockNanosleep(State& s);
void callThisThreadSleepFor(State& s);
void callPoll(State& s);
} // namespace forbidden
