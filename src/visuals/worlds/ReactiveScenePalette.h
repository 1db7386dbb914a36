#pragma once

// The colours the reactive scenes share: the night of their background and
// the violet → magenta → cyan gradient their nodes take.

#include "visuals/scene2d/SceneColor.h"

#include <cmath>

namespace velorama::reactiveScenePalette {

inline constexpr SceneColor night{0.006f, 0.008f, 0.025f, 1.0f};
inline constexpr SceneColor violet{0.39f, 0.08f, 1.0f, 1.0f};
inline constexpr SceneColor magenta{1.0f, 0.02f, 0.62f, 1.0f};
inline constexpr SceneColor cyan{0.0f, 0.72f, 1.0f, 1.0f};

// t is clamped to 0 … 1 (not a number counts as 0): violet at 0, magenta at 0.5, cyan at 1.
inline SceneColor gradient(double t)
{
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    if (t < 0.5) return violet.blended(float(t * 2.0), magenta);
    return magenta.blended(float((t - 0.5) * 2.0), cyan);
}

} // namespace velorama::reactiveScenePalette
