/*
 * Drives VisualMotionController frame by frame and compares its pulses, cue, phases and output
 * lanes with values worked out by hand. A controller is built from a world identifier and a clock.
 * From then on trigger() writes into a ring of pulses at once, while update() takes a frame input,
 * audio lanes and a time step, moves the state on and returns the lanes. The start values and
 * pulse angles derive from the identifier's seed, so a change to the hashing shows up here as
 * wrong numbers. The last test runs two controllers side by side to prove that equal input gives
 * equal output.
 */
#include "MotionScript.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/framework/VisualMotionFunctions.h"
#include "visuals/framework/VisualWorldSeed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace velorama;
using velorama::testing::lanes;
using velorama::testing::rhythmEvent;

namespace {

constexpr float step60 = 1.0f / 60.0f;

// Idle slots are skipped before the kind is compared, so a cleared slot cannot count, whatever its
// timing.w holds.
int countPulses(const VisualMotionController& motion, float kind)
{
    int n = 0;
    for (const auto& p : motion.pulses())
        if (!p.isIdle() && p.timing.w == kind) ++n;
    return n;
}

int activePulses(const VisualMotionController& motion)
{
    int n = 0;
    for (const auto& p : motion.pulses()) n += p.isIdle() ? 0 : 1;
    return n;
}

// Compares bytes, which is stricter than comparing floats: 0 and -0 differ, while two NaNs with
// the same bits match. This needs a lanes type without padding, since padding bytes would be
// compared too.
bool bitIdentical(const VisualMotionLanes& a, const VisualMotionLanes& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(VisualMotionController, CreationValuesFollowTheWorldSeed)
{
    ManualClock clock;
    VisualMotionController tidal(VisualSystemID::tidalHorizon(), clock);
    EXPECT_NEAR(tidal.deterministicSeed(), 0.32277167f, 1e-7f);
    EXPECT_NEAR(tidal.phases().x, 66.83950f, 1e-4f);
    // The second phase is the first scaled by the fractional part of the golden ratio: 66.83950 ×
    // 0.6180339 is about 41.309.
    EXPECT_NEAR(tidal.phases().y, 66.83950f * 0.6180339f, 1e-4f);
    EXPECT_EQ(tidal.phases().z, 0.0f);
    EXPECT_NEAR(tidal.tidalCyclePhase(), 0.1187326f, 1e-6f);
    EXPECT_NEAR(tidal.nextAutonomousEvent(), 19.28413f, 1e-4f);
    EXPECT_TRUE(tidal.requiresStateReset());
    EXPECT_EQ(activePulses(tidal), 0);

    // Worked independently from the identifiers' bytes.
    EXPECT_NEAR(visualSystemSeed(VisualSystemID::geometry()), 0.85902208f, 1e-7f);
    // This string is a different identifier from VisualSystemID::geometry(), hence the different
    // seed. The value equals the float seed that the VisualWorldSeed test expects for the same
    // string.
    EXPECT_NEAR(visualSystemSeed(VisualSystemID("local.tolvik.velorama.visual.geometry")), 0.07385707f, 1e-7f);
    EXPECT_NEAR(visualSystemSeed(VisualSystemID("")), 0.61333483f, 1e-7f);

    // particle-universe starts its topology blend at the target; travel worlds start moving.
    VisualMotionController universe(VisualSystemID::particleUniverse(), clock);
    EXPECT_EQ(universe.phases().z, universe.topologyTarget());
    EXPECT_GE(universe.topologyTarget(), 0.06f);
    EXPECT_LE(universe.topologyTarget(), 0.28f);
    EXPECT_EQ(VisualMotionController(VisualSystemID::moltenOverhang(), clock).travelVelocity(), 0.64f);

    // Creation and a reset with the output engine's hash give the world the same start;
    // only winter's snowpack is seeded by the reset alone.
    for (const VisualSystemID* id : {&VisualSystemID::tidalHorizon(), &VisualSystemID::winterWonderland(),
                                     &VisualSystemID::vectorOdyssey()}) {
        // Both controllers share one clock and neither is updated, so a difference can come only
        // from the constructor or the reset. The start values are compared exactly for that
        // reason.
        VisualMotionController created(*id, clock);
        VisualMotionController reset(*id, clock);
        reset.reset(visualWorldSeed(*id));
        EXPECT_EQ(created.phases(), reset.phases());
        EXPECT_EQ(created.nextAutonomousEvent(), reset.nextAutonomousEvent());
        EXPECT_EQ(created.tidalCyclePhase(), reset.tidalCyclePhase());
        EXPECT_EQ(created.winterSnowpack(), 0.0f);
        if (*id == VisualSystemID::winterWonderland()) {
            EXPECT_FLOAT_EQ(reset.winterSnowpack(), reset.deterministicSeed() * 0.06f);
        }
    }
    EXPECT_NE(visualSystemSeed(VisualSystemID::geometry()), visualSystemSeed(VisualSystemID::hyperdrive()));
}

// The random values come from the IEEE bits of the seed (tidal-horizon: 0x3ea54254)
// and 32-bit wrapping products; the expected values were worked out separately.
TEST(VisualMotionController, HashedValuesFollowTheSeedBits)
{
    ManualClock clock;
    VisualMotionController motion(VisualSystemID::tidalHorizon(), clock);
    // Six triggers fill slots 0 to 5 in order, and the slot number goes into the hash, so slots 0
    // and 5 get different random values from one seed.
    for (int i = 0; i < 6; ++i) motion.trigger(PerformanceArcState::release);
    EXPECT_NEAR(motion.pulses()[0].spatial.w, 0.98730129f, 1e-7f);
    // The angle is the slot's random value taken as a part of a full turn: 0.98730129 × 2π is
    // about 6.2034.
    EXPECT_NEAR(motion.pulses()[0].spatial.x, 6.2033967f, 1e-5f);
    EXPECT_NEAR(motion.pulses()[5].spatial.w, 0.74492109f, 1e-7f);

    VisualFrameInput input;
    input.sceneMotion = 1.0f;
    input.clock.barIndex = 3;
    // Runs until the first autonomous event. The limit of 200 steps, about 13.3 s, ends the loop
    // if no event comes, and the assertion after it then reports the failure.
    for (int i = 0; i < 200 && motion.autonomousEventIndex() == 0; ++i)
        motion.update(input, lanes(1.0f), 1.0f / 15.0f);
    ASSERT_EQ(motion.autonomousEventIndex(), 1u);
    EXPECT_NEAR(motion.livingWorld().w, 0.93454367f, 1e-7f);

    // Bar 8000 × 4881429 wraps at 32 bits; bar -8 is truncated to 32 bits first.
    input.clock.barIndex = 8000;
    // 8000 × 4881429 is 39051432000, and taking off nine times 2^32 leaves 396726336. Arithmetic
    // in 64 bits would give the hash a different number.
    motion.update(input, lanes(1.0f), 1.0f / 60.0f);
    EXPECT_NEAR(motion.topologyTarget(), 0.08269265f, 1e-6f);
    // Cut to 32 unsigned bits, -8 becomes 4294967288 before it is multiplied.
    input.clock.barIndex = -8;
    motion.update(input, lanes(1.0f), 1.0f / 60.0f);
    EXPECT_NEAR(motion.topologyTarget(), 0.11072387f, 1e-6f);

    // The topology range: x ≤ 0 and NaN give its low end, x ≥ 1 its high end.
    EXPECT_EQ(visualTopologyTarget(VisualSystemID::particleUniverse(), std::nanf("")), 0.06f);
    EXPECT_EQ(visualTopologyTarget(VisualSystemID::particleUniverse(), -1.0f), 0.06f);
    EXPECT_EQ(visualTopologyTarget(VisualSystemID::stellarConduit(), 3.0f), 0.96f);
    EXPECT_FLOAT_EQ(visualTopologyTarget(VisualSystemID::hyperdrive(), 0.5f), 0.5f);
}

TEST(VisualMotionController, StepRules)
{
    using Case = std::pair<const char*, std::function<void()>>;
    // Every case builds its own clock and controllers, so no state passes from one to the next and
    // the order does not matter. The name is traced, so a failure tells which rule broke.
    const Case cases[] = {
        {"a half-second step advances motion by 1/15 s but ages the cue by 0.5 s", [] {
             ManualClock clock;
             // Not a journey world: a journey clock takes the raw step.
             VisualMotionController slow(VisualSystemID::hyperdrive(), clock);
             VisualMotionController capped(VisualSystemID::hyperdrive(), clock);
             VisualFrameInput input;
             input.audio.rhythmEvent = rhythmEvent(1, AudioRhythmEventKind::lowFrequencyImpact, 0.9f, 0.0);
             // Both controllers first take the same event with the same step. They enter the
             // unequal steps below with equal state and a cue of age 0.
             slow.update(input, lanes(0.6f), step60);
             capped.update(input, lanes(0.6f), step60);
             input.audio.rhythmEvent.reset();
             const auto a = slow.update(input, lanes(0.6f, {0.5f, 0.4f, 0.3f, 0.6f}), 0.5f);
             const auto b = capped.update(input, lanes(0.6f, {0.5f, 0.4f, 0.3f, 0.6f}), 1.0f / 15.0f);
             EXPECT_TRUE(bitIdentical(a, b));
             // The cue was at age 0, so one step of 0.5 s makes it exactly 0.5. The lanes above
             // still match because motion was moved by 1/15 s in both controllers.
             EXPECT_FLOAT_EQ(slow.signatureCue().age, 0.5f);
             EXPECT_FLOAT_EQ(capped.signatureCue().age, 1.0f / 15.0f);
         }},
        {"a duplicate sequence makes one cue and one pulse", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::geometry(), clock);
             VisualFrameInput input;
             input.audio.rhythmEvent = rhythmEvent(7, AudioRhythmEventKind::lowFrequencyImpact, 0.9f, clock.now());
             motion.update(input, lanes(0.0f), step60);
             // The same snapshot is passed in again. Sequence 7 is already known, so the cue ages
             // from 0 to 1/60 s; taking the event a second time would put the age back to 0.
             motion.update(input, lanes(0.0f), step60);
             EXPECT_FLOAT_EQ(motion.signatureCue().age, step60);   // not taken again
             EXPECT_EQ(countPulses(motion, PersistentVisualPulse::kick), 1);
         }},
        {"an impact 0.19 s old is a cue but no pulse", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::geometry(), clock);
             VisualFrameInput input;
             // With the capture time equal to the clock, the event's age is just the amount
             // subtracted below. The limit for pulses lies between 0.17 s and 0.19 s, while the
             // cue accepts both ages.
             input.audio.captureHostTime = clock.now();
             input.audio.rhythmEvent =
                 rhythmEvent(3, AudioRhythmEventKind::lowFrequencyImpact, 0.9f, clock.now() - 0.19);
             motion.update(input, lanes(0.0f), step60);
             // The age counts from the step that takes the cue, not from the event's own time, so
             // it is 0 and not 0.19.
             EXPECT_EQ(motion.signatureCue().age, 0.0f);
             EXPECT_EQ(motion.signatureCue().kind, 1.0f);
             EXPECT_EQ(activePulses(motion), 0);
             // 0.17 s is inside both windows.
             input.audio.rhythmEvent =
                 rhythmEvent(4, AudioRhythmEventKind::lowFrequencyImpact, 0.9f, clock.now() - 0.17);
             motion.update(input, lanes(0.0f), step60);
             EXPECT_EQ(countPulses(motion, PersistentVisualPulse::kick), 1);
         }},
        {"a stream restart clears the cue", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::geometry(), clock);
             VisualFrameInput input;
             input.audio.rhythmEvent = rhythmEvent(9, AudioRhythmEventKind::onset, 0.9f, 0.0);
             motion.update(input, lanes(0.8f), step60);
             EXPECT_GT(motion.signatureCue().tension, 0.0f);
             input.audio.rhythmEvent.reset();
             input.audio.streamDiscontinuitySequence = 1;
             motion.update(input, lanes(0.8f), step60);
             EXPECT_EQ(motion.signatureCue().age, -1.0f);
             EXPECT_EQ(motion.signatureCue().tension, 0.0f);
             // The last sequence must be forgotten as well, or a new stream that reuses number 9
             // would have its event dropped as a duplicate. An age of -1 marks that there is no
             // cue.
             EXPECT_EQ(motion.signatureCue().lastSequence, std::nullopt);
         }},
        {"the thirteenth pulse overwrites the first", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::geometry(), clock);
             motion.trigger(PerformanceArcState::impact);   // kind 2 in slot 0
             for (int i = 0; i < 11; ++i) motion.trigger(PerformanceArcState::release);
             // One impact and eleven releases make twelve writes, so the cursor has gone round to
             // 0 with nothing overwritten yet. The next trigger is the first to replace a live
             // pulse.
             EXPECT_EQ(motion.pulseCursor(), 0);
             EXPECT_EQ(motion.pulses()[0].timing.w, PersistentVisualPulse::impact);
             motion.trigger(PerformanceArcState::release);
             EXPECT_EQ(motion.pulses()[0].timing.w, PersistentVisualPulse::accent);
             EXPECT_EQ(motion.pulseCursor(), 1);
             EXPECT_EQ(countPulses(motion, PersistentVisualPulse::impact), 0);
             // Each slot's angle comes from the seed and the slot.
             EXPECT_NE(motion.pulses()[0].spatial.x, motion.pulses()[1].spatial.x);
             EXPECT_NEAR(motion.pulses()[0].spatial.y, 0.16f * std::cos(motion.pulses()[0].spatial.x), 1e-6f);
         }},
        {"an impact pulse lives 2.8 s, the others 1.8 s", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::geometry(), clock);
             motion.trigger(PerformanceArcState::impact);
             motion.trigger(PerformanceArcState::release);
             VisualFrameInput input;
             // The checks keep at least 0.05 s, or three steps, away from the limits of 1.8 s and
             // 2.8 s, so rounding in the summed ages cannot change the result.
             for (int i = 0; i < 105; ++i) motion.update(input, lanes(0.0f), step60);   // 1.75 s
             EXPECT_EQ(activePulses(motion), 2);
             for (int i = 0; i < 6; ++i) motion.update(input, lanes(0.0f), step60);     // 1.85 s
             EXPECT_EQ(countPulses(motion, PersistentVisualPulse::accent), 0);
             // An expired pulse is reset in its own slot and the others do not move up: the
             // release was written second and is cleared in slot 1.
             EXPECT_EQ(motion.pulses()[1], PersistentVisualPulse::idle());
             for (int i = 0; i < 39; ++i) motion.update(input, lanes(0.0f), step60);     // 2.5 s
             EXPECT_EQ(countPulses(motion, PersistentVisualPulse::impact), 1);
             for (int i = 0; i < 24; ++i) motion.update(input, lanes(0.0f), step60);     // 2.9 s
             EXPECT_EQ(activePulses(motion), 0);
         }},
        {"permanent silence: no events, no bar accents, a slow world clock", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::geometry(), clock);
             VisualFrameInput input;
             input.sceneMotion = 0.25f;   // motion speed 1
             const float age0 = motion.worldAge();
             for (int i = 0; i < 36000; ++i) {
                 // The bar changes every 100 steps and ends at 359, passing the 44 multiples of
                 // eight from 8 to 352. None of them may fire an accent during silence.
                 input.clock.barIndex = i / 100;
                 motion.update(input, lanes(0.0f), step60);
             }
             EXPECT_EQ(motion.autonomousEventIndex(), 0u);
             EXPECT_EQ(activePulses(motion), 0);
             EXPECT_EQ(motion.smoothedActivity(), 0.0f);
             const auto* descriptor = VisualSystemCatalog::descriptor(VisualSystemID::geometry());
             const float m = descriptor ? descriptor->dynamicsTuning.ambientMotion : 0.7f;
             // With an ambient motion of 0.7 the clock runs at 0.004 + 0.016 × 0.7 = 0.0152 of
             // real time, so ten minutes add about 9.12 to the age. The clamp keeps this rate
             // between 0.004 and 0.02.
             const float floor = 0.004f + 0.016f * std::clamp(m, 0.0f, 1.0f);
             // Within the rounding of ten minutes of Float sums.
             EXPECT_NEAR(motion.worldAge() - age0, 600.0f * floor, 600.0f * floor * 1e-2f);
         }},
        {"bar accents fire on multiples of eight, also backwards", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::laserCathedral(), clock);
             VisualFrameInput input;
             input.clock.barIndex = 5;
             // Half a second of loud input comes first, because a silent world fires no bar
             // accents and the checks below would then fail.
             for (int i = 0; i < 30; ++i) motion.update(input, lanes(1.0f), step60);
             const auto bars = [&](int64_t bar) {
                 input.clock.barIndex = bar;
                 motion.update(input, lanes(1.0f), step60);
                 return countPulses(motion, PersistentVisualPulse::bar);
             };
             EXPECT_EQ(bars(7), 0);
             EXPECT_EQ(bars(9), 0);
             EXPECT_EQ(bars(8), 1);
             EXPECT_EQ(bars(8), 1);   // no change, no accent
             // The remainder of -8 by 8 is 0 as well, so this bar fires. The accent from bar 8 is
             // only two steps old and still alive, which makes the count 2.
             EXPECT_EQ(bars(-8), 2);
         }},
        {"lane 5.w reports a reset once", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::geometry(), clock);
             VisualFrameInput input;
             // The two trailing arguments come back in x and y, and the seed in z. The flag in w
             // is 1 because creation counts as a reset; the update that reports it also clears it.
             EXPECT_EQ(motion.update(input, lanes(0.0f), step60, std::nullopt, 5, 9).history,
                       Float4(5.0f, 9.0f, motion.deterministicSeed(), 1.0f));
             EXPECT_EQ(motion.update(input, lanes(0.0f), step60).history.w, 0.0f);
             motion.reset(42);
             EXPECT_EQ(motion.update(input, lanes(0.0f), step60).history.w, 1.0f);
         }},
        {"impact twice raises the surge by 1.1, never above 1.5", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::geometry(), clock);
             motion.trigger(PerformanceArcState::impact);
             motion.trigger(PerformanceArcState::impact);
             // Each impact adds 0.55, and with no update in between nothing decays. Two give 1.1;
             // a third would give 1.65 and is cut to 1.5.
             EXPECT_FLOAT_EQ(motion.dynamics().x, 1.1f);
             motion.trigger(PerformanceArcState::impact);
             EXPECT_FLOAT_EQ(motion.dynamics().x, 1.5f);
             VisualFrameInput input;
             for (int i = 0; i < 600; ++i) motion.update(input, lanes(1.0f, Float4(9.0f)), step60);
             EXPECT_LE(motion.dynamics().x, 1.6f);
         }},
        {"a non-finite step counts as no time", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::geometry(), clock);
             VisualFrameInput input;
             motion.update(input, lanes(0.5f), step60);
             const Float4 phases = motion.phases();
             // -1 is finite, but a step backwards must leave the phases alone too.
             for (float bad : {std::nanf(""), INFINITY, -INFINITY, -1.0f}) {
                 const auto out = motion.update(input, lanes(0.5f), bad);
                 EXPECT_EQ(motion.phases(), phases);
                 EXPECT_TRUE(std::isfinite(out.camera.x) && std::isfinite(out.semantic.z));
             }
             // A normal step must still move the phase afterwards. Had NaN or infinity reached a
             // running sum, it would have stayed there for all later frames.
             motion.update(input, lanes(0.5f), step60);
             EXPECT_GT(motion.phases().x, phases.x);
         }},
        {"the camera: neutral worlds hold still, drift follows cameraMotion, then centerDrift", [] {
             ManualClock clock;
             // Runs a fresh controller for 1200 steps, or 20 s, and returns the largest sideways
             // or vertical camera offset seen, so a single moment of drift is enough to be
             // noticed.
             const auto sway = [&](const VisualSystemID& id, std::map<std::string, double> parameters) {
                 VisualMotionController motion(id, clock);
                 VisualFrameInput input;
                 input.parameters = std::move(parameters);
                 float largest = 0.0f;
                 for (int i = 0; i < 1200; ++i) {
                     const auto out = motion.update(input, lanes(0.8f, Float4(0.6f)), step60);
                     largest = std::max({largest, std::abs(out.camera.x), std::abs(out.camera.y)});
                     if (id == VisualSystemID::vectorOdyssey()) { EXPECT_EQ(out.camera, Float4(0.0f, 0.0f, 0.0f, 1.0f)); }
                 }
                 return largest;
             };
             EXPECT_EQ(sway(VisualSystemID::vectorOdyssey(), {{"cameraMotion", 1.0}}), 0.0f);
             // A cameraMotion of 0 wins over a centerDrift of 1. When cameraMotion is absent or
             // NaN, as in the next two checks, centerDrift decides.
             EXPECT_EQ(sway(VisualSystemID::hyperdrive(), {{"cameraMotion", 0.0}, {"centerDrift", 1.0}}), 0.0f);
             EXPECT_EQ(sway(VisualSystemID::hyperdrive(), {{"centerDrift", 0.0}}), 0.0f);
             EXPECT_GT(sway(VisualSystemID::hyperdrive(), {{"cameraMotion", std::nan("")}, {"centerDrift", 0.5}}), 0.05f);
             // Responsiveness 1.0 against 0.24.
             EXPECT_GT(sway(VisualSystemID::neonTunnel(), {}), 2.0f * sway(VisualSystemID::theWatcher(), {}));
         }},
        {"a non-journey world keeps lane 7 and its journey at zero", [] {
             ManualClock clock;
             VisualMotionController motion(VisualSystemID::hyperdrive(), clock);
             VisualFrameInput input;
             input.clock.beatConfidence = 0.9f;
             for (int i = 0; i < 200; ++i) {
                 // The beat advances on every step with high confidence, so the zero lane is not
                 // simply due to missing beats.
                 input.clock.beatIndex = i;
                 EXPECT_EQ(motion.update(input, lanes(0.7f), step60).journey, Float4());
             }
             EXPECT_EQ(motion.journeyState(), HighFidelityJourneyState());
         }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        run();
    }
}

