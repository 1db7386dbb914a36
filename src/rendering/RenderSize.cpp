/*
 * Makes a measured drawable usable by substituting first and clamping second, so an infinite side
 * becomes the 1920 or 1080 fallback, not the upper bound.
 */
#include "rendering/RenderSize.h"

#include <algorithm>
#include <cmath>

namespace velorama {

RenderSize sanitizedDrawableSize(double width, double height)
{
    auto side = [](double value, double fallback) {
        if (!std::isfinite(value)) value = fallback;
        return std::clamp(value, 2.0, largestDrawableSide);
    };
    return {side(width, noScreenDrawableSize.width), side(height, noScreenDrawableSize.height)};
}

} // namespace velorama
