#pragma once

// A critically damped spring (damping fraction 1): it settles on its target as
// fast as it can without overshooting. `response` is the period of the
// undamped spring, in seconds; the motion is solved exactly, so the step size
// does not change where it goes.

namespace velorama::ui {

class CriticalSpring {
public:
    explicit CriticalSpring(double response, double value = 0.0);

    // Moves `elapsed` seconds toward `target` (retargeting keeps the velocity).
    double advance(double target, double elapsed);
    // Jumps to a value at rest.
    void reset(double value);

    double value() const { return value_; }
    double velocity() const { return velocity_; }

private:
    double omega_;
    double value_;
    double velocity_ = 0.0;
};

} // namespace velorama::ui
