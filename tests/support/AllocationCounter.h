#pragma once

#include <cstddef>

namespace velorama::testing {

// Linking this replaces the global operator new/delete with versions that
// count, per thread, every allocation made through them. Real-time paths
// (capture, analysis, per-frame encoding) are held to zero allocations in their
// steady state by counting around them.
size_t allocationsOnThisThread();

// The largest single allocation this thread has made since the last reset.
size_t largestAllocationOnThisThread();
void resetLargestAllocationOnThisThread();

// Counts the allocations this thread makes while it lives.
class AllocationWindow {
public:
    AllocationWindow() : start_(allocationsOnThisThread()) {}
    size_t count() const { return allocationsOnThisThread() - start_; }

private:
    size_t start_;
};

// Counts the allocations made, while it lives, by every thread whose name
// (pthread_setname_np) is `threadName`: for real-time paths that run on a
// thread the caller does not own. One at a time; each allocation then costs a
// system call, so only for tests and benchmarks.
class AllocationWatch {
public:
    explicit AllocationWatch(const char* threadName);
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;
    size_t count() const;
};

} // namespace velorama::testing
