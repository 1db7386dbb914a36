// What a journey works out each frame from its motion state: storm-water
// forcing, the flow solver's block, the rhythm boost and the swimmer school.

#include "visuals/worlds/journeys/JourneyFrameComputations.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;
using namespace velorama::journey;

namespace {

TEST(JourneyFrameComputations, StormWaterForcing)
{
    // Each forcing source takes two entries, a place and a motion. Five swimmers therefore give 10
    // entries, while the school of 90 stops at twelve fish and gives 24.
    NewJourneyMotionState five;
    five.swimmers = makeSwimmers(5);
    NewJourneyMotionState school;
    school.swimmers = makeSwimmers(90);
    const NewJourneyMotionState plain;
    struct Case {
        int journey;
        const NewJourneyMotionState* state;
        size_t entries;
    };
    // The remaining counts follow the same pairing: 24 lanterns give 48, eight ring points 16 and
    // one whale 2. Other journeys, an unknown one and a reef without swimmers give an empty list.
    const Case cases[] = {{1, &five, 10}, {1, &school, 24}, {1, &plain, 0}, {4, &plain, 48}, {6, &plain, 16},
                          {9, &plain, 2},  {0, &school, 0},  {2, &plain, 0}, {3, &plain, 0},  {5, &plain, 0},
                          {7, &plain, 0},  {8, &plain, 0},   {10, &plain, 0}, {13, &plain, 0}, {-1, &plain, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(stormWaterForcing(c.journey, *c.state, 0.3f).size(), c.entries) << c.journey;

    // Reef: the first twelve fish as they swim.
    school.swimmers[3].velocity = {0.5f, 0.1f, -0.25f};
    // Fish 3 fills entries 6 and 7. Its velocity of 0.1 upwards must not appear, because the
    // forcing works on the horizontal plane: x and z go in, followed by the effort.
    school.swimmers[3].effort = 0.7f;
    const auto reef = stormWaterForcing(1, school, 0.0f);
    EXPECT_EQ(reef[6], (Float4{school.swimmers[3].position.x, school.swimmers[3].position.z, 0.9f, 0.18f}));
    EXPECT_EQ(reef[7], (Float4{0.5f, -0.25f, 0.7f, 0.0f}));

    // Lanterns: drifting at half the travel, wrapped into 0-61.2 for any distance.
    NewJourneyMotionState river;
    river.distance = 200.0f;
    river.velocity = 2.0f;
    // The 9 in each second component is a decoy: only x and z of a lantern's offset and velocity
    // may reach the forcing, and a 9 in the result would show the wrong axis.
    river.interactions.lanterns[0] = {0.25f, 9.0f, 0.5f, 0.1f};
    river.interactions.velocities[0] = {0.3f, 9.0f, 1.5f};
    const auto lanterns = stormWaterForcing(4, river, 0.5f);
    const float wrapped = std::fmod(-100.0f, 61.2f) + 61.2f;   // 22.4
    EXPECT_NEAR(lanterns[0].x, 0.25f, 1e-6f);                   // sin 0 = 0: only its offset
    // Half of 200 is 100, wrapped to 22.4; the layout starts 5 behind the origin and the lantern's
    // own offset is 0.5, so it lies at 17.9.
    EXPECT_NEAR(lanterns[0].y, wrapped - 5.0f + 0.5f, 1e-4f);
    // The lantern's own 1.5 loses 1.0, half the river's speed of 2, matching the half-speed drift
    // of its position.
    EXPECT_EQ(lanterns[1], (Float4{0.3f, 1.5f - 1.0f, 0.2f, 0.0f}));
    // Lantern 1 at progress 0.5 spreads by 3 sin^2(pi/2) + 2 = 5.
    EXPECT_NEAR(lanterns[2].x, 5.0f * std::sin(2.4f), 1e-5f);
    // The even entries are the places. Adding 5 undoes the start behind the origin, so the wrapped
    // range can be checked directly.
    for (size_t k = 0; k < lanterns.size(); k += 2) {
        EXPECT_GE(lanterns[k].y + 5.0f, 0.0f);
        EXPECT_LT(lanterns[k].y + 5.0f, 61.2f + 1e-3f);
    }

    // Stormwatch: a ring of eight around (0, 28), swirling with the focus.
    NewJourneyMotionState storm;
    storm.focusAge = 0.1f;
    storm.focusSignedStrength = 1.0f;
    storm.retained.x = 0.4f;
    const auto ring = stormWaterForcing(6, storm, 0.0f);
    // The focus fades with its age at a rate of 5.2, so an age of 0.1 leaves exp(-0.52), about
    // 0.59, of the strength 1.
    const float focus = std::exp(-0.52f);
    // The first point lies 8 beyond the centre, at 28 + 8 = 36; the point half way round lies at
    // 28 - 8 = 20.
    EXPECT_EQ(ring[0], (Float4{0.0f, 36.0f, 1.3f, 0.35f}));
    EXPECT_NEAR(ring[1].y, focus, 1e-6f);
    EXPECT_EQ(ring[1].z, 0.4f);
    EXPECT_NEAR(ring[8].y, 20.0f, 1e-5f);   // k = 4, half way round
    storm.focusSignedStrength = -1.0f;   // an onset's focus does not stir
    EXPECT_EQ(stormWaterForcing(6, storm, 0.0f)[1].y, 0.0f);

    // Moonwake: the whale.
    const auto whale = stormWaterForcing(9, plain, 0.0f);
    EXPECT_EQ(whale[0], (Float4{-5.0f, 22.0f, 3.5f, 0.75f}));
    EXPECT_EQ(whale[1], (Float4{1.0f, -0.2f, 0.0f, 0.0f}));
}

// The lanes form a block addressed by number, so the test pins values to positions. Most inputs
// have distinct values, which makes an exchange of two lanes visible.
TEST(JourneyFrameComputations, FlowUniforms)
{
    NewJourneyMotionState state;
    state.time = 2.0f;
    state.seed = 0.25f;
    state.impactMotion = 0.1f;
    state.signatureCue.age = 1.0f;
    state.signatureCue.strength = 0.5f;
    VisualFrameInput input;
    input.intensity = 0.8f;
    input.clock.beatPhase = 0.25;
    input.clock.barPhase = 0.5;
    input.clock.confidence = 0.9f;
    const Float4 a{0.1f, 0.2f, 0.3f, 0.4f}, b{0.5f, 0.6f, 0.7f, 0.8f};

    const FlowFieldUniforms u = makeFlowUniforms(state, 0.5f, input, a, b, 1.4f, 1.0f / 60.0f, 1.0f);
    // The cue gives exp(-0.62) times 0.5, about 0.27, which is more than the impact's 0.1. The
    // larger one is used, not the sum.
    const float pulse = std::exp(-0.62f) * 0.5f;   // the cue outweighs the impact
    // At progress 0.5 this is 0.28 times 1.65, or 0.462, within 0 to 1, so neither limit hides the
    // formula.
    const float g = (0.5f - 0.22f) * 1.65f;
    EXPECT_EQ(u.lanes[4], (Float4{3.0f, 1.0f / 60.0f, 1.0f, 41.0f}));
    // Both a and b are handed on twice, a in lanes 5 and 19 and b in lanes 9 and 20; the two
    // copies must stay equal.
    EXPECT_EQ(u.lanes[5], a);
    EXPECT_EQ(u.lanes[19], a);
    EXPECT_EQ(u.lanes[9], b);
    EXPECT_EQ(u.lanes[20], b);
    EXPECT_FLOAT_EQ(u.lanes[6].z, pulse);
    EXPECT_FLOAT_EQ(u.lanes[7].x, pulse);
    EXPECT_FLOAT_EQ(u.lanes[7].y, g);
    EXPECT_FLOAT_EQ(u.lanes[7].z, 1.0f - g);
    EXPECT_EQ(u.lanes[8].w, 1.0f);   // level held to 1
    EXPECT_EQ(u.lanes[11], (Float4{0.25f, 0.5f, 0.0f, 0.9f}));
    EXPECT_EQ(u.lanes[13].w, 0.25f);
    EXPECT_EQ(u.lanes[15], (Float4{0.5f, 0.6f, pulse, pulse}));
    EXPECT_FLOAT_EQ(u.lanes[18].x, std::sin(0.33f));
    EXPECT_FLOAT_EQ(u.lanes[24].x, 0.42f * g + 0.52f);
    EXPECT_EQ(u.lanes[27], (Float4{1.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(u.lanes[17].w, 0.0f);   // never asks the solver to reseed

    const Float4 flat = makeFlowUniforms(state, 0.0f, input, a, b, 0.5f, 0.0f, 0.0f).lanes[27];
    EXPECT_EQ(flat.x, 0.0f);
    // With a last argument of 0 this component is 1000 where an argument of 1 gave 1: it must stay
    // finite at zero.
    EXPECT_FLOAT_EQ(flat.y, 1000.0f);
    EXPECT_EQ(flat.z + flat.w, 0.0f);
    // Progress 0 would give -0.363 and progress 1 would give 1.287 before the limits apply.
    EXPECT_EQ(makeFlowUniforms(state, 0.0f, input, a, b, 0.5f, 0.0f, 0.0f).lanes[7].y, 0.0f);   // g held at 0
    EXPECT_EQ(makeFlowUniforms(state, 1.0f, input, a, b, -1.0f, 0.0f, 2.0f).lanes[14].x, 1.0f);   // and at 1
    EXPECT_EQ(makeFlowUniforms(state, 1.0f, input, a, b, -1.0f, 0.0f, 2.0f).lanes[10].x, 0.0f);
    // With no pulse at all the lane is 0, never negative.
    NewJourneyMotionState calm;
    calm.impactMotion = -0.5f;
    EXPECT_EQ(makeFlowUniforms(calm, 0.0f, input, a, b, 0.0f, 0.0f, 1.0f).lanes[6].z, 0.0f);
}

TEST(JourneyFrameComputations, RhythmBoost)
{
    VisualFrameInput input;
    AudioRhythmEvent e;
    e.sequence = 42;
    e.kind = AudioRhythmEventKind::lowFrequencyImpact;
    e.captureHostTime = 12.5;
    e.lowFrequencyEvidence = 0.3f;
    struct Case {
        int journey;
        float strength, sceneMotion, expected;
    };
    // Several rows fit a factor of 0.5 + 2 times the scene motion: 0.4 becomes 0.2 at rest and 0.6
    // at 0.5. Journey 10 multiplies by a further 1.35, giving 0.675 from 0.5. In journey 12 a weak
    // 0.1 ends as 0.35 times 1.35, or 0.4725. The two strongest rows stop at 1.5, and a strength
    // of zero or less passes unchanged.
    const Case cases[] = {
        {12, 0.0f, 0.25f, 0.0f},        {12, 0.1f, 0.25f, 0.4725f}, {10, 0.5f, 0.25f, 0.675f},
        {9, 0.1f, 0.25f, 0.1f},         {3, 0.4f, 0.0f, 0.2f},      {0, 0.4f, 0.5f, 0.6f},
        {13, 1.0f, 1.0f, 1.5f},         {2, 1.2f, 1.0f, 1.5f},      {12, -0.2f, 0.25f, -0.2f},
    };
    for (const Case& c : cases) {
        e.strength = c.strength;
        input.sceneMotion = c.sceneMotion;
        const AudioRhythmEvent out = scaledRhythmEvent(c.journey, e, input);
        EXPECT_NEAR(out.strength, c.expected, 1e-6f) << c.journey << " " << c.strength;
        // Putting the old strength back into the copy lets one comparison cover all the other
        // fields, including any added to the event later.
        AudioRhythmEvent rest = out;
        rest.strength = e.strength;
        EXPECT_EQ(rest, e);   // every other field is kept
    }
}

TEST(JourneyFrameComputations, SwimmerSchool)
{
    const auto school = makeSwimmers(90);
    ASSERT_EQ(school.size(), 90u);
    const auto expectAt = [](Float3 p, Float3 q) {
        EXPECT_FLOAT_EQ(p.x, q.x);
        EXPECT_FLOAT_EQ(p.y, q.y);
        EXPECT_FLOAT_EQ(p.z, q.z);
    };
    expectAt(school[0].position, {0.0f, 1.0f, 7.0f});
    // From these rows on the fish stand in two flanks, even numbers left and odd right, while fish
    // 5 still follows 3 sin(2.4 i) near the middle.
    expectAt(school[18].position, {-20.0f, 6.9f, 53.0f});
    expectAt(school[19].position, {20.0f, 8.2f, 54.0f});
    // The distance fits 12 plus 8 for every full 18 fish: number 89 holds four eighteens and
    // stands at 44, and number 18 holds one and stands at 20 on the other side.
    EXPECT_EQ(school[89].position.x, 12.0f + 8.0f * 4.0f);
    EXPECT_FLOAT_EQ(school[5].position.x, 3.0f * std::sin(12.0f));
    for (const JourneySwimmer& s : school) {
        EXPECT_EQ(s.velocity, (Float3{0.0f, 0.0f, 1.0f}));
        EXPECT_EQ(s.bank + s.stroke + s.effort, 0.0f);
    }
    EXPECT_TRUE(makeSwimmers(0).empty());
    EXPECT_TRUE(makeSwimmers(-3).empty());
    // A fish's start depends on its number and not on the size of the school, so a smaller school
    // is the beginning of a larger one.
    EXPECT_EQ(makeSwimmers(48), std::vector<JourneySwimmer>(school.begin(), school.begin() + 48));
}

} // namespace
