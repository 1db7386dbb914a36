#pragma once

#include <atomic>

namespace velorama {

// Seconds on CLOCK_MONOTONIC. Every host time in the program is on this base,
// so capture stamps, rhythm events, render timing and probes from any thread compare.
double monotonicNow();

// The time source a component reads. Components take a Clock& so tests can drive time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// The real monotonic clock. Stateless; systemClock() returns the one instance.
class MonotonicClock final : public Clock {
public:
    double now() const override { return monotonicNow(); }
};

const Clock& systemClock();

// A clock that moves only when told to. Safe to read from several threads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1000.0);
    double now() const override;
    void set(double seconds);
    void advance(double seconds);

private:
    std::atomic<double> time_;
};

} // namespace velorama
