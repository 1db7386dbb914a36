#pragma once

// Counts heap allocations for a benchmark program: include it in exactly one
// file of the program (it replaces the global operators new and delete).
// AllocationWindow reports the allocations made during its life and fails the
// benchmark when there were any.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> allocationCount{0};
}

// The replacements below pair malloc with free; GCC cannot see that pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(size_t size, std::align_val_t align)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    const size_t a = size_t(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// Reports the allocations made while it lives (in total and per iteration)
// and fails the benchmark with `failure` when there were any.
class AllocationWindow {
public:
    AllocationWindow(benchmark::State& state, const char* failure)
        : state_(state), failure_(failure), start_(allocationCount.load())
    {
    }
    ~AllocationWindow()
    {
        const size_t count = allocationCount.load() - start_;
        state_.counters["allocations"] = double(count);
        state_.counters["allocationsPerOp"] = benchmark::Counter(double(count), benchmark::Counter::kAvgIterations);
        if (count != 0) state_.SkipWithError(failure_);
    }

private:
    benchmark::State& state_;
    const char* failure_;
    size_t start_;
};

} // namespace
