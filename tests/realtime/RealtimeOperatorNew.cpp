// Every form of operator new and delete, counted like malloc and free and
// served by the C library's allocator directly, so that one `new` counts once.
#include "RealtimeInterposer.h"

#include <cstddef>
#include <new>

namespace
{
// Serves the throwing forms directly and the nothrow ones through allocateNoThrow. It leaves only
// with a usable pointer or by an exception, never with null.
void* allocate(std::size_t size, std::size_t alignment, const char* function)
{
    // Noted before the loop, so a request that needs several attempts still counts as one
    // allocation.
    tarn6_rt_note(tarn6_rt_allocation, function);
    // malloc(0) may return null, which the loop would take for exhausted memory; one byte yields a
    // real, distinct pointer.
    if (size == 0)
        size = 1;
    for (;;)
    {
        // `plain` is 0 and so always takes the malloc branch. Where max_align_t is aligned to 16,
        // a request for 64 goes to memalign and one for 16 to malloc.
        void* p = alignment > alignof(std::max_align_t) ? tarn6_rt_libc_memalign(alignment, size)
                                                        : tarn6_rt_libc_malloc(size);
        if (p != nullptr)
            return p;
        // Fetched anew on each round, because a handler may install another one or remove itself.
        auto* handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        // A handler that returns is taken to have freed some memory, so the allocation is tried
        // again; it may also throw to end the loop.
        handler();
    }
}

// Turns every exception, including one thrown by a new-handler, into null; letting it escape a
// noexcept function would terminate the program.
void* allocateNoThrow(std::size_t size, std::size_t alignment, const char* function) noexcept
{
    try
    {
        return allocate(size, alignment, function);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Deleting null is legal and frees nothing, so it is not counted. Plain and aligned blocks go back
// through the same call, which is why the sized and aligned forms drop their extra arguments.
void release(void* p, const char* function) noexcept
{
    if (p != nullptr)
        tarn6_rt_note(tarn6_rt_deallocation, function);
    tarn6_rt_libc_free(p);
}

constexpr std::size_t plain = 0;
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size, plain, "operator new");
}

void* operator new[](std::size_t size)
{
    return allocate(size, plain, "operator new[]");
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateNoThrow(size, plain, "operator new(nothrow)");
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateNoThrow(size, plain, "operator new[](nothrow)");
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment), "operator new(align)");
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment), "operator new[](align)");
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateNoThrow(size, static_cast<std::size_t>(alignment), "operator new(align, nothrow)");
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateNoThrow(size, static_cast<std::size_t>(alignment), "operator new[](align, nothrow)");
}

void operator delete(void* p) noexcept
{
    release(p, "operator delete");
}

void operator delete[](void* p) noexcept
{
    release(p, "operator delete[]");
}

void operator delete(void* p, std::size_t) noexcept
{
    release(p, "operator delete(sized)");
}

void operator delete[](void* p, std::size_t) noexcept
{
    release(p, "operator delete[](sized)");
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p, "operator delete(nothrow)");
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p, "operator delete[](nothrow)");
}

void operator delete(void* p, std::align_val_t) noexcept
{
    release(p, "operator delete(align)");
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p, "operator delete[](align)");
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p, "operator delete(sized, align)");
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p, "operator delete[](sized, align)");
}

void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p, "operator delete(align, nothrow)");
}

void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p, "operator delete[](align, nothrow)");
}
