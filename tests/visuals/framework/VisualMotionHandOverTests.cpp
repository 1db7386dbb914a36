/*
 * Checks that motion can pass from one controller to another without a break: a controller is run,
 * its snapshot is restored into a second one, and both must then give the same lanes bit for bit.
 * The first tests use the controller directly and cover continuity, the independence of the
 * copies, the ranges that a restore enforces and the memory it drops. The last test repeats the
 * hand-over through a small backend that also carries a creature's state. Time comes from a manual
 * clock and input from the step number, so two controllers can be driven over the same stretch one
 * after the other.
 */
#include "MotionScript.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/framework/VisualMotionSnapshot.h"
#include "visuals/framework/VisualWorldSeed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace velorama;
using velorama::testing::lanes;

namespace {

// Compares raw bytes, which is stricter than == on floats: 0.0 and -0.0 count as different, while
// two NaNs with the same bits count as equal. Padding added to the lanes type would be compared
// too and could make equal values differ.
bool bitIdentical(const VisualMotionLanes& a, const VisualMotionLanes& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs `steps` scripted steps from `first`, with a cue now and then.
std::vector<VisualMotionLanes> run(VisualMotionController& motion, ManualClock& clock, int first, int steps)
{
    std::vector<VisualMotionLanes> out;
    for (int n = first; n < first + steps; ++n) {
        // The time is computed from n instead of being advanced, so it does not depend on what ran
        // before: step 600 is at 510.0 s for whichever controller is run over it.
        clock.set(500.0 + double(n) / 60.0);
        const auto step = velorama::testing::scriptedStep(n, clock);
        // The cue comes before the update of the same step, so that update is the first to see it.
        // Step 0 fires state 0, step 250 state 1 and step 750 state 3; the modulo starts over with
        // state 0 at step 2000.
        if (n % 250 == 0) motion.trigger(allPerformanceArcStates[size_t(n / 250) % 8]);
        out.push_back(motion.update(step.input, step.audio, step.deltaTime));
    }
    return out;
}

TEST(VisualMotionHandOver, ARestoredControllerContinuesTheSameMotion)
{
    for (const VisualSystemID* id :
         {&VisualSystemID::geometry(), &VisualSystemID::particleWeatherGod(), &VisualSystemID::winterWonderland(),
          &VisualSystemID::tidalHorizon(), &VisualSystemID::vectorOdyssey(), &VisualSystemID::ridovevGarden(),
          &VisualSystemID::electricVeins(), &VisualSystemID::moltenOverhang(), &VisualSystemID::hyperdrive()}) {
        SCOPED_TRACE(id->rawValue());
        ManualClock clock;
        VisualMotionController original(*id, clock);
        original.reset(visualWorldSeed(*id));
        // Ten seconds with cues at steps 0, 250 and 500, so that the snapshot holds motion well
        // under way and not just the seeded start.
        run(original, clock, 0, 600);
        const VisualMotionSnapshot snapshot = original.makeSnapshot();

        VisualMotionController successor(*id, clock);
        successor.reset(visualWorldSeed(*id));
        // The restore has to follow the reset, so that the snapshot's values are the ones left
        // standing.
        successor.restore(snapshot);
        EXPECT_EQ(successor.journeyState(), original.journeyState());

        const auto expected = run(original, clock, 600, 600);
        // The original has already gone through steps 600 to 1199, so this call first sets the
        // shared clock back to step 600. Both runs get the same times, input and cue at step 750.
        const auto actual = run(successor, clock, 600, 600);
        // The first difference ends the whole test, including the worlds still to come, since
        // later steps would only repeat it. The printed index counts from step 600: 150 means step
        // 750.
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(bitIdentical(expected[i], actual[i])) << i;
        EXPECT_EQ(successor.pulses(), original.pulses());
    }
}

TEST(VisualMotionHandOver, SnapshotsAreIndependentValuesWithEmptyRendererSlots)
{
    ManualClock clock;
    VisualMotionController motion(VisualSystemID::photonMurmuration(), clock);
    motion.trigger(PerformanceArcState::impact);
    VisualMotionSnapshot snapshot = motion.makeSnapshot();
    // One chain is enough here because a single filled slot makes it true. The controller leaves
    // these slots to the renderers that own such state; MotionWorld below fills one of them
    // itself.
    EXPECT_FALSE(snapshot.newJourney || snapshot.procedural || snapshot.proceduralField || snapshot.proceduralFlow ||
                 snapshot.journeyFlow || snapshot.proceduralHybrid || snapshot.sourcedAudio || snapshot.rocheCue ||
                 snapshot.rocheImpacts || snapshot.rocheCamera || snapshot.rochePulseRadius || snapshot.summitMotion ||
                 snapshot.summitCue || snapshot.summitCamera || snapshot.summitPowder || snapshot.rocheMotion ||
                 snapshot.rocheDebris || snapshot.forestPhase || snapshot.forestSeed || snapshot.treeSimulation ||
                 snapshot.treeResponse || snapshot.abyssalLocomotion || snapshot.highFidelity);
    // Has to be an assertion that stops the test, because the lines below index into the pulses.
    ASSERT_EQ(snapshot.pulses.size(), 12u);
    // The first cue lands in slot 0, and the w component of its timing tells which kind of pulse
    // it is.
    EXPECT_EQ(snapshot.pulses[0].timing.w, PersistentVisualPulse::impact);
    EXPECT_EQ(snapshot.photonicDepthPulse, 0.32f);
    EXPECT_TRUE(snapshot.requiresStateReset);   // taken before the first step

    // Later changes on either side do not show in the other.
    motion.trigger(PerformanceArcState::release);
    // The second cue went to the controller after the snapshot was taken, so slot 1 of the
    // snapshot must still be idle.
    EXPECT_TRUE(snapshot.pulses[1].isIdle());
    snapshot.pulses[2].timing = {0.5f, 1.0f, 1.0f, 3.0f};
    VisualMotionController other(VisualSystemID::photonMurmuration(), clock);
    other.restore(snapshot);
    // The snapshot is changed again after the restore. A controller that kept a reference to the
    // snapshot's pulses would now show an idle slot instead of the 3.0 it was given.
    snapshot.pulses[2] = PersistentVisualPulse::idle();
    EXPECT_EQ(other.pulses()[2].timing.w, 3.0f);
}

TEST(VisualMotionHandOver, RestoreBringsOutsideValuesIntoRange)
{
    ManualClock clock;
    const PersistentVisualPulse live{{0.2f, 1.0f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.5f}};
    // The edit spoils or sets fields of a fresh snapshot, and the check looks at the controller
    // that was restored from it.
    struct Case {
        const char* name;
        std::function<void(VisualMotionSnapshot&)> edit;
        std::function<void(const VisualMotionController&)> check;
    };
    // The cases sit on both sides of each limit. A cursor outside 0 to 11 goes to 0; clamping 12
    // or wrapping -1 would both give 11 instead. The tidal phase does wrap, 2.25 - 2 = 0.25 and
    // -0.25 + 1 = 0.75, while the photonic pulse and the travel speed are clamped. The phases used
    // are exact in binary, so they can be compared with EXPECT_EQ.
    const Case cases[] = {
        {"20 pulses restore their first 12",
         [&](VisualMotionSnapshot& s) {
             s.pulses.assign(20, live);
             // Slot 11 is the last one kept and slot 12 the first one dropped. Their different
             // marks show that the front of the list survives, not its end.
             s.pulses[11].timing.y = 0.25f;
             s.pulses[12].timing.y = 0.75f;
         },
         [](const VisualMotionController& m) {
             for (const auto& p : m.pulses()) EXPECT_FALSE(p.isIdle());
             EXPECT_EQ(m.pulses()[11].timing.y, 0.25f);
         }},
        {"3 pulses leave 9 idle", [&](VisualMotionSnapshot& s) { s.pulses.assign(3, live); },
         [](const VisualMotionController& m) {
             for (size_t i = 0; i < 12; ++i) EXPECT_EQ(m.pulses()[i].isIdle(), i >= 3) << i;
             EXPECT_EQ(m.pulses()[5], PersistentVisualPulse::idle());
         }},
        {"cursor 12 becomes 0", [](VisualMotionSnapshot& s) { s.pulseCursor = 12; },
         [](const VisualMotionController& m) { EXPECT_EQ(m.pulseCursor(), 0); }},
        {"cursor -1 becomes 0", [](VisualMotionSnapshot& s) { s.pulseCursor = -1; },
         [](const VisualMotionController& m) { EXPECT_EQ(m.pulseCursor(), 0); }},
        {"cursor 11 is kept", [](VisualMotionSnapshot& s) { s.pulseCursor = 11; },
         [](const VisualMotionController& m) { EXPECT_EQ(m.pulseCursor(), 11); }},
        {"tidal 2.25 becomes 0.25", [](VisualMotionSnapshot& s) { s.tidalCyclePhase = 2.25f; },
         [](const VisualMotionController& m) { EXPECT_EQ(m.tidalCyclePhase(), 0.25f); }},
        {"tidal -0.25 becomes 0.75", [](VisualMotionSnapshot& s) { s.tidalCyclePhase = -0.25f; },
         [](const VisualMotionController& m) { EXPECT_EQ(m.tidalCyclePhase(), 0.75f); }},
        {"tidal NaN restarts the day", [](VisualMotionSnapshot& s) { s.tidalCyclePhase = std::nanf(""); },
         [](const VisualMotionController& m) { EXPECT_EQ(m.tidalCyclePhase(), 0.0f); }},
        {"photonic 0.5 becomes 0.32", [](VisualMotionSnapshot& s) { s.photonicDepthPulse = 0.5f; },
         [](const VisualMotionController& m) { EXPECT_EQ(m.photonicDepthPulse(), 0.32f); }},
        {"travel -0.3 becomes 0", [](VisualMotionSnapshot& s) { s.travelVelocity = -0.3f; },
         [](const VisualMotionController& m) { EXPECT_EQ(m.travelVelocity(), 0.0f); }},
        {"travel NaN becomes 0", [](VisualMotionSnapshot& s) { s.travelVelocity = std::nanf(""); },
         [](const VisualMotionController& m) { EXPECT_EQ(m.travelVelocity(), 0.0f); }},
        {"snow and moon heat into 0...1",
         [](VisualMotionSnapshot& s) {
             s.winterSnowpack = 1.7f;
             s.winterMoonHeat = -0.4f;
         },
         [](const VisualMotionController& m) {
             EXPECT_EQ(m.winterSnowpack(), 1.0f);
             EXPECT_EQ(m.winterMoonHeat(), 0.0f);
         }},
        {"the rest is taken as it stands",
         [](VisualMotionSnapshot& s) {
             // These fields have no range to enforce, so each must come through exactly as it was
             // set.
             s.requiresStateReset = false;
             s.gardenNourishment = 0.4f;
             s.journeyState.allowsAutomaticExit = true;
             s.journeyState.epoch = 9;
             s.deterministicSeed = 0.5f;
         },
         [](const VisualMotionController& m) {
             EXPECT_FALSE(m.requiresStateReset());
             EXPECT_EQ(m.gardenNourishment(), 0.4f);
             EXPECT_EQ(m.journeyState().allowsAutomaticExit, true);
             EXPECT_EQ(m.journeyState().epoch, 9u);
             EXPECT_EQ(m.deterministicSeed(), 0.5f);
             // The snapshot was made by a geometry controller, yet the restored one stays in its
             // own world: a restore moves state, not identity.
             EXPECT_EQ(m.systemID(), VisualSystemID::winterWonderland());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VisualMotionController source(VisualSystemID::geometry(), clock);
        // Each case edits its own new snapshot and restores into its own controller, so no edit
        // can leak into the next case.
        VisualMotionSnapshot snapshot = source.makeSnapshot();
        c.edit(snapshot);
        VisualMotionController motion(VisualSystemID::winterWonderland(), clock);
        motion.restore(snapshot);
        c.check(motion);
    }
}

TEST(VisualMotionHandOver, DuplicateEventMemoriesAreForgotten)
{
    // The photonic world takes an event it had already taken once more after a restore.
    ManualClock clock;
    VisualMotionController motion(VisualSystemID::photonMurmuration(), clock);
    VisualFrameInput input;
    input.audio.rhythmEvent = velorama::testing::rhythmEvent(4, AudioRhythmEventKind::lowFrequencyImpact, 1.0f, 0.0);
    motion.update(input, lanes(0.0f), 1.0f / 60.0f);
    // The same event stays in the input for another second and must not raise the pulse again.
    // That lets the pulse run down to exactly 0, so a rise in the successor can only come from the
    // event being taken anew.
    for (int i = 0; i < 60; ++i) motion.update(input, lanes(0.0f), 1.0f / 60.0f);
    EXPECT_EQ(motion.photonicDepthPulse(), 0.0f);
    VisualMotionController successor(VisualSystemID::photonMurmuration(), clock);
    successor.restore(motion.makeSnapshot());
    successor.update(input, lanes(0.0f), 1.0f / 60.0f);
    EXPECT_GT(successor.photonicDepthPulse(), 0.0f);
}

// A world that keeps a motion controller and one renderer slot of its own,
// handed over through the backend contract as the output engine does it.
class MotionWorld final : public GeneratedVisualBackend {
public:
    MotionWorld(gpu::Device& device, const VisualSystemID& id, const Clock& clock)
        : GeneratedVisualBackend(device, id, VisualQualityTier::standard, clock), motion(id, clock)
    {
    }

    // Adds the creature's state to the controller's snapshot, whose renderer slots are empty. The
    // result is shared as const, so whoever holds it keeps the state of this moment while the
    // world moves on.
    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override
    {
        auto snapshot = std::make_shared<VisualMotionSnapshot>(motion.makeSnapshot());
        snapshot->abyssalLocomotion = creature.makeMotionState();
        return snapshot;
    }
    std::optional<HighFidelityJourneyState> journeyState() const override { return motion.journeyState(); }
    void trigger(PerformanceArcState cue) override { motion.trigger(cue); }

    // Records no GPU commands; the lanes of each call are kept in a list so that the test can
    // compare them. The audio lanes are rebuilt from the input alone, which makes the result
    // depend only on the input, the time step and the world's state.
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>&, gpu::CommandBuffer&, double,
                double deltaTime) override
    {
        const auto audio = lanes(input.audio.energy, {input.audio.bass, input.audio.mid, input.audio.treble,
                                                      input.audio.energy});
        out.push_back(motion.update(input, audio, float(deltaTime)));
        creature.update(input, audio.bands, audio.activity.x, float(deltaTime));
    }

    VisualMotionController motion;
    AbyssalLocomotionController creature;
    std::vector<VisualMotionLanes> out;

protected:
    void resetState(uint64_t seed) override
    {
        motion.reset(seed);
        creature.reset(seed);
    }
    // The creature's slot may be empty, as in a snapshot taken straight from a controller. The
    // creature then keeps the state it had, normally that of the last reset.
    void restoreState(const VisualMotionSnapshot& snapshot) override
    {
        motion.restore(snapshot);
        if (snapshot.abyssalLocomotion) creature.restore(*snapshot.abyssalLocomotion);
    }
};

TEST(VisualMotionHandOver, ThroughTheBackendContract)
{
    ManualClock clock(200.0);
    gpu::RecordingDevice device;
    auto queue = device.makeCommandQueue("test");
    auto target = device.makeTexture(
        gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 32, 32, gpu::textureUsageRenderTarget));
    const VisualSystemID& id = VisualSystemID::abyssalCrown();

    VisualFrameInput input;
    input.sceneMotion = 0.25f;
    double time = 0.0;
    // Both worlds share one input and one clock, so every field that changes is written anew from
    // n in each frame. Left-over values from the other world's run therefore cannot reach this
    // one.
    const auto frames = [&](MotionWorld& world, int first, int count) {
        for (int n = first; n < first + count; ++n) {
            clock.set(200.0 + n / 60.0);
            input.audio.energy = 0.5f + 0.4f * std::sin(float(n) * 0.05f);
            input.audio.bass = 0.6f;
            input.audio.captureHostTime = clock.now();
            // Without this, the event of frame 20 would still be in the input in frames 21 to 39.
            input.audio.rhythmEvent.reset();
            if (n % 20 == 0)
                input.audio.rhythmEvent = velorama::testing::rhythmEvent(
                    uint64_t(n + 1), AudioRhythmEventKind::lowFrequencyImpact, 0.9f, clock.now() - 0.01);
            input.clock.barIndex = n / 120;
            time = n / 60.0;
            auto buffer = queue->makeCommandBuffer();
            world.encodeFixedStepFrame(input, target, *buffer, time, 1.0 / 60.0);
        }
    };

    MotionWorld original(device, id, clock);
    original.reset(visualWorldSeed(id));
    frames(original, 1, 300);
    // Taken after frame 300 and before the original goes on, so both worlds start frame 301 from
    // the same state.
    const auto kept = original.motionSnapshot();
    ASSERT_TRUE(kept && kept->abyssalLocomotion);

    MotionWorld successor(device, id, clock);
    successor.reset(visualWorldSeed(id));
    successor.restore(*kept);
    EXPECT_EQ(successor.creature.environmentDistance(), original.creature.environmentDistance());
    EXPECT_EQ(successor.simulationDriver(), nullptr);

    // The original already holds the lanes of its first frames, while the successor's list starts
    // empty. Successor entry 0 therefore belongs to original entry `before`, both from frame 301.
    const size_t before = original.out.size();
    frames(original, 301, 300);
    frames(successor, 301, 300);
    ASSERT_EQ(successor.out.size(), 300u);
    for (size_t i = 0; i < 300; ++i) ASSERT_TRUE(bitIdentical(original.out[before + i], successor.out[i])) << i;
    EXPECT_EQ(successor.out.front().history.w, 0.0f);   // the restored motion is kept, not rebuilt
    // The lanes come from the motion controller alone, so the creature needs its own comparison at
    // the end.
    EXPECT_EQ(successor.creature.makeMotionState(), original.creature.makeMotionState());
}

} // namespace
