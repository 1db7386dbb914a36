/*
 * Reads the kernel's monotonic clock and provides a clock set by hand. Both count in seconds as a
 * double.
 */
#include "platform/Clock.h"

#include <atomic>
#include <ctime>

namespace velorama {

double monotonicNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

const Clock& systemClock()
{
    static const MonotonicClock clock;
    return clock;
}

ManualClock::ManualClock(double start) : time_(start) {}

double ManualClock::now() const { return time_.load(std::memory_order_acquire); }

void ManualClock::set(double seconds) { time_.store(seconds, std::memory_order_release); }

void ManualClock::advance(double seconds)
{
    double old = time_.load(std::memory_order_acquire);
    // A failed exchange reloads old, so advances made at once by several threads all add up.
    while (!time_.compare_exchange_weak(old, old + seconds, std::memory_order_acq_rel)) {}
}

} // namespace velorama
