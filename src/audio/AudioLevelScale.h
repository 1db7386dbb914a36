#pragma once

#include <algorithm>
#include <cmath>

namespace velorama {

// The 60 dB level scale: -60 dBFS and below read 0, 0 dBFS reads 1.
inline float audioLevelScale(float amplitude)
{
    const float decibels = 20.0f * std::log10(std::max(amplitude, 1.0e-6f));
    return std::clamp((decibels + 60.0f) / 60.0f, 0.0f, 1.0f);
}

} // namespace velorama
