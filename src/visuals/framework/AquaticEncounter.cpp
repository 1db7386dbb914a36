/*
 * Steers the whale along a repeating tour. Each step ages the current leg, picks a new destination
 * if the leg is over, then blends the pull toward it with a push away from the camera. The leg,
 * its age and the destination persist between calls; the movement itself is left to the whale's
 * steer.
 */
#include "visuals/framework/AquaticEncounter.h"

#include "visuals/framework/Float3Math.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velorama {

using namespace float3;

namespace {

// Visited in this order. The leg is raised before the lookup, so from leg 0 the first pick is
// index 1, and index 0 comes at leg 8.
constexpr std::array<Float3, 8> waypoints{{{4.0f, 3.0f, 12.0f},
                                           {11.0f, 1.0f, 24.0f},
                                           {-8.0f, -2.0f, 38.0f},
                                           {-9.0f, 4.0f, 15.0f},
                                           {5.0f, 5.0f, 10.0f},
                                           {12.0f, -3.0f, 42.0f},
                                           {-14.0f, 1.0f, 55.0f},
                                           {-5.0f, 3.0f, 24.0f}}};

// The camera looks out from about here; the whale keeps 10 units away.
constexpr Float3 viewpoint{0.0f, 3.0f, 0.0f};

// In C++ the remainder of a negative number is negative: -1 % 8 is -1, which this turns into the
// valid index 7.
int64_t positiveModulo(int64_t a, int64_t n) { return ((a % n) + n) % n; }

} // namespace

void AquaticEncounter::advance(JourneySwimmer& whale, float bandLevel, float excitement, float deltaTime)
{
    const float d = std::clamp(deltaTime, 0.0f, 1.0f / 15.0f);
    age += d;

    // Compares squared distances, so 9 stands for 3 units.
    if (lengthSquared(sub(destination, whale.position)) < 9.0f || age > 19.0f) {
        ++leg;
        // Each lap of the tour shifts the waypoints a little.
        const Float3 base = waypoints[size_t(positiveModulo(leg, 8))];
        // Whole-number division keeps the shift constant through a lap. Legs 0 to 7 have none; leg
        // 9 moves (11, 1, 24) to about (13.0, 2.2, 26.7).
        const float k = float(leg / 8);
        destination = add(base, Float3{3.0f * std::sin(2.399f * k), 1.2f * std::sin(1.731f * k),
                                       3.0f * std::sin(1.137f * k)});
        age = 0.0f;
    }

    const Float3 ahead = sub(destination, whale.position);
    // A vector of almost no length has no usable direction, so a fixed one stands in, here and for
    // the push below.
    const Float3 toward = lengthSquared(ahead) > 0.001f ? normalized(ahead) : Float3{0.0f, 0.0f, 1.0f};
    const Float3 outward = sub(whale.position, viewpoint);
    const Float3 away = lengthSquared(outward) > 0.001f ? normalized(outward) : Float3{1.0f, 0.0f, 0.0f};
    // At 8 units from the viewpoint the push is 3; from 10 units on it is zero.
    const float push = std::max(1.5f * (10.0f - std::sqrt(lengthSquared(outward))), 0.0f);

    // The pull is 12 units long however far the waypoint is, so close to the viewpoint the push,
    // up to 15, can outweigh it.
    const Float3 target = add(add(whale.position, scale(toward, 12.0f)), scale(away, push));
    // Every third leg (1, 4, 7) is slower. Leg 4 with a band level of 0.5 and no excitement passes
    // 0.4 + 1.65 = 2.05.
    const float cruise = positiveModulo(leg, 3) == 1 ? 1.65f : 2.5f;
    whale.steer(target, 0.8f * bandLevel + 0.7f * excitement + cruise, d, 0.48f);
}

} // namespace velorama
