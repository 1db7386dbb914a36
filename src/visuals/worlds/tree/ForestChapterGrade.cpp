/*
 * Turns a chapter and its clamped progress into four grades, blending each linearly except for the
 * sine in chapter 4.
 */
#include "visuals/worlds/tree/ForestChapterGrade.h"

#include <cmath>
#include <numbers>

namespace velorama {

Float4 forestChapterGrade(const HighFidelityJourneyState& journey)
{
    const float raw = journey.chapterProgress;
    // The negated test sends NaN to 0, since NaN > 0 is false.
    const float p = !(raw > 0.0f) ? 0.0f : (raw > 1.0f ? 1.0f : raw);
    switch (journey.chapterIndex) {
    case 0:
        return {0.22f, 0.42f, 0.0f, 0.48f};
    case 1:
        return {0.22f + 0.1f * p, 0.42f + 0.12f * p, 0.01f * p, 0.48f - 0.1f * p};
    case 2:
        return {0.32f + 0.24f * p, 0.54f + 0.22f * p, 0.18f * p, 0.38f * (1.0f - p)};
    case 3:
        return {0.56f + 0.44f * p, 0.76f + 0.24f * p, 0.18f + 0.46f * p, 0.0f};
    case 4:
        // The third grade swells from 0.64 to 1 at p = 0.5 and returns to 0.64, where chapter 5
        // starts.
        return {1.0f, 1.0f, 0.64f + 0.36f * std::sin(std::numbers::pi_v<float> * p), 0.0f};
    case 5:
        return {1.0f, 0.96f - 0.1f * p, 0.64f * (1.0f - p), 0.12f * p};
    case 6:
        return {1.0f - 0.66f * p, 0.86f - 0.42f * p, 0.0f, 0.12f + 0.62f * p};
    default:
        // At p = 1 this reaches chapter 0's values, 0.22, 0.42, 0 and 0.48, closing the cycle.
        return {0.34f - 0.12f * p, 0.44f - 0.02f * p, 0.0f, 0.74f - 0.26f * p};
    }
}

} // namespace velorama
