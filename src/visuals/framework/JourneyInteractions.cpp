/*
 * Moves the lanterns and ages the whale's trail by one frame, each behind its own switch; a part
 * that is switched off keeps its state unchanged. Both use the same limited time step.
 */
#include "visuals/framework/JourneyInteractions.h"

#include "visuals/framework/Float3Math.h"

#include <algorithm>
#include <cmath>

namespace velorama {

using namespace float3;

namespace {

constexpr float substepLength = 0.008f;
constexpr float trailInterval = 0.24f;

} // namespace

void JourneyInteractions::advance(const JourneySwimmer& whale, bool lanternsEnabled, bool trailEnabled,
                                  float deltaTime, float time, Float2 bands, float lift, float motionScale)
{
    // Zero, negative and NaN times become 0; long frames are cut to 1/15 s.
    const float d = deltaTime > 0.0f ? std::min(deltaTime, 1.0f / 15.0f) : 0.0f;

    if (lanternsEnabled) {
        // A frame of 1/60 s gives three substeps of about 5.6 ms. The minimum of one avoids
        // dividing by zero when d is 0.
        const int substeps = std::max(int(std::ceil(d / substepLength)), 1);
        const float h = d / float(substeps);
        const float breeze = 0.65f * bands.y + 0.35f;
        const float rise = 0.06f * lift;
        const size_t count = std::min(lanterns.size(), velocities.size());
        for (int step = 0; step < substeps; ++step) {
            for (size_t j = 0; j < count; ++j) {
                // A different phase per lantern keeps them from swaying in unison.
                const float a = 2.4f * float(j);
                Float4& offset = lanterns[j];
                Float3& v = velocities[j];
                const Float3 acceleration{
                    motionScale * (0.16f * lift * std::sin(a) + 0.16f * breeze * std::sin(0.18f * time + a)) -
                        2.4f * offset.x - 1.5f * v.x,
                    motionScale * (rise + 0.045f * breeze * std::sin(0.72f * time + a)) - 2.4f * offset.y - 1.5f * v.y,
                    motionScale * (0.12f * lift * std::cos(a) + 0.1f * breeze * std::cos(0.14f * time + a)) -
                        2.4f * offset.z - 1.5f * v.z};
                // Velocity is updated before the offset that uses it, which keeps the spring
                // steadier than the reverse order.
                v = add(v, scale(acceleration, h));
                offset.x += v.x * h;
                offset.y += v.y * h;
                offset.z += v.z * h;
                // The w lane leans against sideways motion, reaching its limit at a speed of 0.32.
                offset.w = std::clamp(-0.5f * v.x, -0.16f, 0.16f);
            }
        }
    }

    if (trailEnabled && !whaleTrail.empty()) {
        for (Float4& point : whaleTrail)
            if (point.w >= 0.0f) point.w += d;
        trailClock += d;
        // An unused front point triggers a drop at once, without waiting for the interval.
        if (trailClock >= trailInterval || whaleTrail.front().w < 0.0f) {
            // Keeps the remainder, so 0.25 leaves 0.01 and the spacing does not drift.
            trailClock = std::fmod(trailClock, trailInterval);
            // Shifts backward because the ranges overlap; the oldest point falls off the end.
            std::move_backward(whaleTrail.begin(), whaleTrail.end() - 1, whaleTrail.end());
            const Float3 heading = lengthSquared(whale.velocity) > 0.001f ? normalized(whale.velocity)
                                                                          : Float3{0.0f, 0.0f, 1.0f};
            const Float3 behind = sub(whale.position, scale(heading, 3.5f));
            whaleTrail.front() = {behind.x, behind.y, behind.z, 0.0f};
        }
    }
}

} // namespace velorama
