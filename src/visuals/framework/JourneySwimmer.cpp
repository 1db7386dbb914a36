/*
 * Advances a swimmer by one step: it turns the heading by a limited angle, eases the speed, moves,
 * then updates bank, stroke and effort from the results.
 */
#include "visuals/framework/JourneySwimmer.h"

#include "visuals/framework/Float3Math.h"

#include <algorithm>
#include <cmath>

namespace velorama {

using namespace float3;

void JourneySwimmer::steer(Float3 target, float speed, float deltaTime, float turnRate)
{
    const float d = std::clamp(deltaTime, 0.0f, 1.0f / 15.0f);
    const float s0 = std::sqrt(lengthSquared(velocity));
    const Float3 heading = lengthSquared(velocity) > 0.0001f ? scale(velocity, 1.0f / s0) : Float3{0.0f, 0.0f, 1.0f};
    const Float3 toTarget = sub(target, position);
    // Almost on the target, the direction is unreliable, so the heading is kept.
    const Float3 wanted = lengthSquared(toTarget) > 0.001f ? normalized(toTarget) : heading;

    // A target straight behind gives no axis: turn over the top rather than
    // sideways, and about x when heading straight up or down.
    const Float3 bend = cross(heading, wanted);
    // bend itself stays unchanged because the bank below needs its y.
    Float3 axis = bend;
    if (lengthSquared(axis) < 0.00001f) axis = cross(heading, Float3{0.0f, 1.0f, 0.0f});
    if (lengthSquared(axis) < 0.00001f) axis = Float3{1.0f, 0.0f, 0.0f};
    axis = normalized(axis);
    // Taking the smaller angle prevents overshooting the target; the clamp keeps rounding from
    // giving acos an invalid input.
    const float angle = std::min(turnRate * d, std::acos(std::clamp(dot(heading, wanted), -1.0f, 1.0f)));

    // Rotate by the unit quaternion (axis sin(angle/2), cos(angle/2)).
    const Float3 u = scale(axis, std::sin(0.5f * angle));
    const float w = std::cos(0.5f * angle);
    const Float3 t = scale(cross(u, heading), 2.0f);
    const Float3 newHeading = add(add(heading, scale(t, w)), cross(u, t));

    // Exponential easing makes the approach largely independent of frame rate.
    const float eased = s0 + (1.0f - std::exp(-2.0f * d)) * (speed - s0);
    // The floor leaves a usable heading for the next step, even when the speed asked for is 0.
    velocity = scale(newHeading, std::max(eased, 0.1f));
    position = add(position, scale(velocity, d));
    bank += (std::clamp(-0.6f * bend.y, -0.5f, 0.5f) - bank) * (1.0f - std::exp(-4.0f * d));
    stroke += d * (2.0f * eased + 2.4f);
    effort += (std::clamp((speed - eased) * 0.6f + 0.25f, 0.0f, 1.0f) - effort) * (1.0f - std::exp(-3.0f * d));
}

} // namespace velorama
