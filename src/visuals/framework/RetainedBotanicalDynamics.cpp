/*
 * Sways each plant as a damped spring chasing a slowly circling target, carrying displacement and
 * velocity from one call to the next.
 */
#include "visuals/framework/RetainedBotanicalDynamics.h"

#include "visuals/framework/ProceduralHash.h"

#include <algorithm>

namespace velorama {

namespace {
constexpr float goldenAngle = 2.3999631f;
constexpr float swayLimit = 0.2f;
}

void RetainedBotanicalDynamics::step(float deltaTime, float time, Float4 bandLevels, float accent, float drive,
                                     float frequencyScale)
{
    const float rise = std::max(accent - previousAccent, 0.0f);
    // Updated even with no plants, so an old accent cannot count as a new rise later.
    previousAccent = accent;
    if (displacement.empty()) return;

    const float s = deltaTime > 0.0f ? std::min(deltaTime, 1.0f / 15.0f) / 4.0f : 0.0f;
    const float b = time, e = drive, f = frequencyScale;
    const float amplitude = (0.006f + 0.018f * bandLevels.y) * e;
    const size_t count = std::min(displacement.size(), velocity.size());
    for (size_t i = 0; i < count; ++i) {
        // Golden-angle directions make neighbouring plants lean different ways when kicked.
        const float g = float(i) * goldenAngle;
        Float2 v = velocity[i];
        v.x += exactCos(g) * rise * 0.12f * e;
        v.y += exactSin(g) * rise * 0.12f * e;
        // Eleven stiffnesses from 2.2 to 4.1, before scaling, keep the plants from swinging in
        // unison.
        const float omega = f * (2.2f + 0.19f * float(i % 11));
        const float tx = exactSin(0.31f * b * f + 0.07f * g) * amplitude;
        const float ty = exactCos(0.23f * b * f + 0.11f * g) * amplitude;

        float x = displacement[i].x, y = displacement[i].y;
        // Semi-implicit Euler: stable for these stiffnesses at a quarter of 1/15 s.
        for (int k = 0; k < 4; ++k) {
            // The damping term equals a ratio of 0.36, so plants overshoot a little before
            // settling.
            v.x += s * (omega * omega * (tx - x) - 0.72f * omega * v.x);
            v.y += s * (omega * omega * (ty - y) - 0.72f * omega * v.y);
            x += s * v.x;
            y += s * v.y;
        }
        x = std::clamp(x, -swayLimit, swayLimit);
        y = std::clamp(y, -swayLimit, swayLimit);
        velocity[i] = v;
        // The z and w lanes carry the velocity alongside the offset.
        displacement[i] = {x, y, v.x, v.y};
    }
}

} // namespace velorama
