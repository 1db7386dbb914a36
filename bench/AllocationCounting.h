#pragma once

// Counts heap allocations of a benchmark program by replacing the global
// operator new. Include it in exactly one source file of a program (each
// bench/*.cpp is a program of its own).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace benchsupport {
inline std::atomic<size_t> allocationCount{0};

// Reports the allocations of its lifetime per iteration and fails the
// benchmark when there were any.
class AllocationWindow {
public:
    explicit AllocationWindow(benchmark::State& state) : state_(state), start_(allocationCount.load()) {}
    ~AllocationWindow()
    {
        const size_t count = allocationCount.load() - start_;
        state_.counters["allocations"] = double(count);
        state_.counters["allocationsPerOp"] = benchmark::Counter(double(count), benchmark::Counter::kAvgIterations);
        if (count != 0) state_.SkipWithError("the steady state allocated");
    }

private:
    benchmark::State& state_;
    size_t start_;
};
} // namespace benchsupport

// The replacements pair malloc with free; GCC cannot see that pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    benchsupport::allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    benchsupport::allocationCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(size_t size, std::align_val_t align)
{
    benchsupport::allocationCount.fetch_add(1, std::memory_order_relaxed);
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
