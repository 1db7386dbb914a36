#pragma once

// What the picture tests read off a frame read back as linear RGB floats
// (three per pixel): the luminance's mean and spread over a run of pixels, and
// how far two frames differ on average.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace velorama::testing {

struct LuminanceSummary {
    float mean = 0.0f;
    float spread = 0.0f;  // standard deviation: a flat picture has none
    bool finite = true;
};

inline float luminanceAt(const std::vector<float>& rgb, size_t pixel)
{
    return 0.2126f * rgb[pixel * 3] + 0.7152f * rgb[pixel * 3 + 1] + 0.0722f * rgb[pixel * 3 + 2];
}

// Over `count` pixels from `first`; the whole picture by default.
inline LuminanceSummary summariseLuminance(const std::vector<float>& rgb, size_t first = 0,
                                           size_t count = static_cast<size_t>(-1))
{
    LuminanceSummary s;
    const size_t end = std::min(rgb.size() / 3, count == static_cast<size_t>(-1) ? rgb.size() / 3 : first + count);
    if (end <= first) return s;
    double sum = 0.0, squares = 0.0;
    for (size_t p = first; p < end; ++p) {
        const float l = luminanceAt(rgb, p);
        if (!std::isfinite(l)) s.finite = false;
        sum += l;
        squares += double(l) * l;
    }
    const double n = double(end - first);
    s.mean = float(sum / n);
    s.spread = float(std::sqrt(std::max(squares / n - double(s.mean) * s.mean, 0.0)));
    return s;
}

inline double meanAbsoluteDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += std::fabs(double(a[i]) - double(b[i]));
    return sum / double(n);
}

} // namespace velorama::testing
