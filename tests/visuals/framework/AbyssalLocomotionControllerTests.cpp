/*
 * Runs the locomotion controller without a GPU and checks two things: how far one update carries
 * the creature, and how its motion state is seeded, saved and restored. Distances are compared
 * with formulas worked out here, built on the same catalog tuning value for ambient motion. The
 * state checks pass a snapshot from makeMotionState back through restore and compare the two for
 * equality.
 */
#include "model/catalog/VisualSystemCatalog.h"
#include "visuals/framework/AbyssalLocomotionController.h"
#include "visuals/framework/VisualMotionFunctions.h"

#include <gtest/gtest.h>

using namespace velorama;

namespace {

float ambientMotion()
{
    const auto* descriptor = VisualSystemCatalog::descriptor(VisualSystemID::abyssalCrown());
    return descriptor ? descriptor->dynamicsTuning.ambientMotion : 0.7f;
}

// A new controller gets a single update, so the distance returned is that one step's travel with
// nothing carried over from earlier calls.
float travelled(float activity, Float4 bands, float preDrop, float deltaTime)
{
    AbyssalLocomotionController creature;
    creature.reset(12345);
    VisualFrameInput input;
    input.musicalDynamics.arcDrive.y = preDrop;
    creature.update(input, bands, activity, deltaTime);
    return creature.environmentDistance();
}

TEST(AbyssalLocomotionController, SwimsWithTheMusic)
{
    const float t = 1.0f / 60.0f;
    const float floor = 0.004f + 0.016f * std::clamp(ambientMotion(), 0.0f, 1.0f);
    // Silence still drifts at the liveliness floor.
    EXPECT_FLOAT_EQ(travelled(0.0f, {}, 0.0f, t), 1.8f * t * floor);
    EXPECT_FLOAT_EQ(travelled(0.0f, {}, -0.5f, t), 1.8f * t * floor);   // a negative pre-drop does not slow it
    // A full pre-drop leaves 4% of the drift. The input is capped at 1, so 3 gives the same
    // distance.
    const float held = 0.04f * 1.8f * t * floor;
    EXPECT_NEAR(travelled(0.0f, {}, 1.0f, t), held, held * 1e-5f);
    EXPECT_NEAR(travelled(0.0f, {}, 3.0f, t), held, held * 1e-5f);
    // A long step counts as 1/30 s; none, or not a number, as nothing.
    EXPECT_FLOAT_EQ(travelled(0.5f, Float4(0.4f), 0.0f, 0.1f), travelled(0.5f, Float4(0.4f), 0.0f, 1.0f / 30.0f));
    EXPECT_EQ(travelled(0.5f, {}, 0.0f, std::nanf("")), 0.0f);
    EXPECT_EQ(travelled(0.5f, {}, 0.0f, -1.0f), 0.0f);
    // Full activity and loud mids: liveliness 1, speed 2.6 + 1.8 + 0.45·1.5.
    EXPECT_FLOAT_EQ(travelled(1.0f, Float4(2.0f), 0.0f, t), t * (2.6f + 1.8f + 0.45f * 1.5f));
    EXPECT_FLOAT_EQ(ambientLiveliness(1.0f, ambientMotion()), 1.0f);
}

TEST(AbyssalLocomotionController, ResetAndRestore)
{
    AbyssalLocomotionController a, b;
    a.reset(0x12345678abcdefull);
    b.reset(0xabcdefull);   // same low 24 bits
    EXPECT_EQ(a.makeMotionState(), b.makeMotionState());
    const auto state = a.makeMotionState();
    // The seed is the low 24 bits over 2^24: 0xabcdef is 11259375, about 0.671, which puts
    // position.x near -0.073 and the route clock near 4.70.
    EXPECT_FLOAT_EQ(state.deterministicSeed, float(0xabcdef) / 16777216.0f);
    EXPECT_FLOAT_EQ(state.position.x, 0.16f * state.deterministicSeed - 0.18f);
    EXPECT_FLOAT_EQ(state.routeClock, 7.0f * state.deterministicSeed);
    EXPECT_EQ(state.tentacleJoints.size(), 80u);
    EXPECT_EQ(state.tentacleVelocities.size(), 80u);

    AbyssalLocomotionController fresh;
    EXPECT_EQ(fresh.deterministicSeed(), 0.37f);
    auto moved = state;
    moved.environmentDistance = 42.0f;
    moved.tentacleJoints[3] = {1.0f, 2.0f, 3.0f, 4.0f};

    // A snapshot with 79 joints, or below with 81 velocities, is refused as a whole: its distance
    // of 42 must not get through either.
    auto short79 = moved;
    short79.tentacleJoints.pop_back();
    fresh.restore(short79);
    EXPECT_EQ(fresh.environmentDistance(), 0.0f);   // ignored
    auto shortVelocities = moved;
    shortVelocities.tentacleVelocities.resize(81);
    fresh.restore(shortVelocities);
    EXPECT_EQ(fresh.environmentDistance(), 0.0f);

    fresh.restore(moved);
    EXPECT_EQ(fresh.makeMotionState(), moved);
    // A reset clears the joints and keeps their count.
    fresh.reset(1);
    EXPECT_EQ(fresh.makeMotionState().tentacleJoints, std::vector<Float4>(80));
}

} // namespace
