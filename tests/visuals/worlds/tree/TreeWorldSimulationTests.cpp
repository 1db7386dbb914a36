/*
 * Drives TreeWorldSimulation frame by frame and checks the branch records each step returns, along
 * with its wind phases and gust state. The simulation carries state from one frame to the next, so
 * several tests feed two simulations the same sequence and compare their records bit for bit,
 * while others measure records against the model's rest geometry. Inputs travel as a StepInput
 * through the step helper, and record k is matched with branch k of the model throughout. The
 * tests also cover clamped time, gust timing, sag, restoring a snapshot and a forest without
 * branches.
 */
#include "visuals/worlds/tree/TreeWorldGenerator.h"
#include "visuals/worlds/tree/TreeWorldSimulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace velorama {
namespace {

// One frame's music and timing. The defaults stand for a 60 Hz frame without sag or impact, so a
// test sets just the values it is about.
struct StepInput {
    float dt = 1.0f / 60.0f;
    float time = 0.0f;
    Float4 lane0;
    Float4 lane1;
    Float4 lane2;
    float sag = 0.0f;
    float sway = 0.46f;
    float impact = 0.0f;
};

// The simulation takes these by position, and sag, sway and impact are all floats, so a swapped
// pair would still compile; naming them in StepInput keeps that risk in this one call.
std::vector<TreeWorldBranchGPU> step(TreeWorldSimulation& simulation, const StepInput& in)
{
    return simulation.step(in.dt, in.time, in.lane0, in.lane1, in.lane2, in.sag, in.sway, in.impact);
}

// Stricter than comparing floats: 0.0 and -0.0 differ here, while equal NaN patterns match. The
// sizes are compared first, so memcmp never reads past the shorter vector.
bool sameBits(const std::vector<TreeWorldBranchGPU>& a, const std::vector<TreeWorldBranchGPU>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TreeWorldBranchGPU)) == 0;
}

