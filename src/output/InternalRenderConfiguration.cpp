#include "output/InternalRenderConfiguration.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

// width ÷ height × target, rounded halves away from zero, made even, at least 2.
int evenWidth(double width, double height, int target)
{
    const double exact = width / height * double(target);
    // A width past what an int holds cannot be allocated anyway; keep it
    // finite and in range so the allocation, not the arithmetic, reports it.
    double rounded = std::round(std::min(exact, 1.0e9));
    int result = int(rounded);
    if (result % 2 != 0) result += 1;
    return std::max(result, 2);
}

} // namespace

InternalRenderConfiguration InternalRenderConfiguration::forInternalHeight(int outputWidth, int outputHeight,
                                                                           int internalHeight)
{
    const int w = std::max(outputWidth, 2);
    const int h = std::max(outputHeight, 2);
    const int t = std::max(internalHeight, 2);
    if (t == h) return {w, h, w, h};
    return {evenWidth(w, h, t), t, w, h};
}

InternalRenderConfiguration InternalRenderConfiguration::forQualityTier(int outputWidth, int outputHeight,
                                                                        VisualQualityTier tier)
{
    const int w = outputWidth;
    const int h = outputHeight;
    int cap = h;
    switch (tier) {
    case VisualQualityTier::economy: cap = std::min(h, 720); break;
    case VisualQualityTier::standard: cap = h >= 2160 ? 1080 : std::min(h, 900); break;
    case VisualQualityTier::high: cap = h >= 2160 ? 1440 : std::min(h, 1080); break;
    case VisualQualityTier::ultra: return {w, h, w, h};
    }
    if (cap >= h) return {w, h, w, h};
    return {evenWidth(w, std::max(h, 1), cap), cap, w, h};
}

} // namespace velorama
