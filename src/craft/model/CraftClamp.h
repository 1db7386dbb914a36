#pragma once

// The clamp of the Craft clean-ups. Below the range gives the lower bound,
// above it the upper bound; a non-finite value gives `replacement` (the
// field's initial value, or the lower bound where it has none), so no clean-up
// leaves a NaN that would make a document unequal to its own copy.

#include <cmath>

namespace velorama {

constexpr double craftClamp(double value, double lower, double upper, double replacement)
{
    if (std::isnan(value)) return replacement;
    if (value < lower) return lower;
    if (value > upper) return upper;
    return value;
}

constexpr double craftClamp(double value, double lower, double upper) { return craftClamp(value, lower, upper, lower); }

} // namespace velorama