// Music drawn from a seeded generator: wild lanes, impacts and steps.
StepInput randomInput(std::mt19937& random, float time)
{
    std::uniform_real_distribution<float> lane(-0.5f, 3.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    StepInput in;
    // Reaches below zero and far above the 0.05 s at which StepsClampTheirTime expects a step to
    // be capped, so both clamps are exercised.
    in.dt = std::uniform_real_distribution<float>(-0.02f, 0.2f)(random);
    in.time = time;
    // Braces evaluate their elements from left to right, which fixes the order of the draws.
    // Reordering these lines would change the input that a given generator seed produces.
    in.lane0 = {lane(random), lane(random), lane(random), lane(random)};
    in.lane1 = {lane(random), lane(random), lane(random), lane(random)};
    in.lane2 = {lane(random), lane(random), lane(random), lane(random)};
    in.sag = unit(random);
    in.sway = 2.0f * unit(random);
    in.impact = 1.5f * unit(random);
    return in;
}

float length(Float3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// Drops w, which holds a radius in the records' start and end points.
Float3 xyz(Float4 v) { return {v.x, v.y, v.z}; }
Float3 minus(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

TEST(TreeWorldSimulation, AnyMusicKeepsEverySegmentFiniteAttachedAndAtItsRestLength)
{
    // The seeds include both ends of the 64-bit range.
    for (uint64_t seed : {0ULL, 99ULL, 0xFFFFFFFFFFFFFFFFULL}) {
        for (VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::ultra}) {
            const TreeWorldModel model = TreeWorldGenerator::makeModel(seed, tier);
            TreeWorldSimulation simulation(model);
            // The sum is unsigned and wraps: the all-ones seed gives 0xFFFFFFFF + 7 = 6.
            std::mt19937 random(uint32_t(seed) + 7);
            float time = 0.0f;
            for (int frame = 0; frame < 240; ++frame) {
                time += 1.0f / 60.0f;
                const std::vector<TreeWorldBranchGPU> records = step(simulation, randomInput(random, time));
                // Must stop the test on failure, since the loop below indexes the model's branches
                // with the records' indices.
                ASSERT_EQ(records.size(), model.branches.size());
                for (size_t k = 0; k < records.size(); ++k) {
                    const TreeWorldBranch& branch = model.branches[k];
                    const TreeWorldBranchGPU& record = records[k];
                    for (float v : {record.startAndRadius.x, record.startAndRadius.y, record.startAndRadius.z,
                                    record.endAndRadius.x, record.endAndRadius.y, record.endAndRadius.z,
                                    record.material.w}) {
                        ASSERT_TRUE(std::isfinite(v)) << "frame " << frame << " branch " << k;
                    }
                    // A negative parent index marks a root, whose start stays pinned at rest. Any
                    // other segment must start exactly where its parent's record ends; even a
                    // rounding difference fails, as it would open a gap at the joint.
                    if (branch.parentIndex < 0) {
                        ASSERT_EQ(xyz(record.startAndRadius), branch.restStart);
                    } else {
                        ASSERT_EQ(xyz(record.startAndRadius), xyz(records[size_t(branch.parentIndex)].endAndRadius));
                    }
                    const float rest = length(minus(branch.restEnd, branch.restStart));
                    // The tolerance grows with the segment: a rest length of 2 allows 0.0003, and
                    // a very short one still gets 0.0001.
                    ASSERT_NEAR(length(minus(xyz(record.endAndRadius), xyz(record.startAndRadius))), rest,
                                1e-4f + 1e-4f * rest);
                    // Radii, species, generation and seed must pass through unchanged; of the
                    // material, only w varies with the motion, within 0.5 either way.
                    ASSERT_EQ(record.startAndRadius.w, branch.startRadius);
                    ASSERT_EQ(record.endAndRadius.w, branch.endRadius);
                    ASSERT_EQ(record.material.x, float(int(branch.species)));
                    ASSERT_EQ(record.material.y, float(branch.generation));
                    ASSERT_EQ(record.material.z, branch.seed);
                    ASSERT_LE(std::fabs(record.material.w), 0.5f);
                }
                // Phases stay wrapped into the half-open range from 0 to 2π, even after steps
                // given a negative dt.
                for (double phase : simulation.windPhases()) {
                    ASSERT_GE(phase, 0.0);
                    ASSERT_LT(phase, 2.0 * M_PI);
                }
            }
        }
    }
}

TEST(TreeWorldSimulation, SilenceMovesOnlyTheFineWaveAndTrunksSwayByItsShare)
{
    const TreeWorldModel model = TreeWorldGenerator::makeModel(5, VisualQualityTier::standard);
    for (float sway : {0.0f, 0.46f, 1.0f}) {
        TreeWorldSimulation silent(model);
        TreeWorldSimulation loudLanes(model);
        StepInput in;
        in.sway = sway;
        StepInput lanesWithoutEnergy = in;
        lanesWithoutEnergy.lane0 = {1.2f, 0.9f, 0.7f, 0.3f};
        lanesWithoutEnergy.lane1 = {1.0f, 0.8f, 0.5f, 0.2f};
        lanesWithoutEnergy.lane2 = {0.0f, 1.0f, 1.0f, 1.0f};  // energy comes from x alone
        // Outlives the frame loop so that the last of the 600 frames, 10 s in, can be measured
        // below.
        std::vector<TreeWorldBranchGPU> records;
        for (int frame = 0; frame < 600; ++frame) {
            in.time = lanesWithoutEnergy.time = float(frame) / 60.0f;
            records = step(silent, in);
            ASSERT_TRUE(sameBits(records, step(loudLanes, lanesWithoutEnergy))) << frame;
        }
        // A root-less trunk segment bends only towards the fine wave's target:
        // x by 0.18 × fine × w1 and z by 0.55 times that.
        const float fine = 0.005f * sway + 0.002f;
        // For sway 0.46, fine is 0.0043 and the bound about 0.00093, including 5 % of slack. At
        // sway 0 fine is still 0.002, so the trunks may move a little even then.
        const float bound = 0.18f * fine * std::sqrt(1.0f + 0.55f * 0.55f) * 1.05f + 1e-6f;
        for (size_t k = 0; k < model.branches.size(); ++k) {
            const TreeWorldBranch& branch = model.branches[k];
            if (branch.generation != 0 || branch.parentIndex >= 0) {
                continue;
            }
            const Float3 rest = minus(branch.restEnd, branch.restStart);
            const float restLength = length(rest);
            const Float3 shown = minus(xyz(records[k].endAndRadius), xyz(records[k].startAndRadius));
            // Both vectors are divided by the rest length, so the bend is a change of direction
            // that compares with one bound whatever the segment's length.
            const Float3 bend{shown.x / restLength - rest.x / restLength, shown.y / restLength - rest.y / restLength,
                              shown.z / restLength - rest.z / restLength};
            EXPECT_LE(length(bend), bound) << "sway " << sway << " branch " << k;
        }
    }
}

TEST(TreeWorldSimulation, StepsClampTheirTime)
{
    const TreeWorldModel model = TreeWorldGenerator::makeModel(3, VisualQualityTier::economy);
    struct Case {
        float given;
        float actsAs;
    };
    // Too long a step acts as 0.05 s; a negative or NaN one acts as no time at all.
    for (const Case& c : {Case{0.2f, 0.05f}, Case{-1.0f, 0.0f}, Case{1e9f, 0.05f}, Case{NAN, 0.0f}}) {
        TreeWorldSimulation given(model);
        TreeWorldSimulation reference(model);
        StepInput in;
        in.lane0 = {0.6f, 0.5f, 0.4f, 0.2f};
        in.lane1 = {0.7f, 0.3f, 0.1f, 0.0f};
        in.lane2 = {0.3f, 0.0f, 0.0f, 0.0f};
        // Below the 0.35 threshold of the gust test, so no front starts and the gust age compared
        // below simply grows with the clamped steps.
        in.impact = 0.2f;
        for (int frame = 0; frame < 5; ++frame) {
            StepInput actual = in;
            actual.dt = c.given;
            StepInput expected = in;
            expected.dt = c.actsAs;
            ASSERT_TRUE(sameBits(step(given, actual), step(reference, expected))) << c.given;
        }
        EXPECT_EQ(given.windPhases(), reference.windPhases());
        EXPECT_EQ(given.gustAge(), reference.gustAge());
    }
    // A dt of 0 changes no phase nor gust age.
    TreeWorldSimulation still(model);
    StepInput zero;
    zero.dt = 0.0f;
    step(still, zero);
    // A new simulation's gust age is 100, far past the 1.2 s pause, which lets the very first
    // crossing start a front.
    EXPECT_EQ(still.gustAge(), 100.0f);
    EXPECT_EQ(still.windPhases(), (std::array<double, 4>{0, 0, 0, 0}));
}

TEST(TreeWorldSimulation, GustFrontsStartOnUpwardCrossingsOnlyAfterTheirPause)
{
    const TreeWorldModel model = TreeWorldGenerator::makeModel(11, VisualQualityTier::economy);
    struct Event {
        float impact;
        int frames;        // of 1/20 s each
        bool startsFront;  // a front starts on the event's first frame
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    // At 0.05 s a frame, 10 quiet frames last 0.5 s, inside the pause, and 30 last 1.5 s, beyond
    // it. The sustained impact runs for another 3 s, so it is the missing upward crossing, not the
    // pause, that prevents a second front.
    const std::vector<Case> cases{
        {"the first crossing starts at once", {{0.5f, 1, true}}},
        {"a sustained impact starts one front", {{0.5f, 1, true}, {0.5f, 60, false}}},
        {"exactly at the threshold is no crossing", {{0.35f, 5, false}}},
        {"a new crossing within 1.2 s starts none", {{0.6f, 1, true}, {0.0f, 10, false}, {0.6f, 1, false}}},
        {"a new crossing after 1.2 s starts another", {{0.6f, 1, true}, {0.0f, 30, false}, {0.9f, 1, true}}},
    };
    for (const Case& c : cases) {
        // One simulation runs through all events of a case, because a crossing depends on the
        // impact of the frame before.
        TreeWorldSimulation simulation(model);
        for (const Event& event : c.events) {
            for (int frame = 0; frame < event.frames; ++frame) {
                StepInput in;
                in.dt = 0.05f;
                in.impact = event.impact;
                const float before = simulation.gustAge();
                step(simulation, in);
                // A front shows as the gust age dropping to exactly 0 from another value.
                const bool started = simulation.gustAge() == 0.0f && before != 0.0f;
                EXPECT_EQ(started, frame == 0 && event.startsFront) << c.name;
                if (started) {
                    EXPECT_EQ(simulation.gustStrength(), event.impact) << c.name;
                }
            }
        }
    }
}

TEST(TreeWorldSimulation, SagPullsByGenerationAndLeavesTrunksAlone)
{
    // Lone horizontal segments of each generation and species, settled in still air.
    TreeWorldModel model;
    for (TreeWorldSpecies species : {TreeWorldSpecies::elder, TreeWorldSpecies::weeping}) {
        for (uint32_t generation = 0; generation <= 4; ++generation) {
            TreeWorldBranch branch;
            branch.species = species;
            branch.generation = generation;
            branch.restStart = {0.0f, 1.0f, 0.0f};
            branch.restEnd = {1.0f, 1.0f, 0.0f};
            branch.startRadius = branch.endRadius = 0.01f;
            branch.stiffness = 0.5f;
            // Every segment gets the same seed, stiffness and shape, so they differ in species and
            // generation alone.
            branch.seed = 0.25f;
            model.branches.push_back(branch);
        }
    }
    const auto settle = [&model](float sag) {
        TreeWorldSimulation simulation(model);
        StepInput in;
        in.sway = 0.0f;
        in.sag = sag;
        in.dt = 0.05f;
        std::vector<TreeWorldBranchGPU> records;
        // 600 steps of 0.05 s give the segments 30 s to settle.
        for (int frame = 0; frame < 600; ++frame) {
            records = step(simulation, in);
        }
        return records;
    };
    const std::vector<TreeWorldBranchGPU> still = settle(0.0f);
    const std::vector<TreeWorldBranchGPU> sagging = settle(1.0f);
    for (size_t k = 0; k < model.branches.size(); ++k) {
        const TreeWorldBranch& branch = model.branches[k];
        // Generation 0 gives 0, generation 2 gives 0.5 and generation 4 reaches the cap of 1. A
        // weeping segment of generation 2 is thus pulled by 0.5 × -0.23 = -0.115, an elder one by
        // -0.07.
        const float H = std::min(0.25f * float(branch.generation), 1.0f);
        const float pull = H * (branch.species == TreeWorldSpecies::weeping ? -0.23f : -0.14f);
        // A bent segment keeps its length, so its x shortens as its y drops; the ratio cancels
        // that scaling and leaves the pull itself.
        const auto slope = [](const TreeWorldBranchGPU& r) {
            return (r.endAndRadius.y - r.startAndRadius.y) / (r.endAndRadius.x - r.startAndRadius.x);
        };
        if (branch.generation == 0) {
            EXPECT_TRUE(std::memcmp(&still[k], &sagging[k], sizeof(TreeWorldBranchGPU)) == 0);
        }
        // Subtracting the still run removes whatever bend remains without sag.
        EXPECT_NEAR(slope(sagging[k]) - slope(still[k]), pull, 0.004f) << k;
    }
}

TEST(TreeWorldSimulation, RestoreTakesOnlyTheSameForestsStateAndThenRepeatsItsNextStep)
{
    const TreeWorldModel model = TreeWorldGenerator::makeModel(21, VisualQualityTier::standard);
    std::mt19937 random(4);
    TreeWorldSimulation played(model);
    for (int frame = 0; frame < 90; ++frame) {
        step(played, randomInput(random, float(frame) / 60.0f));
    }
    const TreeWorldSimulation::Snapshot snapshot = played.snapshot();
    EXPECT_EQ(snapshot.model, model);
    EXPECT_EQ(snapshot.directions.size(), model.branches.size());

    // Drawn once and given to both simulations, so their next steps can differ only through state
    // that the snapshot failed to carry.
    const StepInput next = randomInput(random, 2.0f);
    TreeWorldSimulation restored(model);
    restored.restore(snapshot);
    EXPECT_EQ(restored.snapshot(), snapshot);
    EXPECT_TRUE(sameBits(step(restored, next), step(played, next)));

    // Another seed's forest (same tier, same branch count) ignores it.
    const TreeWorldModel other = TreeWorldGenerator::makeModel(22, VisualQualityTier::standard);
    // Equal counts matter here: they show that the snapshot is refused for its different model and
    // not merely for its size.
    ASSERT_EQ(other.branches.size(), model.branches.size());
    TreeWorldSimulation untouched(other);
    TreeWorldSimulation reference(other);
    untouched.restore(snapshot);
    EXPECT_EQ(untouched.snapshot(), reference.snapshot());
    EXPECT_TRUE(sameBits(step(untouched, next), step(reference, next)));
}

// Without branches a step returns no records, yet the impact still starts a front and the wind
// phase still advances.
TEST(TreeWorldSimulation, AnEmptyForestOnlyKeepsTime)
{
    TreeWorldSimulation simulation(TreeWorldModel{});
    StepInput in;
    in.impact = 0.9f;
    EXPECT_TRUE(step(simulation, in).empty());
    EXPECT_EQ(simulation.gustAge(), 0.0f);
    EXPECT_GT(simulation.windPhases()[0], 0.0);
}

} // namespace
} // namespace velorama