TEST(VisualMotionController, ScriptedShowsAreBitIdentical)
{
    for (const VisualSystemID* id : {&VisualSystemID::geometry(), &VisualSystemID::particleWeatherGod(),
                                     &VisualSystemID::chromaticSalute(), &VisualSystemID::vectorOdyssey()}) {
        SCOPED_TRACE(id->rawValue());
        ManualClock clock(500.0);
        VisualMotionController a(*id, clock);
        VisualMotionController b(*id, clock);
        a.reset(visualWorldSeed(*id));
        b.reset(visualWorldSeed(*id));
        bool journeyMoved = false;
        for (int n = 0; n < 36000; ++n) {   // ten minutes
            clock.advance(1.0 / 60.0);
            const auto step = velorama::testing::scriptedStep(n, clock);
            // A cue is sent every 1500 steps, 24 in all, which goes three times through the eight
            // states. Both controllers get it before the same update, since the order of trigger
            // and update is part of the input.
            if (n % 1500 == 0) {
                a.trigger(allPerformanceArcStates[size_t(n / 1500) % 8]);
                b.trigger(allPerformanceArcStates[size_t(n / 1500) % 8]);
            }
            // One step object serves both controllers and the clock advances once per step, so a
            // mismatch can only come from state inside them. The assertion stops at the first
            // differing step, as later ones would mostly repeat the same fault.
            const auto la = a.update(step.input, step.audio, step.deltaTime);
            const auto lb = b.update(step.input, step.audio, step.deltaTime);
            ASSERT_TRUE(bitIdentical(la, lb)) << "step " << n;
            journeyMoved = journeyMoved || la.journey.x > 0.0f;
        }
        // Two controllers that both stood still would also be identical. This check and the next
        // make sure that the script really moved the journey and set off autonomous events.
        EXPECT_TRUE(journeyMoved);
        EXPECT_GT(a.autonomousEventIndex(), 0u);
        EXPECT_EQ(a.pulses(), b.pulses());
    }
}

} // namespace
