/*
 * Replaces the global operator new and delete so that allocations can be counted. The throwing and
 * nothrow forms both end in `allocate` or `allocateAligned`, which pass the size to `note` and
 * then take memory from the C heap. `note` raises this thread's counters and, while an
 * AllocationWatch lives, compares the calling thread's name with the watched one. The watch's
 * state is global, so its count can be read from a thread other than the one it counts.
 */
#include "support/AllocationCounter.h"

#include <sys/prctl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Per thread, so work on other threads (loggers, queues, drivers) never shows
// up in a count taken around code on this one.
thread_local size_t allocationCount = 0;
thread_local size_t largestAllocation = 0;

// The thread name an AllocationWatch counts, and its count; empty while none lives.
std::atomic<bool> watching{false};
// 16 bytes is the kernel's limit for a thread name, terminator included.
char watchedName[16];
std::atomic<size_t> watchedCount{0};

// Runs inside operator new, so nothing here may allocate with new: it would call itself without
// end.
void note(size_t size)
{
    ++allocationCount;
    if (size > largestAllocation) largestAllocation = size;
    // Pairs with the release store in the constructor: a thread that sees true also sees the name
    // written before it.
    if (watching.load(std::memory_order_acquire)) {
        char name[16] = {};
        ::prctl(PR_GET_NAME, name);
        if (std::strncmp(name, watchedName, sizeof name) == 0) watchedCount.fetch_add(1, std::memory_order_relaxed);
    }
}

void* allocate(size_t size)
{
    note(size);
    // malloc(0) may return null, which the throwing form would take for exhausted memory.
    return std::malloc(size ? size : 1);
}

void* allocateAligned(size_t size, std::align_val_t align)
{
    note(size);
    const size_t a = size_t(align);
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 65
    // bytes at 64 become 128.
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}
} // namespace

namespace velorama::testing {
size_t allocationsOnThisThread() { return allocationCount; }
size_t largestAllocationOnThisThread() { return largestAllocation; }
void resetLargestAllocationOnThisThread() { largestAllocation = 0; }

AllocationWatch::AllocationWatch(const char* threadName)
{
    // Copies at most 15 characters and fills the rest with zeros, so nothing of a longer earlier
    // name remains. Name and count must be set before the flag goes up.
    std::strncpy(watchedName, threadName, sizeof watchedName - 1);
    watchedCount.store(0);
    watching.store(true, std::memory_order_release);
}

AllocationWatch::~AllocationWatch() { watching.store(false, std::memory_order_release); }

size_t AllocationWatch::count() const { return watchedCount.load(); }
} // namespace velorama::testing

// The replacements pair malloc with free; GCC cannot see that pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array is counted once.
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(size_t size, std::align_val_t align)
{
    if (void* p = allocateAligned(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t align) { return operator new(size, align); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, align);
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, align);
}
// free takes memory from both malloc and aligned_alloc, so the deletes need neither size nor
// alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
