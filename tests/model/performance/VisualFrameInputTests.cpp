/*
 * Tests the record handed to the visuals for a frame, and the curve that turns a scene motion
 * control into a speed. The curve takes five values spaced evenly over 0 to 1 and is sampled at
 * its knots, between them, outside the range and at values that are not finite. A sweep then
 * checks that it keeps rising or falling with its knots. The speed multiplier is tested last, and
 * its results without a surge match the curve's knots.
 */
#include "model/performance/MonotoneCurve.h"
#include "model/performance/VisualFrameInput.h"

#include <gtest/gtest.h>

#include <limits>

namespace velorama {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Knot values at x = 0, 0.25, 0.5, 0.75 and 1.
constexpr std::array<float, 5> kSceneMotion{0.35f, 1.0f, 2.0f, 2.5f, 3.0f};

TEST(VisualFrameInput, InitialRecord)
{
    // The time must reappear below as the input's clock.timestamp.
    const ManualClock clock(77.5);
    const auto input = VisualFrameInput::initial(clock);
    EXPECT_FALSE(input.simulationOnly);
    EXPECT_EQ(input.rendering, RenderSceneSettings{});
    EXPECT_EQ(input.systemID.rawValue(), "local.velorama.visual.geometry");
    EXPECT_EQ(input.audio.activity, AudioActivityState::silent);
    EXPECT_FLOAT_EQ(input.intensity, 0.7f);
    EXPECT_FLOAT_EQ(input.sceneMotion, 0.5f);
    EXPECT_EQ(input.motionSurge, 0.0f);
    EXPECT_EQ(input.performanceArc, PerformanceArcState::calm);
    EXPECT_EQ(input.performanceArcProgress, 0.0f);
    EXPECT_EQ(input.musicalDynamics, MusicalDynamicsSnapshot::zero());
    EXPECT_TRUE(input.parameters.empty());
    EXPECT_TRUE(input.midiControlValues.empty());
    EXPECT_TRUE(input.oscControlValues.empty());

    EXPECT_EQ(input.clock.timestamp, 77.5);
    EXPECT_EQ(input.clock.bpm, 126.0);
    EXPECT_EQ(input.clock.source, EffectiveSyncSource::audio());
    EXPECT_TRUE(input.clock.running);
    EXPECT_FALSE(input.clock.phraseIndex.has_value());
    EXPECT_FALSE(input.clock.phrasePhase.has_value());
    EXPECT_EQ(input.clock.beatIndex, 0);
    EXPECT_EQ(input.clock.confidence, 0.0f);
    EXPECT_EQ(input.clock.syncPreference, SyncPreference::automatic);
}

TEST(MonotoneCurve, SamplesKnotsBetweenAndOutsideTheRange)
{
    struct Case {
        float x;
        float expected;
    };
    // Large finite inputs stop at the end knots, so 1e30 gives 3.0, whereas infinity gives the
    // middle value 2.0. The samples at 0.375 and 0.125 lie halfway between knots; a straight line
    // would give 1.5 and 0.675, which the tolerance of 1e-4 rejects.
    const Case cases[] = {
        {0.0f, 0.35f},   {-0.5f, 0.35f},  {-1e30f, 0.35f},
        {0.25f, 1.0f},   {0.5f, 2.0f},    {0.75f, 2.5f},
        {1.0f, 3.0f},    {1.5f, 3.0f},    {1e30f, 3.0f},
        {0.375f, 1.51515f}, {0.125f, 0.65783f},
        // A control that is not a number or infinite reads as the middle knot.
        {kNaN, 2.0f},    {kInf, 2.0f},    {-kInf, 2.0f},
        {std::numeric_limits<float>::denorm_min(), 0.35f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(sampleMonotoneCurve(kSceneMotion, c.x), c.expected, 1e-4f);
    }
}

TEST(MonotoneCurve, NeverOvershootsMonotoneKnots)
{
    const std::array<std::array<float, 5>, 4> curves{{
        {0.0f, 1.0f, 1.0f, 1.0f, 2.0f},   // flat sides
        {0.35f, 1.0f, 2.0f, 2.5f, 3.0f},
        {1.0f, 0.8f, 0.2f, 0.1f, 0.0f},   // falling
        {0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
    }};
    for (const auto& knots : curves) {
        // The end knots decide the direction to check, which is enough because the knots in each
        // list above do not change direction.
        const bool rising = knots[4] >= knots[0];
        float previous = sampleMonotoneCurve(knots, 0.0f);
        for (int step = 1; step <= 400; ++step) {
            const float x = float(step) / 400.0f;
            const float y = sampleMonotoneCurve(knots, x);
            // The margin of 1e-6 allows for float rounding between neighbouring samples, notably
            // on the flat stretches.
            if (rising)
                ASSERT_GE(y, previous - 1e-6f) << x;
            else
                ASSERT_LE(y, previous + 1e-6f) << x;
            // Compares with the sample just before, so a small dip between two knots is found even
            // if the curve recovers by the next knot.
            previous = y;
        }
    }
    // With a flat middle the curve holds exactly 1 from x = 0.25 to 0.75.
    const std::array<float, 5> flat{0.0f, 1.0f, 1.0f, 1.0f, 2.0f};
    for (float x = 0.25f; x <= 0.75f; x += 0.01f) EXPECT_FLOAT_EQ(sampleMonotoneCurve(flat, x), 1.0f) << x;
}

TEST(VisualFrameInput, MotionSpeedMultiplier)
{
    struct Case {
        float sceneMotion, surge, expected;
    };
    // A surge multiplies the base speed by up to five: at motion 0.5 the base is 2, so a surge of
    // 0.5 gives 2 × (1 + 4 × 0.5) = 6 and a full surge 10. Surge is limited to 0 to 1, so 100 also
    // gives 10. NaN counts as no surge and infinity as a full one, while a NaN motion falls back
    // to the middle speed of 2.
    const Case cases[] = {
        {0.5f, 0.0f, 2.0f},  {0.5f, -1.0f, 2.0f}, {0.5f, 0.5f, 6.0f},   {0.5f, 1.0f, 10.0f},
        {0.5f, 2.0f, 10.0f}, {0.5f, 100.0f, 10.0f}, {0.0f, 0.0f, 0.35f}, {0.25f, 0.0f, 1.0f},
        {1.0f, 0.0f, 3.0f},  {1.0f, 1.0f, 15.0f},
        // Broken inputs give a sane speed, never NaN.
        {0.5f, kNaN, 2.0f},  {0.5f, kInf, 10.0f}, {kNaN, 0.0f, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "motion " << c.sceneMotion << " surge " << c.surge);
        VisualFrameInput input;
        input.sceneMotion = c.sceneMotion;
        input.motionSurge = c.surge;
        EXPECT_NEAR(input.motionSpeedMultiplier(), c.expected, 1e-5f);
    }
}

} // namespace
} // namespace velorama
