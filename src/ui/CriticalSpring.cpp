/*
 * Advances a critically damped spring by its closed-form solution, carrying value and velocity
 * from call to call.
 */
#include "ui/CriticalSpring.h"

#include <cmath>
#include <numbers>

namespace velorama::ui {

CriticalSpring::CriticalSpring(double response, double value)
    : omega_(2.0 * std::numbers::pi / response)
    , value_(value)
{
}

double CriticalSpring::advance(double target, double elapsed)
{
    // Written as a negation so that a NaN step also leaves the spring untouched.
    if (!(elapsed > 0.0)) return value_;
    const double offset = value_ - target;
    // Taken before value_ changes, as both results derive from the old state.
    const double b = velocity_ + omega_ * offset;
    const double decay = std::exp(-omega_ * elapsed);
    value_ = target + (offset + b * elapsed) * decay;
    velocity_ = (velocity_ - omega_ * b * elapsed) * decay;
    return value_;
}

void CriticalSpring::reset(double value)
{
    value_ = value;
    velocity_ = 0.0;
}

} // namespace velorama::ui
