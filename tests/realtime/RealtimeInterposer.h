#pragma once

// The C side of the audio-thread checker: what the replacements of the C
// library calls record, and how a thread marks itself as the audio thread.
#include <stddef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    typedef enum
    {
        tarn6_rt_allocation,
        tarn6_rt_deallocation,
        tarn6_rt_lock,
        tarn6_rt_blocking_call,
        tarn6_rt_kind_count
    } tarn6_rt_kind;

#define TARN6_RT_MAX_RECORDED 32
#define TARN6_RT_MAX_FRAMES 32

    typedef struct
    {
        tarn6_rt_kind kind;
        const char* function;
        void* frames[TARN6_RT_MAX_FRAMES];
        int depth;
        unsigned long occurrences;
    } tarn6_rt_violation;

    // The calling thread is inside (or leaves) the code under test.
    void tarn6_rt_enter_audio_region(void);
    void tarn6_rt_leave_audio_region(void);
    int tarn6_rt_in_audio_region(void);

    // Counts a call of the given kind if the calling thread is marked.
    void tarn6_rt_note(tarn6_rt_kind kind, const char* function);

    unsigned long long tarn6_rt_count(tarn6_rt_kind kind);
    // The recorded violations, one per distinct call stack, the first
    // TARN6_RT_MAX_RECORDED of them.
    int tarn6_rt_recorded(const tarn6_rt_violation** first);
    void tarn6_rt_reset(void);

    // The C library's allocator, for the replacements of operator new and delete.
    void* tarn6_rt_libc_malloc(size_t size);
    void* tarn6_rt_libc_memalign(size_t alignment, size_t size);
    void tarn6_rt_libc_free(void* pointer);

#ifdef __cplusplus
}
#endif
