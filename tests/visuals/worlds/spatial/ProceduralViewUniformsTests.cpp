// The view block of the spatial procedural worlds: each style's camera, its
// ground clamp, the orthonormal camera and light bases, and the per-style
// constants, over families of generated motion states.

#include "visuals/worlds/spatial/ProceduralViewUniforms.h"

#include "visuals/worlds/spatial/ProceduralGroundProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>

using namespace velorama;

namespace {

// Drops the fourth lane, which in the view rows carries an unrelated scalar (`eye.w` is 0.15,
// `right.w` the aspect ratio) and would spoil a dot product or a comparison of directions.
Float3 xyz(Float4 v) { return {v.x, v.y, v.z}; }
float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The memory value goes into the first lane only, and everything not set here, the stages
// included, keeps its default.
ProceduralMotionState stateAt(float cameraPhase, float phase = 0.0f, float memory = 0.0f)
{
    ProceduralMotionState state;
    state.cameraPhase = cameraPhase;
    state.phase = phase;
    state.memory = {memory, 0, 0, 0};
    return state;
}

// The tests' own reckoning of the ground under an eye: the highest of five samples, the centre and
// the four corners 0.3 away in x and z. The offsets must match those of the clamp, since the
// results are compared exactly.
float highestGround(int64_t profile, bool lowered, Float4 eye)
{
    float highest = spatial::proceduralGroundProfile(profile, lowered, eye.x, eye.z);
    for (const float dx : {-0.3f, 0.3f})
        for (const float dz : {-0.3f, 0.3f})
            highest = std::max(highest, spatial::proceduralGroundProfile(profile, lowered, eye.x + dx, eye.z + dz));
    return highest;
}

TEST(ProceduralViewUniforms, CamerasAtTheirStartingPoints)
{
    const ProceduralViewUniforms glass = makeProceduralViewUniforms(0, stateAt(0), 0, 16.0f / 9.0f);
    EXPECT_EQ(glass.eye, Float4(0, 1.3f, -9, 0.15f));
    // Shows that the clamp is idle here, so the 1.3 above is the camera's own height and not a
    // lifted one.
    EXPECT_LT(highestGround(0, true, glass.eye) + 0.8f, 1.3f);   // lowered, the valley floor sits at −1.7
    // The gaze drops 0.3 over a run of 57 with no sideways part: from height 1.3 at z −9 to height
    // 1.0 at z 48.
    EXPECT_NEAR(glass.forward.y, -0.3f / std::hypot(0.3f, 57.0f), 1e-6f);
    EXPECT_FLOAT_EQ(glass.right.w, 16.0f / 9.0f);

    const ProceduralViewUniforms stardust = makeProceduralViewUniforms(17, stateAt(0), 0, 1.0f);
    EXPECT_EQ(stardust.eye, Float4(-12, 12, 37, 0.15f));
    // The gaze runs 16 across and 51 ahead, from (−12, 37) to (4, 88) in x and z. Height adds no
    // term to the length, so this camera looks level.
    const float length = std::hypot(16.0f, 51.0f);
    EXPECT_NEAR(stardust.forward.x, 16.0f / length, 1e-6f);
    EXPECT_NEAR(stardust.forward.z, 51.0f / length, 1e-6f);

    // Style 19 travels its passage with the journey: from z 24 to −34, looking 35 ahead and a little up.
    for (const float progress : {0.0f, 0.5f, 1.0f}) {
        const ProceduralViewUniforms rain = makeProceduralViewUniforms(19, stateAt(0), progress, 1.0f);
        EXPECT_FLOAT_EQ(rain.eye.z, 24.0f - 58.0f * progress);
        EXPECT_FLOAT_EQ(rain.eye.y, 2.2f);
        // Dividing y by z cancels the normalisation, so the slope of the gaze can be checked
        // without knowing its length.
        EXPECT_NEAR(rain.forward.y / rain.forward.z, 1.0f / 35.0f, 1e-6f);
    }
    const ProceduralViewUniforms end = makeProceduralViewUniforms(19, stateAt(0), 1.0f, 1.0f);
    EXPECT_EQ(end.eye.z, -34.0f);
    // The target lies where the gaze crosses z = 1.
    const float reach = (1.0f - end.eye.z) / end.forward.z;
    // With the eye at z −34 the run to z 1 is 35, and a slope of 1/35 over it adds 1 to the eye's
    // 2.2, giving 3.2.
    EXPECT_NEAR(end.eye.y + reach * end.forward.y, 3.2f, 1e-4f);
}

TEST(ProceduralViewUniforms, EyesKeepAboveTheirGround)
{
    // Pairs a style with the ground its camera is clamped against. The two numbers can differ:
    // styles 6, 7 and 15 all stand on profile 7.
    struct Clamp {
        int64_t style, profile;
        bool lowered;
        float eyeY;   // the camera's own height
    };
    const Clamp clamps[] = {
        {0, 0, true, 1.3f},   {1, 1, true, 1.8f},   {5, 5, true, 3.5f},    {6, 7, true, 4.0f},
        {7, 7, true, 2.8f},   {9, 9, false, 1.3f},  {11, 11, true, 6.5f},  {12, 12, true, 1.15f},
        {13, 13, false, 10},  {15, 7, true, 3.0f},  {18, 18, true, 1.6f},  {21, 21, true, 3.7f},
        {22, 22, true, 5.0f}, {23, 23, false, 4.0f},
    };
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> phase(0.0f, 4000.0f);
    for (const Clamp& c : clamps) {
        for (int n = 0; n < 200; ++n) {
            const float p = phase(rng);
            // The ground is then sampled at the returned x and z, which works because the clamp
            // changes only the height.
            const Float4 eye = makeProceduralViewUniforms(c.style, stateAt(p), 0, 1.5f).eye;
            const float floor = highestGround(c.profile, c.lowered, eye) + 0.8f;
            // Exact equality is meant: the height is either the camera's own, untouched, or the
            // same float sum of highest sample and 0.8.
            ASSERT_EQ(eye.y, std::max(c.eyeY, floor)) << "style " << c.style << " phase " << p;
        }
    }

    // Wherever a camera stands, ground that rises above it lifts it to 0.8
    // over the highest sample; lower ground leaves it where it is.
    std::uniform_real_distribution<float> across(-50.0f, 50.0f), depth(-40.0f, 120.0f), height(-3.0f, 12.0f);
    // Counts the draws in which the ground really lifted the eye. Without it the loop could pass
    // with the clamp never at work.
    int raised = 0;
    for (const Clamp& c : clamps) {
        for (int n = 0; n < 300; ++n) {
            const Float4 eye{across(rng), height(rng), depth(rng), 0};
            const float lifted = heightAboveGround(c.profile, c.lowered, eye.x, eye.y, eye.z);
            const float floor = highestGround(c.profile, c.lowered, eye) + 0.8f;
            ASSERT_EQ(lifted, std::max(eye.y, floor));
            // Follows from the centre being one of the samples: the eye clears the ground straight
            // below it by at least 0.8, whichever corner decided the height.
            ASSERT_GE(lifted, spatial::proceduralGroundProfile(c.profile, c.lowered, eye.x, eye.z) + 0.8f);
            raised += floor > eye.y;
        }
    }
    // Out of 14 clamps times 300 draws, 4200 in all.
    EXPECT_GT(raised, 100);

    // Styles without a clamp keep their height whatever lies below.
    const std::pair<int64_t, float> unclamped[] = {{2, 12}, {4, 6}, {8, 4.5f}, {14, 7}, {16, 4.5f}, {24, 6}};
    for (const auto& [style, y] : unclamped) {
        EXPECT_EQ(makeProceduralViewUniforms(style, stateAt(phase(rng)), 0, 1.0f).eye.y, y) << style;
    }
}

TEST(ProceduralViewUniforms, BasesAndConstantsForEveryStyle)
{
    std::mt19937 rng(7);
    // Memory is drawn well past 1.2, so that the cap on the accent's strength is reached, and the
    // aspect covers both tall and wide frames.
    std::uniform_real_distribution<float> phase(0.0f, 6000.0f), memory(0.0f, 3.0f), progress(0.0f, 1.0f),
        aspect(0.3f, 4.0f);
    // Three squared lengths of 1 and three dot products of 0 make the vectors an orthonormal set.
    const auto expectOrthonormal = [](Float3 a, Float3 b, Float3 c) {
        for (const Float3 v : {a, b, c}) EXPECT_NEAR(dot(v, v), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(a, b), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(b, c), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(a, c), 0.0f, 1e-5f);
    };
    for (int64_t style = 0; style <= 24; ++style) {
        for (int n = 0; n < 40; ++n) {
            SCOPED_TRACE("style " + std::to_string(style));
            ProceduralMotionState state = stateAt(phase(rng), phase(rng), memory(rng));
            // `rng()` is unsigned, so the remainder is a stage from 0 to 5.
            state.stages = AuthoredSceneStages(int(rng() % 6), progress(rng));
            const float a = aspect(rng), journey = progress(rng);
            const ProceduralViewUniforms u = makeProceduralViewUniforms(style, state, journey, a);
            // Reads the block as a flat run of floats; the 60 checked below are 15 rows of four. A
            // row added to the block needs a larger count to be covered.
            const auto* lanes = reinterpret_cast<const float*>(&u);
            ASSERT_TRUE(std::all_of(lanes, lanes + 60, [](float f) { return std::isfinite(f); }));

            expectOrthonormal(xyz(u.forward), xyz(u.right), xyz(u.cameraUp));
            EXPECT_EQ(u.right.y, 0.0f);   // the horizon stays level
            EXPECT_GT(u.cameraUp.y, 0.0f);
            // `light` is the way the light travels, the exact opposite of `sun`, which points
            // towards its source. Negating a float loses nothing, so equality holds.
            EXPECT_EQ(xyz(u.light), Float3(-u.sun.x, -u.sun.y, -u.sun.z));
            expectOrthonormal(xyz(u.light), xyz(u.lightRight), xyz(u.lightUp));
            EXPECT_GT(u.sun.y, 0.0f);

            EXPECT_EQ(u.eye.w, 0.15f);
            EXPECT_EQ(u.forward.w, style == 5 || style == 11 ? 0.52f : 0.58f);
            EXPECT_EQ(u.right.w, a);
            EXPECT_EQ(u.cameraUp.w, 240.0f);
            // Memory strengthens the accent up to a cap: 0.5 gives 1.25, while 1.2 and anything
            // above it give 1.32.
            EXPECT_FLOAT_EQ(u.accent.w, 1.2f + 0.1f * std::min(state.memory.x, 1.2f));
            EXPECT_EQ(u.lightRight.w, 70.0f);
            EXPECT_EQ(u.lightUp.w, 70.0f);
            EXPECT_EQ(u.light.w, 160.0f);
            EXPECT_EQ(u.anchor, Float4(0, 4, 35, 0.002f));
            EXPECT_EQ(u.waterPlane.y, 0.0f);
            EXPECT_EQ(u.waterPlane.z, 0.0f);

            // Deterministic to the byte; a style outside the catalogue looks like style 24.
            const ProceduralViewUniforms again = makeProceduralViewUniforms(style, state, journey, a);
            // Stricter than comparing values: bytes also tell 0 from −0.
            EXPECT_EQ(std::memcmp(&u, &again, sizeof u), 0);
        }
    }
    const ProceduralMotionState state = stateAt(123.0f, 45.0f, 0.5f);
    // 25 and −1 lie just outside the range 0 to 24, one on each side.
    EXPECT_EQ(makeProceduralViewUniforms(25, state, 0.3f, 1.0f), makeProceduralViewUniforms(24, state, 0.3f, 1.0f));
    EXPECT_EQ(makeProceduralViewUniforms(-1, state, 0.3f, 1.0f), makeProceduralViewUniforms(24, state, 0.3f, 1.0f));
}

TEST(ProceduralViewUniforms, StyleTables)
{
    struct Row {
        int64_t style;
        float sunWeight, density, openSpace, denseMedium, water;
    };
    // The columns vary separately: styles 8 and 12 share the sun weight 1.8, but only 8 has the
    // dense medium. The water height is −0.28 except for styles 2, 16 and 20.
    const Row rows[] = {
        {0, 0.55f, 0.008f, 1, 0, -0.28f},  {2, 0.55f, 0.0045f, 1, 0, 9.1f}, {3, 0.75f, 0.002f, 0, 0, -0.28f},
        {8, 1.8f, 0.018f, 1, 1, -0.28f},   {9, 0.55f, 0.008f, 1, 0, -0.28f}, {12, 1.8f, 0.0045f, 1, 0, -0.28f},
        {16, 1.8f, 0.018f, 1, 1, 18.0f},   {17, 0.75f, 0.002f, 0, 0, -0.28f}, {19, 0.55f, 0.0045f, 1, 0, -0.28f},
        {20, 1.8f, 0.0045f, 1, 0, 0.1f},   {24, 0.75f, 0.002f, 0, 0, -0.28f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.style);
        const ProceduralViewUniforms u = makeProceduralViewUniforms(r.style, stateAt(50), 0, 1);
        EXPECT_EQ(u.sun.w, r.sunWeight);
        EXPECT_EQ(u.palette3.w, r.density);
        EXPECT_EQ(u.palette1.w, r.openSpace);
        EXPECT_EQ(u.palette2.w, r.denseMedium);
        EXPECT_EQ(u.waterPlane.x, r.water);
    }
    // The sun: one low sun ahead for styles 7 and 19, one that sways with the
    // phase for 15, and one behind the camera for the rest.
    const auto sunOf = [](int64_t style, float phase) { return xyz(makeProceduralViewUniforms(style, stateAt(0, phase), 0, 1).sun); };
    // Different phases on the two sides show at once that the styles share a sun and that it
    // stands still.
    EXPECT_EQ(sunOf(7, 0), sunOf(19, 300));
    EXPECT_GT(sunOf(7, 0).z, 0.0f);
    EXPECT_LT(sunOf(0, 0).z, 0.0f);
    EXPECT_EQ(sunOf(0, 0), sunOf(23, 99));
    EXPECT_NE(sunOf(15, 0), sunOf(15, 100));
    EXPECT_EQ(sunOf(15, 0).x, 0.0f);
    // Style 1 raises its gaze with the stage blend: by 3 at the full weight of stage 3.
    ProceduralMotionState opening = stateAt(0), ending = stateAt(0);
    opening.stages = AuthoredSceneStages(0, 1.0f);
    ending.stages = AuthoredSceneStages(3, 1.0f);
    const Float4 low = makeProceduralViewUniforms(1, opening, 0, 1).forward;
    const Float4 high = makeProceduralViewUniforms(1, ending, 0, 1).forward;
    // From an eye at 1.8 to a target 39 ahead at height 18, a slope of 16.2/39, about 0.415. Stage
    // 3 lifts the target to 21, giving 19.2/39, about 0.492.
    EXPECT_NEAR(low.y / low.z, (18.0f - 1.8f) / 39.0f, 1e-5f);
    EXPECT_NEAR(high.y / high.z, (21.0f - 1.8f) / 39.0f, 1e-5f);
    // Palette rows are the style's own.
    EXPECT_EQ(makeProceduralViewUniforms(4, stateAt(0), 0, 1).accent, Float4(1, 0.3f, 0.045f, 1.2f));
    EXPECT_EQ(makeProceduralViewUniforms(17, stateAt(0), 0, 1).ranges, Float4(5, 9, 40, 28));
}

} // namespace
