/*
 * Builds the view block as a pure function of style, motion state, journey progress and aspect.
 * The style is bounded first, then a per-style table gives the eye and the target, the ground
 * clamp may lift the eye, and only after that are the camera's axes derived. The sun gives the
 * light's axes by the same construction, and a second table supplies colours and ranges. Small
 * predicates on the style choose several of the values packed into the w components.
 */
#include "visuals/worlds/spatial/ProceduralViewUniforms.h"

#include "visuals/framework/Float3Math.h"
#include "visuals/worlds/spatial/ProceduralGroundProfile.h"
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include <algorithm>
#include <array>

namespace velorama {

using spatial::cos;
using spatial::sin;

namespace {

struct StyleLook {
    Float3 palette1, palette2, palette3, accent;
    Float4 ranges;
};

// Indexed directly by style, so the order of the rows is the numbering of the styles, and row 24
// also serves a style out of range. A missing row would still compile and give an all-zero look.
constexpr std::array<StyleLook, 25> looks{{
    {{0.014f, 0.042f, 0.06f}, {0.01f, 0.023f, 0.065f}, {0.015f, 0.045f, 0.065f}, {0.12f, 0.72f, 0.95f}, {-3, 2, 18, 12}},
    {{0.01f, 0.065f, 0.08f}, {0.007f, 0.012f, 0.045f}, {0.018f, 0.045f, 0.075f}, {0.12f, 0.95f, 0.55f}, {-9, 15, 25, 25}},
    {{0.042f, 0.012f, 0.055f}, {0.006f, 0.014f, 0.038f}, {0.026f, 0.013f, 0.046f}, {0.85f, 0.18f, 0.55f}, {1, 12, 25, 10}},
    {{0.035f, 0.008f, 0.08f}, {0.003f, 0.006f, 0.024f}, {0.032f, 0.009f, 0.065f}, {0.45f, 0.2f, 1}, {-8, 13, 28, 22}},
    {{0.14f, 0.027f, 0.006f}, {0.003f, 0.002f, 0.008f}, {0.045f, 0.008f, 0.002f}, {1, 0.3f, 0.045f}, {-8, 8, 40, 22}},
    {{0.02f, 0.075f, 0.105f}, {0.02f, 0.009f, 0.068f}, {0.018f, 0.053f, 0.075f}, {0.2f, 0.85f, 0.95f}, {-4, 9, 22, 16}},
    {{0.026f, 0.034f, 0.08f}, {0.007f, 0.009f, 0.04f}, {0.022f, 0.028f, 0.07f}, {0.45f, 0.3f, 1}, {-4, 10, 29, 12}},
    {{0.085f, 0.035f, 0.075f}, {0.008f, 0.012f, 0.047f}, {0.02f, 0.032f, 0.054f}, {1, 0.76f, 0.57f}, {-4, 4, 26, 8}},
    {{0.004f, 0.085f, 0.11f}, {0.003f, 0.021f, 0.07f}, {0.007f, 0.067f, 0.085f}, {0.08f, 0.95f, 0.55f}, {-5, 8, 25, 18}},
    {{0.11f, 0.025f, 0.006f}, {0.006f, 0.004f, 0.018f}, {0.06f, 0.017f, 0.006f}, {1, 0.26f, 0.035f}, {-4, -1, 22, 12}},
    {{0.011f, 0.013f, 0.045f}, {0.001f, 0.003f, 0.013f}, {0.007f, 0.009f, 0.03f}, {0.35f, 0.4f, 1}, {-9, 4, 52, 16}},
    {{0.035f, 0.047f, 0.065f}, {0.005f, 0.013f, 0.03f}, {0.028f, 0.032f, 0.045f}, {1, 0.72f, 0.45f}, {-7, 9, 18, 18}},
    {{0.032f, 0.055f, 0.1f}, {0.009f, 0.013f, 0.045f}, {0.018f, 0.043f, 0.075f}, {0.25f, 0.7f, 1}, {-3, 3, 22, 8}},
    {{0.12f, 0.047f, 0.13f}, {0.022f, 0.036f, 0.088f}, {0.065f, 0.034f, 0.1f}, {0.85f, 0.28f, 0.55f}, {-10, 18, 30, 30}},
    {{0.003f, 0.068f, 0.085f}, {0.003f, 0.012f, 0.055f}, {0.009f, 0.042f, 0.071f}, {0.12f, 0.85f, 1}, {-8, 10, 22, 14}},
    {{0.018f, 0.011f, 0.045f}, {0.003f, 0.006f, 0.025f}, {0.016f, 0.016f, 0.045f}, {0.35f, 0.45f, 1}, {-6, 9, 25, 16}},
    {{0.005f, 0.095f, 0.14f}, {0.003f, 0.032f, 0.084f}, {0.008f, 0.07f, 0.105f}, {0.08f, 0.75f, 1}, {-8, 18, 22, 18}},
    {{0.025f, 0.015f, 0.077f}, {0.003f, 0.005f, 0.025f}, {0.018f, 0.014f, 0.055f}, {0.35f, 0.5f, 1}, {5, 9, 40, 28}},
    {{0.08f, 0.047f, 0.073f}, {0.015f, 0.023f, 0.065f}, {0.045f, 0.03f, 0.06f}, {0.1f, 0.9f, 0.8f}, {-12, 12, 30, 28}},
    {{0.015f, 0.029f, 0.08f}, {0.004f, 0.008f, 0.027f}, {0.015f, 0.023f, 0.058f}, {1, 0.38f, 0.08f}, {-4, 4, 22, 10}},
    {{0.009f, 0.06f, 0.028f}, {0.006f, 0.016f, 0.038f}, {0.009f, 0.034f, 0.024f}, {0.08f, 0.9f, 0.42f}, {-7, 5, 30, 18}},
    {{0.15f, 0.054f, 0.084f}, {0.02f, 0.035f, 0.09f}, {0.065f, 0.031f, 0.06f}, {1, 0.4f, 0.58f}, {-5, 7, 35, 10}},
    {{0.018f, 0.083f, 0.102f}, {0.006f, 0.016f, 0.054f}, {0.016f, 0.041f, 0.075f}, {0.12f, 0.8f, 0.95f}, {-8, 10, 30, 16}},
    {{0.028f, 0.022f, 0.087f}, {0.004f, 0.009f, 0.034f}, {0.023f, 0.021f, 0.065f}, {0.38f, 0.55f, 1}, {-4, 8, 22, 12}},
    {{0.065f, 0.013f, 0.054f}, {0.003f, 0.004f, 0.019f}, {0.037f, 0.01f, 0.035f}, {1, 0.3f, 0.055f}, {-8, 12, 70, 20}},
}};

bool openSpace(int64_t s) { return s == 3 || s == 4 || s == 10 || s == 17 || s == 24; }
bool denseMedium(int64_t s) { return s == 8 || s == 14 || s == 16; }

// The ground a style's camera keeps above: the profile it samples and
// whether lowered, or none.
struct GroundClamp {
    // −1 stands for no clamp: the caller skips the ground when this is negative.
    int64_t profileStyle = -1;
    bool lowered = false;
};

GroundClamp groundClamp(int64_t s)
{
    switch (s) {
    case 0: case 1: case 5: case 11: case 12: case 18: case 21: case 22: return {s, true};
    // Three cameras share profile 7, so an edit to that profile moves the floor under styles 6, 7
    // and 15 together.
    case 6: case 7: case 15: return {7, true};
    case 9: case 13: case 20: case 23: return {s, false};
    default: return {};
    }
}

float winding(float u) { return 4.2f * sin(0.028f * u) + 1.8f * sin(0.011f * u); }

struct Camera {
    Float3 eye, target;
};

Camera camera(int64_t s, const ProceduralMotionState& state, float journeyProgress)
{
    const float p = state.cameraPhase;
    // S and C swing between −1 and 1, and H eases from 0 at phase 0 up to 1 and back, so the
    // factors below read as distances: style 2's eye z, 17 H − 14, runs from −14 to 3.
    const float S = sin(0.045f * p), C = cos(0.045f * p);
    const float H = (1.0f - cos(0.038f * p)) / 2.0f;
    switch (s) {
    case 0: return {{2 * S, 1.3f, -9}, {0, 1, 48}};
    case 1: {
        const Float4 o = state.stages.opening, e = state.stages.ending;
        // Stage weights lift the aim: all zero gives a target height of 18, opening w = 1 alone
        // gives 21.
        const float blend = 0.3f * o.y + 0.65f * o.z + o.w + 0.75f * e.x;
        return {{2 * S, 1.8f, -4}, {0, 3 * blend + 18, 35}};
    }
    case 2: return {{0.5f * S, 12, 17 * H - 14}, {0, 12.5f, 60}};
    case 3: return {{3 * S, sin(0.027f * p) + 7, 12 * H - 5}, {0, 10, 35}};
    case 4: return {{5 * S, 6, 2 * C + 5}, {0, 4, 55}};
    case 5: return {{S, 3.5f, 12 * H + 2}, {0, 7, 29}};
    case 6: return {{3 * S, 4, C + 12}, {0, 7, 27}};
    case 7: return {{0.45f * S + 0.5f, 2.8f, 11}, {0.5f, 2.5f, 34}};
    case 8: return {{2 * S, 4.5f, 17 * H - 14}, {0, 3.5f, 42}};
    case 9: return {{1.2f * S, 1.3f, 10 * H - 3}, {0, -0.4f, 28}};
    case 10: return {{3 * S - 4, cos(0.035f * p) + 6, 12}, {0, 6, 58}};
    case 11: return {{S - 2, 6.5f, 5 * H + 5}, {0, 9, 25}};
    case 12: return {{1.6f * S, 1.15f, 9}, {0, 0.55f, 23}};
    case 13: return {{5 * S + 8, 10, 8}, {0, 5, 50}};
    case 14: return {{0.7f * S, 7, 8}, {0, 8, 28}};
    case 15: return {{S, 3, 1}, {0, 9, 35}};
    case 16: return {{3 * S, 4.5f, -6}, {0, 8, 35}};
    case 17: return {{3 * S - 12, 12, 10 * H + 37}, {4, 12, 88}};
    case 18: return {{3 * S, 1.6f, -4}, {0, 13, 45}};
    case 19: {
        // Along the winding passage, looking 35 ahead.
        const float z = 24.0f - 58.0f * journeyProgress;
        // z falls from 24 at progress 0 to −34 at progress 1. Eye and target take x from the same
        // winding(), so both stay on one curve, the eye with up to 0.18 of sway.
        return {{0.18f * S + winding(z), 2.2f, z}, {winding(z + 35.0f), 3.2f, z + 35.0f}};
    }
    case 20: return {{3 * S + 5, sin(0.025f * p) + 7, -3}, {0, 0, 38}};
    case 21: return {{1.2f * S - 2, 3.7f, 24}, {0, 5, 38}};
    case 22: return {{7 * S, 5, 2 * C + 7}, {0, 7, 38}};
    case 23: return {{1.5f * S, 4, 3}, {0, 6, 28}};
    default: return {{3 * S, 6, 29}, {0, 7, 76}};
    }
}

Float3 sunDirection(int64_t s, float phase)
{
    if (s == 7 || s == 19) return float3::normalized({-0.34f, 0.38f, 0.85f});
    // Sways by 0.16 in x before normalising. A sun that moves has to be reported by
    // proceduralSunFollowsPhase, which the shadow passes ask.
    if (proceduralSunFollowsPhase(s)) return float3::normalized({0.16f * sin(0.012f * phase), 0.38f, 0.85f});
    return float3::normalized({-0.48f, 0.73f, -0.4f});
}

float sunWeight(int64_t s)
{
    if (openSpace(s)) return 0.75f;
    if (s == 0 || s == 1 || s == 2 || s == 9 || s == 15 || s == 19) return 0.55f;
    return 1.8f;
}

float density(int64_t s)
{
    if (denseMedium(s)) return 0.018f;
    if (openSpace(s)) return 0.002f;
    if (s == 0 || s == 9) return 0.008f;
    return 0.0045f;
}

// For the styles that reflect, these heights have to equal those of
// ProceduralWorldBackend::reflectionPlane, which the camera is mirrored about; the other styles
// just get −0.28.
float waterPlaneHeight(int64_t s)
{
    if (s == 2) return 9.1f;
    if (s == 16) return 18.0f;
    if (s == 20) return 0.1f;
    return -0.28f;
}

Float4 lane(Float3 v, float w) { return {v.x, v.y, v.z, w}; }

} // namespace

bool proceduralSunFollowsPhase(int64_t style) { return style == 15; }

float heightAboveGround(int64_t profileStyle, bool lowered, float x, float y, float z)
{
    const auto ground = [&](float gx, float gz) {
        return spatial::proceduralGroundProfile(profileStyle, lowered, gx, gz);
    };
    // The four corners catch ground that climbs within 0.3 of the eye. y is only ever raised: with
    // a highest sample of 1, a y of 1.2 becomes 1.8 and a y of 3 stays.
    const float highest = std::max({ground(x, z), ground(x + 0.3f, z + 0.3f), ground(x + 0.3f, z - 0.3f),
                                    ground(x - 0.3f, z + 0.3f), ground(x - 0.3f, z - 0.3f)});
    return std::max(y, highest + 0.8f);
}

ProceduralViewUniforms makeProceduralViewUniforms(int64_t style, const ProceduralMotionState& state,
                                                  float journeyProgress, float aspect)
{
    const int64_t s = style >= 0 && style <= 24 ? style : 24;
    Camera cam = camera(s, state, journeyProgress);

    if (const GroundClamp clamp = groundClamp(s); clamp.profileStyle >= 0)
        cam.eye.y = heightAboveGround(clamp.profileStyle, clamp.lowered, cam.eye.x, cam.eye.y, cam.eye.z);

    constexpr Float3 up{0, 1, 0};
    // Derived after the clamp, so a lifted eye still looks at its target. Each target lies ahead
    // of its eye in +z, which keeps forward away from `up`, where the cross product would vanish.
    const Float3 forward = float3::normalized(float3::sub(cam.target, cam.eye));
    const Float3 right = float3::normalized(float3::cross(up, forward));
    // Already of unit length, as forward and right are unit vectors at right angles.
    const Float3 cameraUp = float3::cross(forward, right);
    const Float3 sun = sunDirection(s, state.phase);
    const Float3 light = float3::scale(sun, -1.0f);
    const Float3 lightRight = float3::normalized(float3::cross(up, light));
    const Float3 lightUp = float3::cross(light, lightRight);
    const StyleLook& look = looks[size_t(s)];

    ProceduralViewUniforms u;
    u.eye = lane(cam.eye, 0.15f);
    u.forward = lane(forward, s == 5 || s == 11 ? 0.52f : 0.58f);
    u.right = lane(right, aspect);
    u.cameraUp = lane(cameraUp, 240.0f);
    u.sun = lane(sun, sunWeight(s));
    u.palette3 = lane(look.palette3, density(s));
    u.palette1 = lane(look.palette1, openSpace(s) ? 0.0f : 1.0f);
    u.palette2 = lane(look.palette2, denseMedium(s) ? 1.0f : 0.0f);
    // The cap keeps w within 1.32 however large memory x grows.
    u.accent = lane(look.accent, 1.2f + 0.1f * std::min(state.memory.x, 1.2f));
    u.ranges = look.ranges;
    // These three lanes and the anchor are what encodeShadow compares to tell whether the light
    // moved; a value that changed each frame in any w here would redraw the resting casters every
    // frame.
    u.lightRight = lane(lightRight, 70.0f);
    u.lightUp = lane(lightUp, 70.0f);
    u.light = lane(light, 160.0f);
    u.anchor = {0.0f, 4.0f, 35.0f, 0.002f};
    u.waterPlane = {waterPlaneHeight(s), 0.0f, 0.0f, 0.0f};
    return u;
}

} // namespace velorama
