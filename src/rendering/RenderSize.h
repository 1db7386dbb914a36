#pragma once

namespace velorama {

// A render-target or drawable size in pixels. Sizes stay doubles until the
// surface that allocates them converts them; every function that returns one
// returns finite whole numbers of at least 2.
struct RenderSize {
    double width = 0;
    double height = 0;
    bool operator==(const RenderSize&) const = default;
};

// The drawable the output assumes when it has no screen.
inline constexpr RenderSize noScreenDrawableSize{1920, 1080};

// Drawable sides are clamped to this before any arithmetic, far above every GPU's
// texture limit, so products of two sizes stay finite.
inline constexpr double largestDrawableSide = 16777216.0;

// A drawable as measured, made safe for arithmetic and integer conversion: a side
// that is not finite is replaced by the no-screen size's side, and every side is
// kept within [2, largestDrawableSide].
RenderSize sanitizedDrawableSize(double width, double height);

} // namespace velorama
